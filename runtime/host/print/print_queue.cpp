/*
 * Carries a print job to a CUPS server over one connection, through a client library looked up at
 * run time. open() must succeed first: it sets http_, dest_ and info_, which the later calls
 * share. submit() then creates the job, streams the document in chunks and leaves the id in
 * job_id_, from which job_state() and cancel_job() work. Failures come back as text, often with
 * the library's last error added. cancel_ is read before each chunk and whenever an exchange times
 * out.
 */
#include "runtime/host/print/print_queue.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <vector>

#include "runtime/host/print/cups_library.h"

namespace guild::host {
namespace {

// The client library's functions, once open() or media_for() found them loaded: every other
// call follows an open() that succeeded.
const CupsLibrary& cups() {
  std::string unused;
  return *cups_library(unused);
}

// How long a connection may take; and how often a slow exchange looks whether it was
// cancelled (it waits on as long as it was not: a stalled server is for the operator).
constexpr int kConnectMs = 5000;
constexpr double kExchangeSeconds = 1;
constexpr std::size_t kChunk = 1 << 16;

// An inch is 2540 hundredths of a millimetre and 72 points, so 21000 (210 mm) gives about 595.28.
double points_of(int hundredths_of_mm) {
  return hundredths_of_mm / 2540.0 * 72;
}
int hundredths_of(double points) {
  return static_cast<int>(std::lround(points / 72 * 2540));
}

// A server that asks for a password gets none: the library would otherwise ask on the
// terminal, under the program's screen and keys.
const char* no_password(const char* prompt, http_t* http, const char* method, const char* resource,
                        void* data) {
  (void)prompt;
  (void)http;
  (void)method;
  (void)resource;
  (void)data;
  return nullptr;
}

// The library calls this when an exchange has waited kExchangeSeconds: 1 waits on, 0 gives the
// exchange up. `cancel` is the address of cancel_, passed in by open().
int keep_waiting(http_t* http, void* cancel) {
  (void)http;
  return static_cast<const std::atomic<bool>*>(cancel)->load() ? 0 : 1;
}

// Joins the values of an attribute, skipping empty ones and the keyword "none": "none" alone gives
// "", while "media-empty" and "toner-low" give "media-empty, toner-low". The result is a copy, so
// it stays valid after the response is deleted.
std::string text_of(ipp_attribute_t* attribute) {
  if (attribute == nullptr) return "";
  std::string text;
  for (int i = 0; i < cups().ippGetCount(attribute); ++i) {
    const char* value = cups().ippGetString(attribute, i, nullptr);
    if (value == nullptr || *value == '\0' || std::strcmp(value, "none") == 0) continue;
    if (!text.empty()) text += ", ";
    text += value;
  }
  return text;
}

}  // namespace

// Keeps a reference to `cancel`, not a copy, so the flag must outlive the queue.
PrintQueue::PrintQueue(std::string name, const std::atomic<bool>& cancel)
    : name_(std::move(name)), cancel_(cancel) {}

PrintQueue::~PrintQueue() {
  // When the library never loaded, all three handles are null, and these tests keep cups() from
  // being called at all.
  if (info_ != nullptr) cups().cupsFreeDestInfo(info_);
  if (dest_ != nullptr) cups().cupsFreeDests(1, dest_);
  if (http_ != nullptr) cups().httpClose(http_);
}

// Reads the library's last error, so call it before another request replaces that; with no text
// there, `what` stands alone.
std::string PrintQueue::server_reason(const std::string& what) const {
  const char* said = cups().cupsLastErrorString();
  std::string reason = what;
  if (said != nullptr && *said != '\0') reason += ": " + std::string(said);
  return reason;
}

std::string PrintQueue::open() {
  std::string missing;
  if (cups_library(missing) == nullptr) return "no print server library: " + missing;
  cups().cupsSetPasswordCB2(no_password, nullptr);
  // A server name that starts with "/" is a local socket path and has no port to show.
  const std::string server =
      std::string(cups().cupsServer()) +
      (cups().cupsServer()[0] == '/' ? "" : ":" + std::to_string(cups().ippPort()));
  int cancelled = 0;
  http_ = cups().httpConnect2(cups().cupsServer(), cups().ippPort(), nullptr, AF_UNSPEC,
                              cups().cupsEncryption(), 1, kConnectMs, &cancelled);
  if (http_ == nullptr) return server_reason("cannot reach the print server " + server);
  cups().httpSetTimeout(http_, kExchangeSeconds, keep_waiting,
                        const_cast<std::atomic<bool>*>(&cancel_));
  dest_ = cups().cupsGetNamedDest(http_, name_.empty() ? nullptr : name_.c_str(), nullptr);
  if (dest_ == nullptr) {
    // Statuses up to IPP_STATUS_OK_CONFLICTING are successes, so a higher one other than "not
    // found" means the lookup itself failed. Otherwise the server answered and has no such queue.
    if (cups().cupsLastError() > IPP_STATUS_OK_CONFLICTING &&
        cups().cupsLastError() != IPP_STATUS_ERROR_NOT_FOUND)
      return server_reason("the print server " + server + " does not answer");
    return name_.empty() ? "the print server " + server + " has no default queue"
                         : "the print server " + server + " has no queue " + name_;
  }
  // From here on messages and the fallback URI in job_state() carry the real name, even if the
  // default queue was asked for.
  name_ = dest_->name;
  info_ = cups().cupsCopyDestInfo(http_, dest_);
  if (info_ == nullptr) return server_reason("cannot ask queue " + name_);
  return "";
}

std::optional<QueuePaper> PrintQueue::default_paper() {
  if (http_ == nullptr || dest_ == nullptr || info_ == nullptr) return std::nullopt;
  cups_size_t size{};
  if (cups().cupsGetDestMediaDefault(http_, dest_, info_, 0, &size) && size.width > 0 &&
      size.length > 0) {
    return QueuePaper{
        {size.media, points_of(size.width), points_of(size.length)},
        {points_of(size.left), points_of(size.right), points_of(size.top), points_of(size.bottom)}};
  }
  // A queue without a list of its media still names its default one.
  const char* keyword =
      cups().ippGetString(cups().cupsFindDestDefault(http_, dest_, info_, "media"), 0, nullptr);
  if (keyword == nullptr)
    keyword = cups().cupsGetOption("media", dest_->num_options, dest_->options);
  if (keyword == nullptr) return std::nullopt;
  // The name may come from any of three vocabularies: PWG ("iso_a4_210x297mm"), older IPP names
  // ("iso-a4") or PPD names ("A4"). No margins come with it, so they stay 0.
  pwg_media_t* media = cups().pwgMediaForPWG(keyword);
  if (media == nullptr) media = cups().pwgMediaForLegacy(keyword);
  if (media == nullptr) media = cups().pwgMediaForPPD(keyword);
  if (media == nullptr || media->width <= 0 || media->length <= 0) return std::nullopt;
  return QueuePaper{{media->pwg, points_of(media->width), points_of(media->length)}, {}};
}

// Works without open(), so it looks for the library itself. An empty result (no library or no
// match) makes submit() leave the media option out.
std::string PrintQueue::media_for(const Paper& paper) {
  std::string missing;
  if (cups_library(missing) == nullptr) return "";
  pwg_media_t* media =
      cups().pwgMediaForSize(hundredths_of(paper.width), hundredths_of(paper.height));
  return media != nullptr && media->pwg != nullptr ? media->pwg : "";
}

// Needs a successful open(). A failure after the job is created leaves job_id_ set and the job
// uncancelled: that is left to cancel_job().
std::string PrintQueue::submit(const std::string& title, const std::string& format,
                               const std::string& media, const Reader& read,
                               const std::function<void()>& progress) {
  cups_option_t* options = nullptr;
  int count = 0;
  if (!media.empty()) count = cups().cupsAddOption("media", media.c_str(), count, &options);
  int id = 0;
  const ipp_status_t created =
      cups().cupsCreateDestJob(http_, dest_, info_, &id, title.c_str(), count, options);
  if (created > IPP_STATUS_OK_CONFLICTING || id <= 0) {
    cups().cupsFreeOptions(count, options);
    return server_reason("queue " + name_ + " refused the job");
  }
  // Stored before the document starts, so that a refused document or a broken-off send can still
  // be cancelled by id.
  job_id_ = id;
  const http_status_t started = cups().cupsStartDestDocument(http_, dest_, info_, id, title.c_str(),
                                                             format.c_str(), 0, nullptr, 1);
  cups().cupsFreeOptions(count, options);
  if (started != HTTP_STATUS_CONTINUE)
    return server_reason("queue " + name_ + " refused the document");
  std::vector<std::uint8_t> buf(kChunk);
  for (;;) {
    if (cancel_.load()) return "printout cancelled";
    const long got = read(buf.data(), buf.size());
    if (got < 0) return "cannot read the printout: " + std::string(std::strerror(errno));
    if (got == 0) break;
    if (cups().cupsWriteRequestData(http_, reinterpret_cast<const char*>(buf.data()),
                                    static_cast<std::size_t>(got)) != HTTP_STATUS_CONTINUE)
      return server_reason("the print server stopped taking the printout");
    // Reached only when the library took the chunk: 100000 bytes from a reader that fills the
    // buffer give two calls, after 65536 and 34464 bytes.
    progress();
  }
  if (cups().cupsFinishDestDocument(http_, dest_, info_) > IPP_STATUS_OK_CONFLICTING)
    return server_reason("queue " + name_ + " did not take the printout");
  return "";
}

// Asks about the job first and, only if that shows it neither finished nor failed, about its
// queue. kWaiting is the default that comes back when neither answer settles it. dest_ is used
// unchecked, so open() must have succeeded.
QueueJobState PrintQueue::job_state() {
  QueueJobState state;
  const char* supported =
      cups().cupsGetOption("printer-uri-supported", dest_->num_options, dest_->options);
  // Declared at this level because uri may point into it until the second request is built.
  char made[1024];
  if (supported == nullptr) {
    // The server's own name for the queue, for a destination that does not give its URI.
    cups().httpAssembleURIf(HTTP_URI_CODING_ALL, made, sizeof made, "ipp", nullptr, "localhost",
                            cups().ippPort(), "/printers/%s", name_.c_str());
  }
  const char* uri = supported != nullptr ? supported : made;
  ipp_t* request = cups().ippNewRequest(IPP_OP_GET_JOB_ATTRIBUTES);
  cups().ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
  cups().ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", job_id_);
  cups().ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
                      cups().cupsUser());
  // cupsDoRequest frees the request whatever happens, so only the response is deleted here.
  ipp_t* job = cups().cupsDoRequest(http_, request, "/");
  if (job == nullptr || cups().cupsLastError() > IPP_STATUS_OK_CONFLICTING) {
    cups().ippDelete(job);
    state.kind = QueueJobState::Kind::kFailed;
    state.reason = server_reason("lost job " + std::to_string(job_id_) + " on queue " + name_);
    return state;
  }
  // A missing job-state reads as 0, which matches no case below and so leads on to the question
  // about the queue.
  const auto job_state = static_cast<ipp_jstate_t>(
      cups().ippGetInteger(cups().ippFindAttribute(job, "job-state", IPP_TAG_ENUM), 0));
  const std::string job_reasons =
      text_of(cups().ippFindAttribute(job, "job-state-reasons", IPP_TAG_KEYWORD));
  const std::string job_message =
      text_of(cups().ippFindAttribute(job, "job-printer-state-message", IPP_TAG_TEXT));
  cups().ippDelete(job);

  auto failed = [&](std::string reason) {
    state.kind = QueueJobState::Kind::kFailed;
    state.reason = std::move(reason);
    return state;
  };
  switch (job_state) {
    case IPP_JSTATE_COMPLETED:
      state.kind = QueueJobState::Kind::kDone;
      return state;
    case IPP_JSTATE_HELD:
      return failed("the job is held on queue " + name_ +
                    (job_reasons.empty() ? "" : " (" + job_reasons + ")"));
    case IPP_JSTATE_CANCELED:
    case IPP_JSTATE_ABORTED:
      return failed(std::string("queue ") + name_ +
                    (job_state == IPP_JSTATE_CANCELED ? " cancelled the job" : " aborted the job") +
                    (job_message.empty() ? "" : ": " + job_message));
    default:
      break;
  }
  // Pending or printing: it goes on unless its queue is stopped.
  ipp_t* ask = cups().ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
  cups().ippAddString(ask, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
  static const char* const kWanted[] = {"printer-state", "printer-state-message"};
  cups().ippAddStrings(ask, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 2, nullptr,
                       kWanted);
  ipp_t* printer = cups().cupsDoRequest(http_, ask, "/");
  if (printer == nullptr || cups().cupsLastError() > IPP_STATUS_OK_CONFLICTING) {
    cups().ippDelete(printer);
    return failed(server_reason("cannot ask queue " + name_));
  }
  const auto printer_state = static_cast<ipp_pstate_t>(
      cups().ippGetInteger(cups().ippFindAttribute(printer, "printer-state", IPP_TAG_ENUM), 0));
  const std::string message =
      text_of(cups().ippFindAttribute(printer, "printer-state-message", IPP_TAG_TEXT));
  cups().ippDelete(printer);
  // Either one is enough: the queue can be stopped while the job itself still reads as pending.
  if (printer_state == IPP_PSTATE_STOPPED || job_state == IPP_JSTATE_STOPPED)
    return failed("queue " + name_ + " is stopped" + (message.empty() ? "" : ": " + message));
  return state;
}

// Clearing the id makes a second call do nothing and submitted() turn false, whatever the server
// answered.
void PrintQueue::cancel_job() {
  if (job_id_ <= 0 || http_ == nullptr) return;
  cups().cupsCancelDestJob(http_, dest_, job_id_);
  job_id_ = 0;
}

}  // namespace guild::host
