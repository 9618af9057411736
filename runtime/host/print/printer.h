// The printer device: where the bytes sent to the printer go on this machine.
//
// The GUILD_PRINTER environment variable names it:
// - a file path, appended to (PRINTER.TXT in the data folder without the variable, so no
//   printout is ever lost);
// - a file path ending in ".pdf": each printout becomes that PDF (host/print/pdf_printer.h);
// - "|command": a command run through /bin/sh -c that gets each printout on its standard
//   input (the operator's own setting, run as given; host/print/pipe_printer.h);
// - "queue:NAME": a queue of the print server (host/print/queue_printer.h), as are the plain
//   command lines "|lp", "|lp -d NAME", "|lpr" and "|lpr -P NAME".
//
// The bytes of one printout form a print job: the job starts with its first write and ends
// with finish_job(), which returns only once the device has taken the job whole, or says it
// is still busy (a command still reading or printing) or that it failed. The report channel
// asks the operator what to do about a failure, and keeps the keyboard answered while a job
// is busy (report/printer.h).
#pragma once

#include <termios.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace guild::host {

enum class JobState { kDone, kBusy, kFailed };

// Why a write or a job failed: an errno value (what the program is told) and the reason in
// words for the operator ("exit status 1", the command's last error line).
struct PrinterFailure {
  int error = 0;
  std::string reason;
};

class PrinterDevice {
 public:
  virtual ~PrinterDevice() = default;
  // Takes n bytes into the current job, starting one when none is open: 0, or the errno of a
  // failure. `taken` is the number of bytes the job holds of them (all n on success).
  virtual int write(const std::uint8_t* data, std::size_t n, std::size_t& taken) = 0;
  // Raw mode: a terminal device loses its output processing (no newline translation), so
  // every byte reaches the printer as sent. Other devices only keep the flag.
  virtual void set_raw(bool on) = 0;
  virtual bool raw() const = 0;
  // The job's details are mailing labels of this many lines each (0: none); a device that
  // prints on sheets of labels places them in their cells.
  virtual void set_label_lines(int lines) { (void)lines; }
  // What the job is called where the device shows it (a print queue's job title).
  virtual void set_job_title(const std::string& title) { (void)title; }
  // Ends the current job, waiting up to wait_ms for the device to take it: kBusy means call
  // again. A device with no job open is done at once.
  virtual JobState finish_job(int wait_ms) = 0;
  // Grows while the device takes the job (a slow command that still reads is not stalled).
  virtual std::uint64_t progress() const { return 0; }
  // Why the last write or finish_job failed.
  virtual PrinterFailure failure() const { return {}; }
  // After a failure, before trying again: a device that keeps its job sends it again from
  // its first byte, so nothing printed before is lost.
  virtual void restart_job() {}
  // Drops the current job. `stop`: a command still running is stopped too.
  virtual void abandon_job(bool stop) { (void)stop; }
  // What the device is, for messages: the file path or the command.
  virtual std::string description() const = 0;
  // The file the device writes into (empty for a command), so that a printer setting that
  // names one of the program's own files can be refused.
  virtual std::string file_path() const { return {}; }
};

// Appends to a file (created when missing); the file is opened at the first write of a job
// and closed at its end. A write that fails is retried from where it stopped.
class FilePrinter : public PrinterDevice {
 public:
  explicit FilePrinter(std::string path) : path_(std::move(path)) {}
  ~FilePrinter() override;
  int write(const std::uint8_t* data, std::size_t n, std::size_t& taken) override;
  void set_raw(bool on) override;
  bool raw() const override { return raw_; }
  JobState finish_job(int wait_ms) override;
  PrinterFailure failure() const override { return failure_; }
  void abandon_job(bool stop) override;
  std::string description() const override { return path_; }
  std::string file_path() const override { return path_; }

 private:
  int open_file();
  void close_file();
  void restore_terminal();

  std::string path_;
  int fd_ = -1;
  bool raw_ = false;
  bool terminal_saved_ = false;
  struct termios saved_ {};
  PrinterFailure failure_;
};

// A printer in memory, for tests: keeps every byte, every raw switch and job end, and can
// be told to fail writes or the end of jobs.
class MemoryPrinter : public PrinterDevice {
 public:
  int write(const std::uint8_t* data, std::size_t n, std::size_t& taken) override;
  void set_raw(bool on) override;
  bool raw() const override { return raw_; }
  void set_label_lines(int lines) override { label_lines_ = lines; }
  JobState finish_job(int wait_ms) override;
  PrinterFailure failure() const override { return failure_; }
  void restart_job() override { ++restarts_; }
  void abandon_job(bool stop) override;
  std::string description() const override { return "memory"; }

  // The next `count` writes fail with `error` (an errno value), after taking `accept` bytes
  // each (0: nothing of them is printed).
  void fail_writes(int count, int error, std::size_t accept = 0);
  // The next `count` ends of a job fail with `error` and `reason`.
  void fail_finishes(int count, int error, std::string reason);
  const std::string& bytes() const { return bytes_; }
  void clear() { bytes_.clear(); }
  int writes() const { return writes_; }
  int failed_writes() const { return failed_; }
  // Every set_raw call in order.
  const std::vector<bool>& raw_switches() const { return raw_switches_; }
  int jobs_ended() const { return jobs_ended_; }
  int restarts() const { return restarts_; }
  int abandoned() const { return abandoned_; }
  int label_lines() const { return label_lines_; }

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
  int finish_fail_count_ = 0;
  PrinterFailure finish_failure_;
  PrinterFailure failure_;
  int restarts_ = 0;
  int abandoned_ = 0;
  int label_lines_ = 0;
};

// The device a GUILD_PRINTER setting names: nullptr or "" the file PRINTER.TXT, a print
// queue, "|command" a command, a name ending in ".pdf" (any case) a PDF file, anything else
// a file path.
std::unique_ptr<PrinterDevice> printer_for_setting(const char* setting);

// The folder that a relative file name in GUILD_PRINTER is taken from and that a printer
// command runs in: the folder the program was started in, as for every name the user gives
// (empty: the current folder). PRINTER.TXT, the program's own file, stays in the current one.
void set_printer_folder(std::string folder);
const std::string& printer_folder();

// The printer the program prints on: the device attached by attach_printer(), or else the
// one GUILD_PRINTER names, made on first use.
PrinterDevice& printer();
// Makes `device` the printer (nullptr: back to the one GUILD_PRINTER names, read again).
void attach_printer(PrinterDevice* device);

// The text of an errno value, for the operator ("No space left on device").
std::string error_reason(int error);

}  // namespace guild::host
