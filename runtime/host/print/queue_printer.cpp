/*
 * Keeps a printout in a spool and passes it to a print server queue from a worker thread. write()
 * only fills the spool; the first finish_job() starts print() on the thread, and further calls
 * poll it until it is done or has failed. The spool outlives a failure, so restart_job() and
 * another finish_job() send the same bytes again, while abandon_job() discards them. The atomic
 * keep_sent_ tells a cancelled thread whether a job already sent stays on the server.
 */
#include "runtime/host/print/queue_printer.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <sstream>
#include <thread>
#include <vector>

#include "runtime/host/print/print_queue.h"

namespace guild::host {
namespace {

// How often a job sent is looked at.
constexpr int kLookEveryMs = 250;
// The wait between two looks is slept in slices of this length, 250 / 25 = 10 of them, so a cancel
// is noticed within about one slice.
constexpr int kCancelCheckMs = 25;
constexpr const char* kDefaultTitle = "Roster printout";

bool queue_name_character(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.' ||
         c == '@';
}

// The setting is split on blanks here with no shell involved, so a name holding something a shell
// would expand or unquote, such as $ or a quote, is refused.
bool plain_queue_name(const std::string& name) {
  return !name.empty() && std::all_of(name.begin(), name.end(), queue_name_character);
}

// Sleeps up to ms, waking early once cancelled.
void pause(int ms, const std::atomic<bool>& cancel) {
  for (int slept = 0; slept < ms && !cancel.load(); slept += kCancelCheckMs)
    std::this_thread::sleep_for(std::chrono::milliseconds(kCancelCheckMs));
}

}  // namespace

// An empty string means the default queue, nullopt that the setting names no queue. For
// "|/usr/bin/lpr -Plaser" the words are "/usr/bin/lpr" and "-Plaser"; the path is cut to "lpr",
// the flag is "-P" and the result "laser". A further option or a lone "-P" leaves the name empty
// and gives nullopt.
std::optional<std::string> QueuePrinter::queue_of_setting(const std::string& setting) {
  constexpr std::string_view kPrefix = "queue:";
  if (setting.rfind(kPrefix, 0) == 0) return setting.substr(kPrefix.size());
  if (setting.empty() || setting.front() != '|') return std::nullopt;
  std::istringstream in(setting.substr(1));
  std::vector<std::string> words;
  for (std::string word; in >> word;) words.push_back(word);
  if (words.empty()) return std::nullopt;
  const std::string program = words[0].substr(words[0].rfind('/') + 1);
  const std::string flag = program == "lp" ? "-d" : program == "lpr" ? "-P" : "";
  if (flag.empty()) return std::nullopt;
  if (words.size() == 1) return std::string();
  std::string name;
  if (words.size() == 2 && words[1].rfind(flag, 0) == 0 && words[1].size() > 2) {
    name = words[1].substr(2);
  } else if (words.size() == 3 && words[1] == flag) {
    name = words[2];
  }
  if (!plain_queue_name(name)) return std::nullopt;
  return name;
}

QueuePrinter::QueuePrinter(std::string queue) : queue_(std::move(queue)) {
  const char* format = std::getenv("GUILD_PRINT_FORMAT");
  raw_format_ = format != nullptr && std::string(format) == "raw";
}

QueuePrinter::~QueuePrinter() {
  stop_task(true);
}

std::string QueuePrinter::description() const {
  return queue_.empty() ? "the default print queue" : "print queue " + queue_;
}

int QueuePrinter::write(const std::uint8_t* data, std::size_t n, std::size_t& taken) {
  taken = 0;
  // The spool keeps all n bytes or none, so after a failure taken stays 0 and the caller can offer
  // the same bytes again.
  if (const int e = spool_.append(data, n); e != 0) {
    failure_ = {e, "cannot keep the printout: " + error_reason(e)};
    return e;
  }
  taken = n;
  return 0;
}

std::string QueuePrinter::print(const std::atomic<bool>& cancel, const std::string& title,
                                int label_lines) {
  PrintQueue queue(queue_, cancel);
  if (std::string error = queue.open(); !error.empty()) return error;
  ++progress_;
  // The queue's paper, unless the user named one; its printable area with it.
  const std::optional<QueuePaper> queue_paper = queue.default_paper();
  PrintoutSettings settings;
  std::optional<Paper> preferred;
  if (queue_paper) preferred = known_paper_or(queue_paper->paper);
  if (std::string error = printout_settings_from_environment(settings, preferred); !error.empty())
    return error;
  settings.label_lines = label_lines;
  // The queue's margins describe its own paper, so they count only when the chosen paper has the
  // same size. The larger value wins: 10 set against 18 from the queue gives 18.
  if (queue_paper && preferred && settings.paper.width == preferred->width &&
      settings.paper.height == preferred->height) {
    settings.margins.left = std::max(settings.margins.left, queue_paper->margins.left);
    settings.margins.right = std::max(settings.margins.right, queue_paper->margins.right);
    settings.margins.top = std::max(settings.margins.top, queue_paper->margins.top);
    settings.margins.bottom = std::max(settings.margins.bottom, queue_paper->margins.bottom);
  }
  const bool sheet = settings.sheet.has_value() && label_lines > 0;
  const Paper drawn_on = sheet ? settings.sheet->paper : settings.paper;

  Spool pdf;
  const Spool* document = &spool_;
  std::string format = "application/vnd.cups-raw";
  if (!raw_format_) {
    std::string error = render_pdf(
        spool_.contents(), settings,
        [&](const std::uint8_t* d, std::size_t n) {
          ++progress_;
          return pdf.append(d, n);
        },
        &cancel);
    if (!error.empty()) return error;
    document = &pdf;
    format = "application/pdf";
  }
  std::uint64_t at = 0;
  const PrintQueue::Reader read = [&](std::uint8_t* out, std::size_t n) -> long {
    const ssize_t got = document->read_at(at, out, n);
    if (got > 0) at += static_cast<std::uint64_t>(got);
    return static_cast<long>(got);
  };
  const std::string media = raw_format_ ? "" : PrintQueue::media_for(drawn_on);
  if (std::string error = queue.submit(title, format, media, read, [&] { ++progress_; });
      !error.empty()) {
    queue.cancel_job();
    return error;
  }
  for (;;) {
    // Looked at before the server is asked again; keep_sent_ was stored before the cancel, so its
    // value is settled here.
    if (cancel.load()) {
      if (!keep_sent_.load()) queue.cancel_job();
      return "printout cancelled";
    }
    const QueueJobState state = queue.job_state();
    if (state.kind == QueueJobState::Kind::kDone) return "";
    if (state.kind == QueueJobState::Kind::kFailed) {
      // Nothing of this job is left on the server: Retry sends it once more.
      queue.cancel_job();
      return state.reason;
    }
    ++progress_;
    pause(kLookEveryMs, cancel);
  }
}

JobState QueuePrinter::finish_job(int wait_ms) {
  // A failure is reported again on each call until restart_job() or abandon_job() clears it, so
  // polling alone never resends the job.
  if (failed_) return JobState::kFailed;
  if (spool_.empty() && !task_.started()) return JobState::kDone;
  if (!task_.started()) {
    keep_sent_.store(false);
    // Copied into the task, so the thread does not read title_ or label_lines_ while the caller
    // may set them for the next job.
    const std::string title = title_.empty() ? kDefaultTitle : title_;
    const int label_lines = label_lines_;
    task_.start([this, title, label_lines](const std::atomic<bool>& cancel) {
      return print(cancel, title, label_lines);
    });
  }
  const JobState state = task_.poll(wait_ms);
  if (state == JobState::kFailed) {
    failure_ = {EIO, task_.error()};
    failed_ = true;
    task_.reset();
  } else if (state == JobState::kDone) {
    abandon_job(false);
  }
  return state;
}

void QueuePrinter::stop_task(bool keep_sent) {
  keep_sent_.store(keep_sent);
  task_.reset();
}

void QueuePrinter::restart_job() {
  stop_task(false);
  failed_ = false;
}

// Stops the thread before the spool is cleared, since print() reads from it. Title and label lines
// go too, so the next job does not inherit them.
void QueuePrinter::abandon_job(bool stop) {
  stop_task(!stop);
  spool_.clear();
  failed_ = false;
  label_lines_ = 0;
  title_.clear();
}

}  // namespace guild::host
