// A printer that makes each print job a PDF file (GUILD_PRINTER=NAME.pdf): the job's bytes
// are kept in a spool and drawn when the job ends (host/print/pdf_printout.h), on a thread of its
// own; the finished document replaces the file whole. The paper and the label sheet are read
// from the environment when the job ends.
#pragma once

#include <string>

#include "runtime/host/print/pdf_printout.h"
#include "runtime/host/print/printer.h"
#include "runtime/host/print/spool.h"

namespace guild::host {

class PdfPrinter : public PrinterDevice {
 public:
  explicit PdfPrinter(std::string path) : path_(std::move(path)) {}
  int write(const std::uint8_t* data, std::size_t n, std::size_t& taken) override;
  void set_raw(bool on) override { raw_ = on; }
  bool raw() const override { return raw_; }
  void set_label_lines(int lines) override { label_lines_ = lines; }
  JobState finish_job(int wait_ms) override;
  // Drawing counts as progress: a long printout is not a stalled printer.
  std::uint64_t progress() const override { return progress_; }
  PrinterFailure failure() const override { return failure_; }
  void restart_job() override { drawing_.reset(); }
  void abandon_job(bool stop) override;
  std::string description() const override { return path_; }
  std::string file_path() const override { return path_; }

 private:
  std::string path_;
  bool raw_ = false;
  int label_lines_ = 0;
  Spool spool_;
  PrintoutTask drawing_;
  PrinterFailure failure_;
  std::uint64_t progress_ = 0;
};

}  // namespace guild::host
