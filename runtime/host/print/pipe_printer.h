// A printer that is a command (GUILD_PRINTER="|command"), run through /bin/sh -c for each
// print job with the job on its standard input.
//
// The job's bytes go to a spool first (host/print/spool.h) and from there to the command as fast
// as it reads, never blocking: a command that does not read holds up nothing but its own
// job. The job succeeds when the command has read every byte and exits with status 0; a
// command that ends early (EPIPE), exits with another status or is killed fails it, with its
// last line of error output (or the status) as the reason. A failed job can be sent again
// whole from the spool to a new run of the command.
//
// What the command gets: the printer stream as it is, or the job drawn as a PDF
// (host/print/pdf_printout.h) for a print-server command ("lp" or "lpr" as the first word, unless
// asked for raw output with "-o raw" or "-l"). GUILD_PRINT_FORMAT=raw or =pdf decides for any
// command.
//
// The command's standard output goes to /dev/null so it cannot disturb the screen; it gets
// the default signal handling back and a process group of its own, so keys typed at the
// terminal never reach it.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "runtime/host/print/pdf_printout.h"
#include "runtime/host/print/printer.h"
#include "runtime/host/print/spool.h"

namespace guild::host {

class PipePrinter : public PrinterDevice {
 public:
  enum class Format { kRaw, kPdf };
  explicit PipePrinter(std::string command);
  PipePrinter(std::string command, Format format) : command_(std::move(command)), format_(format) {}
  ~PipePrinter() override;

  int write(const std::uint8_t* data, std::size_t n, std::size_t& taken) override;
  void set_raw(bool on) override { raw_ = on; }
  bool raw() const override { return raw_; }
  void set_label_lines(int lines) override { label_lines_ = lines; }
  JobState finish_job(int wait_ms) override;
  // What the command has read (the bytes sent less those still unread in its pipe), and
  // every sign of life besides (error output, its end, the drawing of a PDF).
  std::uint64_t progress() const override;
  PrinterFailure failure() const override { return failure_; }
  void restart_job() override;
  void abandon_job(bool stop) override;
  std::string description() const override { return "|" + command_; }
  Format format() const { return format_; }

  // The format for a command when GUILD_PRINT_FORMAT does not say (see above).
  static Format default_format(const std::string& command);

 private:
  int start();
  // Moves what it can, waiting up to wait_ms: bytes to the command, its error output in,
  // its end noticed. False once the job has failed.
  bool pump(int wait_ms);
  void stop_command(bool kill);
  void collect_exit(bool wait);
  void read_errors();
  void fail(int error, std::string reason);
  void reap_stopped();
  // Bytes sent that are still in the pipe, and the bytes the command has read of the job.
  std::uint64_t unread() const;
  std::uint64_t taken() const;
  const Spool& source() const { return format_ == Format::kPdf ? pdf_ : spool_; }

  std::string command_;
  Format format_ = Format::kRaw;
  bool raw_ = false;
  int label_lines_ = 0;

  Spool spool_;  // the job as written
  Spool pdf_;    // the job drawn, for a PDF command
  PrintoutTask drawing_;
  bool ending_ = false;  // finish_job was called: the input ends after the last byte

  pid_t child_ = -1;
  int input_ = -1;   // the write end of the command's standard input
  int errors_ = -1;  // the read end of its error output
  std::uint64_t sent_ = 0;
  bool exited_ = false;
  int status_ = 0;
  std::string error_text_;  // the tail of its error output
  bool failed_ = false;
  PrinterFailure failure_;
  std::uint64_t events_ = 0;
  std::vector<pid_t> stopped_;  // commands left to end on their own or stopped; reaped later
};

}  // namespace guild::host
