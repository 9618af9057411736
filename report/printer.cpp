#include "report/printer.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <memory>
#include <vector>

#include "report/printout_notice.h"
#include "runtime/critical_error.h"
#include "runtime/error.h"
#include "runtime/halt.h"
#include "runtime/host/clock.h"
#include "runtime/host/file.h"
#include "runtime/host/keys.h"
#include "runtime/host/print/printer.h"
#include "runtime/keyboard.h"
#include "runtime/program_stop.h"
#include "runtime/shutdown.h"
#include "runtime/values.h"
#include "runtime/video.h"

namespace guild::report {
namespace {

constexpr std::uint16_t kFirstFileHandle = 5;
constexpr const char* kPrinterDeviceName = "PRN     ";

// Critical-error types for the printer: out of paper, and not ready (shown as off-line).
constexpr int kOutOfPaper = 9;
constexpr int kNotReady = 2;

struct Channel {
  std::uint16_t handle = kClosedHandle;
  host::File file;
  std::uint64_t position = 0;
  std::string path;
  Report* report = nullptr;
};

std::vector<std::unique_ptr<Channel>> g_channels;
// Reports open on the printer now; the device is in raw mode while there is any.
int g_printer_users = 0;
bool g_printer_used = false;
bool g_shutdown_registered = false;

// The printout on the printer since its first write, and the operator's answer for it.
struct PrintJob {
  bool target_checked = false;
  int answer = -1;  // kCriticalFail or kCriticalIgnore once given
  int fail_number = 0;
};
PrintJob g_job;

// A printer that takes nothing of a printout for this long asks the operator.
constexpr int kDefaultStallMs = 15000;
int g_stall_ms = kDefaultStallMs;
// One wait for the printer, between looks at the keyboard.
constexpr int kFinishSliceMs = 100;
// At the program's end a printout gets this long to be taken, as long as the printer never
// takes nothing for the second, shorter time.
constexpr int kEndingWaitMs = 2000;
constexpr int kEndingStallMs = 300;
// A wait for the printer shorter than this shows nothing.
constexpr int kNoticeAfterMs = 300;
constexpr const char* kOwnFileReason = "is one of the roster's own files";

void register_shutdown() {
  if (g_shutdown_registered) return;
  g_shutdown_registered = true;
  register_shutdown_step("reports", [] { close_all_channels(); });
}

Channel* find_channel(std::uint16_t handle) {
  for (auto& channel : g_channels) {
    if (channel->handle == handle) return channel.get();
  }
  return nullptr;
}

Channel* find_path(const std::string& path) {
  for (auto& channel : g_channels) {
    if (channel->path == path) return channel.get();
  }
  return nullptr;
}

std::uint16_t free_handle() {
  std::uint16_t handle = kFirstFileHandle;
  while (find_channel(handle) != nullptr) ++handle;
  return handle;
}

std::uint16_t use_printer(const Report& report) {
  g_printer_used = true;
  register_shutdown();
  if (g_printer_users++ == 0) host::printer().set_raw(true);
  if (report.label_lines > 0) host::printer().set_label_lines(report.label_lines);
  if (!report.title.empty()) host::printer().set_job_title(std::string(report.title));
  return kPrinterHandle;
}

// The DOS error number a failed printer write returns to the program.
int printer_error_number(int error) {
  // A command that stopped taking input has no errno of its own worth showing as a lock.
  if (error == EAGAIN) return kAccessDenied;
  return host::dos_error_from_errno(error);
}

int printer_failure_type(int error) {
  return error == ENOSPC || error == EDQUOT || error == EFBIG ? kOutOfPaper : kNotReady;
}

// Asks the operator about a failure of the printer; Abort does not come back.
int ask_operator(const host::PrinterFailure& failure) {
  const int error = failure.error != 0 ? failure.error : EIO;
  set_dos_error(printer_error_number(error), 0);
  CriticalError window;
  window.device = CriticalError::Device::kCharacter;
  window.device_name = kPrinterDeviceName;
  window.type = printer_failure_type(error);
  window.target = host::printer().description();
  window.reason = failure.reason;
  return critical_error(window);
}

// A printer setting that names one of the roster's own files (a data, key or memo file, the
// dump file) would print into it and break it: such a printer is refused.
bool own_file_refused() {
  const std::string path = host::printer().file_path();
  return !path.empty() && is_own_file(path);
}

int write_printer(const std::uint8_t* data, std::size_t count) {
  g_printer_used = true;
  register_shutdown();
  host::PrinterDevice& device = host::printer();
  // The operator's answer holds for the rest of the printout.
  if (g_job.answer == kCriticalIgnore) return 0;
  if (g_job.answer == kCriticalFail) return g_job.fail_number;
  std::size_t done = 0;
  for (;;) {
    host::PrinterFailure failure;
    if (!g_job.target_checked && own_file_refused()) {
      failure = {EACCES, kOwnFileReason};
    } else {
      g_job.target_checked = true;
      std::size_t taken = 0;
      const int error = device.write(data + done, count - done, taken);
      done += std::min(taken, count - done);
      if (error == 0) return 0;
      failure = device.failure();
      if (failure.error == 0) failure.error = error;
    }
    const int answer = ask_operator(failure);
    if (answer == kCriticalRetry) {
      // A device that keeps the printout sends it again whole; the rest follows.
      device.restart_job();
      continue;
    }
    g_job.answer = answer;
    g_job.fail_number = printer_error_number(failure.error);
    return answer == kCriticalIgnore ? 0 : g_job.fail_number;
  }
}

// The keys typed while the printer finishes: every waiting key is read, so none of them acts
// on the screen after the printout; true when one was Esc or Ctrl-Esc (stop the printout).
bool printout_stop_key() {
  bool stop = false;
  while (keyboard::peek_key() != 0) {
    const int code = keyboard::get_key();
    stop = stop || code == key::kEsc || code == key::kCtrlEsc;
  }
  return stop;
}

// Waits for the printer to take the whole printout, keeping the keyboard answered: after a
// moment a notice says the printer is still busy; Esc or Ctrl-Esc stop the printout (what
// the printer has not taken is dropped, a command is stopped), other keys are dropped,
// Ctrl-C brings the program-stop window, SIGTERM ends the program. A failure, or a printer
// that makes no progress for the stall time, asks the operator.
void finish_printout() {
  host::PrinterDevice& device = host::printer();
  if (g_job.answer >= 0) {
    device.abandon_job(g_job.answer == kCriticalFail);
    return;
  }
  const bool ending = shutdown_running();
  const long long started = host::monotonic_ms();
  long long progress_at = started;
  std::uint64_t progress = device.progress();
  PrintoutNotice notice;
  for (;;) {
    const host::JobState state = device.finish_job(kFinishSliceMs);
    if (state == host::JobState::kDone) return;
    host::PrinterFailure failure;
    if (state == host::JobState::kFailed) {
      failure = device.failure();
    } else {
      const long long now = host::monotonic_ms();
      if (device.progress() != progress) {
        progress = device.progress();
        progress_at = now;
      }
      if (ending) {
        // The program is ending: a printer that goes on taking the printout gets a moment
        // to finish; one that has stopped is left at once.
        if (now - started < kEndingWaitMs && now - progress_at < kEndingStallMs) continue;
        device.abandon_job(false);
        return;
      }
      if (now - started >= kNoticeAfterMs) notice.show(device.description());
      if (printout_stop_key()) {
        device.abandon_job(true);
        return;
      }
      check_break();
      if (now - progress_at < g_stall_ms) continue;
      failure = {EAGAIN, "no progress for " + std::to_string((g_stall_ms + 999) / 1000) + " s"};
    }
    if (ending) {
      device.abandon_job(false);
      return;
    }
    const int answer = ask_operator(failure);
    progress_at = host::monotonic_ms();
    if (answer == kCriticalRetry) {
      // A failed printout goes again whole; a stalled one is given more time.
      if (state == host::JobState::kFailed) device.restart_job();
      continue;
    }
    device.abandon_job(answer == kCriticalFail);
    if (answer == kCriticalFail) set_error_code(printer_error_number(failure.error));
    return;
  }
}

// The destination name as the report gives it: its text, trailing blanks removed; a leading
// "+" (append) or "*" (no footer at close) is taken off with the blanks after it.
std::string destination_name(const Var& destination, bool& append) {
  std::string name = clip(to_text(load(destination)));
  append = false;
  if (!name.empty() && (name.front() == '+' || name.front() == '*')) {
    append = name.front() == '+';
    const std::size_t start = name.find_first_not_of(' ', 1);
    name = start == std::string::npos ? std::string() : clip(name.substr(start));
  }
  return name;
}

bool folder_exists(const std::string& name) {
  const std::filesystem::path folder = std::filesystem::path(name).parent_path();
  std::error_code ignored;
  return folder.empty() || std::filesystem::is_directory(folder, ignored);
}

std::uint16_t fall_back_to_printer(const Report& report, int error) {
  set_error_code(error);
  return use_printer(report);
}

}  // namespace

std::string full_path(const std::string& name) {
  std::string actual = host::resolve_name(name);
  if (actual.empty()) actual = host::upper_case_file_name(name);
  std::error_code ignored;
  std::filesystem::path path = std::filesystem::absolute(actual, ignored);
  std::filesystem::path canonical = std::filesystem::weakly_canonical(path, ignored);
  return (canonical.empty() ? path.lexically_normal() : canonical).string();
}

std::uint16_t open_channel(Report& report) {
  if (report.destination == nullptr) return use_printer(report);
  bool append = false;
  const std::string name = destination_name(*report.destination, append);
  if (name.empty()) return fall_back_to_printer(report, kPathNotFound);

  // The check comes before the file is opened, so a second report on the same file cannot
  // empty what the first has printed.
  if (find_path(full_path(name)) != nullptr) return fall_back_to_printer(report, kFileAlreadyOpen);

  auto channel = std::make_unique<Channel>();
  int rc = 1;
  if (append) {
    rc = channel->file.open(name, host::Access::kReadWrite, host::Share::kDenyNone);
    if (rc == 0) rc = channel->file.size(channel->position);
  }
  if (rc != 0) {
    channel->position = 0;
    rc = folder_exists(name) ? channel->file.create(name, host::Share::kDenyNone) : kPathNotFound;
  }
  if (rc != 0) return fall_back_to_printer(report, rc);

  channel->path = full_path(channel->file.path());
  channel->handle = free_handle();
  channel->report = &report;
  register_open_file(channel->file.fd(), OpenFileKind::kReport, 0, false, false, channel->path);
  register_shutdown();
  const std::uint16_t handle = channel->handle;
  g_channels.push_back(std::move(channel));
  return handle;
}

int write_bytes(std::uint16_t handle, const void* data, std::size_t count) {
  if (handle == kClosedHandle) return kInvalidHandle;
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  if (handle == kPrinterHandle) return count == 0 ? 0 : write_printer(bytes, count);
  Channel* channel = find_channel(handle);
  if (channel == nullptr) return kInvalidHandle;
  if (count == 0) return 0;
  if (int rc = channel->file.write_at(channel->position, bytes, count); rc != 0) {
    // A full disk was a short write to DOS: access denied, the extended error saying why.
    if (rc == host::kDosDiskFull) {
      set_dos_error(kAccessDenied, rc);
      return kAccessDenied;
    }
    set_dos_error(rc, 0);
    return rc;
  }
  channel->position += count;
  return 0;
}

void close_channel(Report& report, std::uint16_t handle) {
  (void)report;
  if (handle == kPrinterHandle) {
    if (g_printer_users > 0 && --g_printer_users == 0) host::printer().set_raw(false);
    return;
  }
  for (auto it = g_channels.begin(); it != g_channels.end(); ++it) {
    if ((*it)->handle != handle) continue;
    unregister_open_file((*it)->file.fd());
    (*it)->file.close();
    g_channels.erase(it);
    return;
  }
}

void end_print_job() {
  if (!g_printer_used || g_printer_users > 0) return;
  // The printout is over whatever happens while it is finished (a window may end the
  // program); an unfinished one is left to the shutdown.
  struct Over {
    bool done = false;
    ~Over() {
      if (done) g_job = {};
    }
  } over;
  finish_printout();
  over.done = true;
}

void set_printer_stall_ms(int ms) {
  g_stall_ms = ms;
}

void close_all_channels() {
  for (auto& channel : g_channels) {
    unregister_open_file(channel->file.fd());
    channel->file.close();
    if (channel->report != nullptr) channel->report->control.handle = kClosedHandle;
  }
  g_channels.clear();
  // A report still open on the printer was cut short: its printout is dropped where the
  // device still holds it (a command is stopped), never finished as if it were whole.
  const bool cut = g_printer_users > 0;
  if (g_printer_users > 0) host::printer().set_raw(false);
  g_printer_users = 0;
  if (cut && g_printer_used) {
    host::printer().abandon_job(true);
    g_job = {};
    return;
  }
  end_print_job();
}

void reset_channels() {
  for (auto& channel : g_channels) {
    unregister_open_file(channel->file.fd());
    channel->file.close();
  }
  g_channels.clear();
  g_printer_users = 0;
  g_printer_used = false;
  g_job = {};
  g_stall_ms = kDefaultStallMs;
}

}  // namespace guild::report
