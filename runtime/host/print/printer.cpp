/*
 * Chooses the print device and implements the two plainest ones, a file and a memory buffer.
 * printer() returns the attached device if there is one, else builds one from GUILD_PRINTER on
 * first use and keeps it. FilePrinter opens its path at the first write of a job and closes it at
 * the end, so raw mode is remembered and applied at each opening. MemoryPrinter collects the bytes
 * and fails on request.
 */
#include "runtime/host/print/printer.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "runtime/host/print/pipe_printer.h"
#include "runtime/host/print/pdf_printer.h"
#include "runtime/host/print/queue_printer.h"

namespace guild::host {
namespace {

constexpr const char* kDefaultPrinterFile = "PRINTER.TXT";

std::unique_ptr<PrinterDevice> g_environment_printer;
PrinterDevice* g_attached = nullptr;
std::string g_printer_folder;

bool ends_in_pdf(const std::string& name) {
  // For a shorter name the subtraction below would wrap round and substr would throw.
  if (name.size() < 4) return false;
  std::string tail = name.substr(name.size() - 4);
  for (char& c : tail) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return tail == ".pdf";
}

}  // namespace

std::string error_reason(int error) {
  return std::strerror(error);
}

// --- FilePrinter -----------------------------------------------------------------------------

FilePrinter::~FilePrinter() {
  close_file();
}

int FilePrinter::open_file() {
  if (fd_ >= 0) return 0;
  // Non-blocking while opening, so that a pipe or device nobody reads from fails at once
  // (ENXIO) instead of hanging the program; writes block as usual.
  const int fd =
      ::open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0666);
  if (fd < 0) return errno;
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  fd_ = fd;
  // While no file was open set_raw() could only note the wish, so it runs again now.
  if (raw_) set_raw(true);
  return 0;
}

void FilePrinter::close_file() {
  if (fd_ < 0) return;
  // Needs fd_ still open, so it comes before the close. raw_ is kept for the next opening.
  restore_terminal();
  ::close(fd_);
  fd_ = -1;
}

void FilePrinter::restore_terminal() {
  if (terminal_saved_ && fd_ >= 0) tcsetattr(fd_, TCSADRAIN, &saved_);
  terminal_saved_ = false;
}

void FilePrinter::set_raw(bool on) {
  raw_ = on;
  if (fd_ < 0 || !isatty(fd_)) return;
  if (!on) {
    restore_terminal();
    return;
  }
  // Saving twice would overwrite saved_ with the raw settings, and the terminal would never get
  // its own back.
  if (terminal_saved_) return;
  struct termios settings {};
  if (tcgetattr(fd_, &settings) != 0) return;
  saved_ = settings;
  terminal_saved_ = true;
  settings.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  tcsetattr(fd_, TCSADRAIN, &settings);
}

// `taken` counts the accepted bytes even on an error: if 6 of 10 bytes go out before the disk
// fills, it is 6 and ENOSPC comes back.
int FilePrinter::write(const std::uint8_t* data, std::size_t n, std::size_t& taken) {
  taken = 0;
  int error = open_file();
  while (error == 0 && taken < n) {
    const ssize_t r = ::write(fd_, data + taken, n - taken);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) {
      error = errno;
    } else if (r == 0) {
      // A write that takes nothing and reports no error would loop for ever, so it counts as a
      // full device.
      error = ENOSPC;
    } else {
      taken += static_cast<std::size_t>(r);
    }
  }
  if (error != 0) failure_ = {error, error_reason(error)};
  return error;
}

JobState FilePrinter::finish_job(int wait_ms) {
  (void)wait_ms;
  close_file();
  return JobState::kDone;
}

void FilePrinter::abandon_job(bool stop) {
  (void)stop;
  close_file();
}

// --- MemoryPrinter ---------------------------------------------------------------------------

int MemoryPrinter::write(const std::uint8_t* data, std::size_t n, std::size_t& taken) {
  ++writes_;
  taken = 0;
  // A failing write still keeps its first bytes: after fail_writes(2, EIO, 3) the next two writes
  // of 10 bytes take 3 each.
  if (fail_count_ > 0) {
    --fail_count_;
    ++failed_;
    taken = fail_accept_ < n ? fail_accept_ : n;
    bytes_.append(reinterpret_cast<const char*>(data), taken);
    failure_ = {fail_error_, error_reason(fail_error_)};
    return fail_error_;
  }
  bytes_.append(reinterpret_cast<const char*>(data), n);
  taken = n;
  return 0;
}

void MemoryPrinter::set_raw(bool on) {
  raw_ = on;
  raw_switches_.push_back(on);
}

JobState MemoryPrinter::finish_job(int wait_ms) {
  (void)wait_ms;
  if (finish_fail_count_ > 0) {
    --finish_fail_count_;
    failure_ = finish_failure_;
    return JobState::kFailed;
  }
  ++jobs_ended_;
  label_lines_ = 0;
  return JobState::kDone;
}

void MemoryPrinter::abandon_job(bool stop) {
  (void)stop;
  ++abandoned_;
  label_lines_ = 0;
}

void MemoryPrinter::fail_writes(int count, int error, std::size_t accept) {
  fail_count_ = count;
  fail_error_ = error;
  fail_accept_ = accept;
}

void MemoryPrinter::fail_finishes(int count, int error, std::string reason) {
  finish_fail_count_ = count;
  finish_failure_ = {error, std::move(reason)};
}

// --- The printer -----------------------------------------------------------------------------

void set_printer_folder(std::string folder) { g_printer_folder = std::move(folder); }
const std::string& printer_folder() { return g_printer_folder; }

// The order of the tests matters: a "|" command is picked out before the folder could be put in
// front of it or its ending taken for a PDF file. With the folder "/out", a plain "a.PDF" becomes
// "/out/a.PDF" and gets a PdfPrinter.
std::unique_ptr<PrinterDevice> printer_for_setting(const char* setting) {
  std::string value = setting != nullptr ? setting : "";
  if (value.empty()) return std::make_unique<FilePrinter>(kDefaultPrinterFile);
  if (auto queue = QueuePrinter::queue_of_setting(value))
    return std::make_unique<QueuePrinter>(*queue);
  if (value.front() == '|') return std::make_unique<PipePrinter>(value.substr(1));
  if (value.front() != '/' && !g_printer_folder.empty()) value = g_printer_folder + "/" + value;
  if (ends_in_pdf(value)) return std::make_unique<PdfPrinter>(value);
  return std::make_unique<FilePrinter>(value);
}

PrinterDevice& printer() {
  if (g_attached != nullptr) return *g_attached;
  if (!g_environment_printer)
    g_environment_printer = printer_for_setting(std::getenv("GUILD_PRINTER"));
  return *g_environment_printer;
}

void attach_printer(PrinterDevice* device) {
  g_attached = device;
  // The next printer() then reads GUILD_PRINTER again; a reference to the old environment device
  // is no longer valid.
  if (device == nullptr) g_environment_printer.reset();
}

}  // namespace guild::host
