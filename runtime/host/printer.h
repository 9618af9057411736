// The printer device: where the bytes sent to the printer go on this machine.
//
// The GUILD_PRINTER environment variable names it: a file path, appended to, or "|command",
// a pipe to a command run through /bin/sh -c (the operator's own setting, run as given, for
// example "|lp -o raw"). Without it the file PRINTER.TXT in the current folder is appended
// to, so no printout is ever lost. Devices open on their first write, so a run that prints
// nothing leaves no trace, and a write that failed because the device could not be opened
// opens it again when retried.
//
// Bytes pass unchanged. A print job ends when end_job() is called: a pipe is closed then, so
// that the command sees the end of its input and prints; the next write starts a new job.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace guild::host {

class PrinterDevice {
 public:
  virtual ~PrinterDevice() = default;
  // Writes all n bytes, or fails: 0, or the errno value of the failure. `written` is the
  // number of bytes the device took before it failed (all n on success).
  virtual int write(const std::uint8_t* data, std::size_t n, std::size_t& written) = 0;
  // Raw mode: a terminal device loses its output processing (no newline translation), so
  // every byte reaches the printer as sent. Other devices only keep the flag.
  virtual void set_raw(bool on) = 0;
  virtual bool raw() const = 0;
  // Ends the current print job (see above).
  virtual void end_job() = 0;
  // What the device is, for messages: the file path or the command.
  virtual std::string description() const = 0;
};

// Appends to a file (created when missing); the file is opened at the first write of a job
// and closed at its end.
class FilePrinter : public PrinterDevice {
 public:
  explicit FilePrinter(std::string path) : path_(std::move(path)) {}
  ~FilePrinter() override;
  int write(const std::uint8_t* data, std::size_t n, std::size_t& written) override;
  void set_raw(bool on) override;
  bool raw() const override { return raw_; }
  void end_job() override;
  std::string description() const override { return path_; }

 private:
  int open_file();
  void restore_terminal();

  std::string path_;
  int fd_ = -1;
  bool raw_ = false;
  bool terminal_saved_ = false;
  struct termios saved_ {};
};

// Writes into the standard input of a command run through /bin/sh -c, started at the first
// write of a job. Its output and errors go to /dev/null so that they cannot disturb the
// screen. A command that has ended, or that takes no input for `stall_ms`, fails the write
// (the command is then dropped; a retried write starts it again).
class PipePrinter : public PrinterDevice {
 public:
  explicit PipePrinter(std::string command, int stall_ms = 30000)
      : command_(std::move(command)), stall_ms_(stall_ms) {}
  ~PipePrinter() override;
  int write(const std::uint8_t* data, std::size_t n, std::size_t& written) override;
  void set_raw(bool on) override { raw_ = on; }
  bool raw() const override { return raw_; }
  void end_job() override;
  std::string description() const override { return "|" + command_; }

 private:
  int start();
  void drop();
  void reap(bool wait);

  std::string command_;
  int stall_ms_;
  int fd_ = -1;
  bool raw_ = false;
  std::vector<pid_t> children_;
};

// A printer in memory, for tests: keeps every byte, every raw switch and job end, and can
// be told to fail writes.
class MemoryPrinter : public PrinterDevice {
 public:
  int write(const std::uint8_t* data, std::size_t n, std::size_t& written) override;
  void set_raw(bool on) override;
  bool raw() const override { return raw_; }
  void end_job() override { ++jobs_ended_; }
  std::string description() const override { return "memory"; }

  // The next `count` writes fail with `error` (an errno value), after taking `accept` bytes
  // each (0: nothing of them is printed).
  void fail_writes(int count, int error, std::size_t accept = 0);
  const std::string& bytes() const { return bytes_; }
  void clear() { bytes_.clear(); }
  int writes() const { return writes_; }
  int failed_writes() const { return failed_; }
  // Every set_raw call in order.
  const std::vector<bool>& raw_switches() const { return raw_switches_; }
  int jobs_ended() const { return jobs_ended_; }

 private:
  std::string bytes_;
  bool raw_ = false;
  std::vector<bool> raw_switches_;
  int jobs_ended_ = 0;
  int writes_ = 0;
  int failed_ = 0;
  int fail_count_ = 0;
  int fail_error_ = 0;
  std::size_t fail_accept_ = 0;
};

// The device a GUILD_PRINTER setting names: nullptr or "" the file PRINTER.TXT, "|command"
// a pipe, anything else a file path.
std::unique_ptr<PrinterDevice> printer_for_setting(const char* setting);

// The printer the program prints on: the device attached by attach_printer(), or else the
// one GUILD_PRINTER names, made on first use.
PrinterDevice& printer();
// Makes `device` the printer (nullptr: back to the one GUILD_PRINTER names, read again).
void attach_printer(PrinterDevice* device);

}  // namespace guild::host
