/*
 * Collects a job's bytes in a spool, then draws them on a worker thread that repeated finish_job
 * calls start and poll until it ends.
 */
#include "runtime/host/print/pdf_printer.h"

#include <cerrno>

namespace guild::host {

int PdfPrinter::write(const std::uint8_t* data, std::size_t n, std::size_t& taken) {
  taken = 0;
  if (const int e = spool_.append(data, n); e != 0) {
    failure_ = {e, error_reason(e)};
    return e;
  }
  taken = n;
  return 0;
}

JobState PdfPrinter::finish_job(int wait_ms) {
  if (spool_.empty() && !drawing_.started()) return JobState::kDone;
  if (!drawing_.started()) {
    PrintoutSettings settings;
    if (std::string error = printout_settings_from_environment(settings); !error.empty()) {
      failure_ = {EINVAL, error};
      return JobState::kFailed;
    }
    settings.label_lines = label_lines_;
    // Settings are captured by copy, since the thread outlives this call when poll returns kBusy.
    drawing_.start([this, settings](const std::atomic<bool>& cancel) {
      return render_pdf_file(spool_.contents(), settings, path_, &cancel);
    });
  }
  const JobState state = drawing_.poll(wait_ms);
  ++progress_;
  if (state == JobState::kFailed) {
    // Copied before reset clears it; the spool stays, so another finish_job draws the job again.
    failure_ = {EIO, drawing_.error()};
    drawing_.reset();
  } else if (state == JobState::kDone) {
    abandon_job(false);
  }
  return state;
}

void PdfPrinter::abandon_job(bool stop) {
  (void)stop;
  // Joins the thread first, because it reads the spool cleared next.
  drawing_.reset();
  spool_.clear();
  label_lines_ = 0;
}

}  // namespace guild::host
