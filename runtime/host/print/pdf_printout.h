// A printer stream drawn as a PDF: bytes of the stream in, a PDF file out.
//
// Pages: the stream laid out as a printer would (host/print/print_head.h), in the geometry of
// host/print/page_geometry.h: 6 lines an inch between half-inch margins (60 lines on Letter, 64 on
// A4: a page of the listings fits either), the job's 80 columns (or its widest line's)
// centred across the sheet inside the printable area, at 10 characters an inch where they
// fit, narrower where not. A job of labels gets pages of whole labels. The glyphs of the PC
// character set are drawn with DejaVu Sans Mono, which has the accents, boxes and blocks.
//
// Label sheets: when the settings name a sheet and the job's labels have a number of lines,
// the stream is cut into labels of that many lines and each label's lines are drawn in a
// cell of the sheet, left to right and then down, all in the one size in which the job's
// widest label fits a cell.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <thread>

#include "runtime/host/print/paper.h"
#include "runtime/host/print/printer.h"

namespace guild::host {

// Where the PDF's bytes go: 0, or the errno of a failed write.
using PdfSink = std::function<int(const std::uint8_t* data, std::size_t n)>;

// Renders `stream` as a PDF into `sink`: "" on success, else the reason it failed. `cancel`
// set while it runs stops it.
std::string render_pdf(std::string_view stream, const PrintoutSettings& settings,
                       const PdfSink& sink, const std::atomic<bool>* cancel = nullptr);
// The same into a file: written beside it under another name, then renamed over it, so a
// failure leaves the file as it was.
std::string render_pdf_file(std::string_view stream, const PrintoutSettings& settings,
                            const std::string& path, const std::atomic<bool>* cancel = nullptr);

// Work on a thread of its own (drawing a long printout), so the program stays answered.
class PrintoutTask {
 public:
  // The work returns "" or the reason it failed; it should stop soon once `cancel` is set.
  using Work = std::function<std::string(const std::atomic<bool>& cancel)>;
  PrintoutTask() = default;
  ~PrintoutTask();
  PrintoutTask(const PrintoutTask&) = delete;
  PrintoutTask& operator=(const PrintoutTask&) = delete;

  void start(Work work);
  bool started() const { return started_; }
  // kBusy while the work runs (waits up to wait_ms for its end), then kDone or kFailed.
  JobState poll(int wait_ms);
  const std::string& error() const { return error_; }
  // Stops work under way and forgets it.
  void reset();

 private:
  std::thread worker_;
  std::atomic<bool> done_{false};
  std::atomic<bool> cancel_{false};
  bool started_ = false;
  std::string error_;
};

}  // namespace guild::host
