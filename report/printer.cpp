#include "report/printer.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <memory>
#include <vector>

#include "runtime/critical_error.h"
#include "runtime/error.h"
#include "runtime/halt.h"
#include "runtime/host/file.h"
#include "runtime/host/printer.h"
#include "runtime/shutdown.h"
#include "runtime/values.h"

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

std::uint16_t use_printer() {
  g_printer_used = true;
  register_shutdown();
  if (g_printer_users++ == 0) host::printer().set_raw(true);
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

int write_printer(const std::uint8_t* data, std::size_t count) {
  g_printer_used = true;
  register_shutdown();
  std::size_t done = 0;
  for (;;) {
    std::size_t written = 0;
    const int error = host::printer().write(data + done, count - done, written);
    done += std::min(written, count - done);
    if (error == 0) return 0;
    const int number = printer_error_number(error);
    set_dos_error(number, 0);
    CriticalError failure;
    failure.device = CriticalError::Device::kCharacter;
    failure.device_name = kPrinterDeviceName;
    failure.type = printer_failure_type(error);
    switch (critical_error(failure)) {
      case kCriticalRetry:
        continue;
      case kCriticalIgnore:
        return 0;
      default:
        return number;
    }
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

std::uint16_t fall_back_to_printer(int error) {
  set_error_code(error);
  return use_printer();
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
  if (report.destination == nullptr) return use_printer();
  bool append = false;
  const std::string name = destination_name(*report.destination, append);
  if (name.empty()) return fall_back_to_printer(kPathNotFound);

  // The check comes before the file is opened, so a second report on the same file cannot
  // empty what the first has printed.
  if (find_path(full_path(name)) != nullptr) return fall_back_to_printer(kFileAlreadyOpen);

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
  if (rc != 0) return fall_back_to_printer(rc);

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
  host::printer().end_job();
}

void close_all_channels() {
  for (auto& channel : g_channels) {
    unregister_open_file(channel->file.fd());
    channel->file.close();
    if (channel->report != nullptr) channel->report->control.handle = kClosedHandle;
  }
  g_channels.clear();
  if (g_printer_users > 0) host::printer().set_raw(false);
  g_printer_users = 0;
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
}

}  // namespace guild::report
