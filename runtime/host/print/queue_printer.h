// A printer that is a queue of the print server (GUILD_PRINTER=queue:NAME, "queue:" for the
// user's default queue; "|lp", "|lp -d NAME", "|lpr" and "|lpr -P NAME" with nothing more
// mean the same).
//
// The job's bytes go to a spool; at its end, on a thread of its own, the queue is asked for
// its default paper and printable area, the job is drawn as a PDF on that paper
// (host/print/pdf_printout.h; GUILD_PAPER still decides where set, a sheet of labels keeps its own
// paper) and sent as one job titled with the report's name and naming its paper. The job is
// then followed as the server sees it: it is done once completed; held, stopped (its queue
// stopped), cancelled or aborted, or refused (a queue that does not accept jobs), it fails
// with the server's reason, and the job left on the server is cancelled, so Retry prints it
// once. While the job waits or prints, every answer of the server is progress.
// GUILD_PRINT_FORMAT=raw sends the printer stream as it is instead of a PDF.
#pragma once

#include <atomic>
#include <optional>
#include <string>

#include "runtime/host/print/pdf_printout.h"
#include "runtime/host/print/printer.h"
#include "runtime/host/print/spool.h"

namespace guild::host {

class QueuePrinter : public PrinterDevice {
 public:
  explicit QueuePrinter(std::string queue);
  ~QueuePrinter() override;

  int write(const std::uint8_t* data, std::size_t n, std::size_t& taken) override;
  void set_raw(bool on) override { raw_ = on; }
  bool raw() const override { return raw_; }
  void set_label_lines(int lines) override { label_lines_ = lines; }
  void set_job_title(const std::string& title) override { title_ = title; }
  JobState finish_job(int wait_ms) override;
  std::uint64_t progress() const override { return progress_.load(); }
  PrinterFailure failure() const override { return failure_; }
  void restart_job() override;
  void abandon_job(bool stop) override;
  std::string description() const override;

  // The queue a GUILD_PRINTER setting names ("queue:NAME", or one of the plain lp and lpr
  // command lines above), or nothing.
  static std::optional<std::string> queue_of_setting(const std::string& setting);

 private:
  // The work of the thread: the whole job, from asking the queue to its end.
  std::string print(const std::atomic<bool>& cancel, const std::string& title, int label_lines);
  void stop_task(bool keep_sent);

  std::string queue_;
  bool raw_ = false;
  bool raw_format_ = false;
  int label_lines_ = 0;
  std::string title_;
  Spool spool_;
  PrintoutTask task_;
  std::atomic<std::uint64_t> progress_{0};
  // Set before the thread is stopped: a job the server has whole is left to print.
  std::atomic<bool> keep_sent_{false};
  PrinterFailure failure_;
  bool failed_ = false;
};

}  // namespace guild::host
