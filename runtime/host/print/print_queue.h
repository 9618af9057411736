// A queue of the print server (CUPS), talked to through libcups: its default paper and
// printable area, a job sent to it as a document with a title, and the job's state as the
// server sees it (pending, held, stopped, rejected, completed). The server is the one the
// user's CUPS settings name (CUPS_SERVER, ~/.cups/client.conf, else the local one).
//
// Every call blocks while it talks to the server, for a few seconds at most, and gives up
// soon once `cancel` is set: it is meant for a thread of its own (host/print/queue_printer.h).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "runtime/host/print/paper.h"

typedef struct _http_s http_t;
typedef struct cups_dest_s cups_dest_t;
typedef struct _cups_dinfo_s cups_dinfo_t;

namespace guild::host {

// The paper a queue prints on when a job names none, and the part of it the printer prints.
struct QueuePaper {
  Paper paper;      // name: the media keyword ("iso_a4_210x297mm")
  Margins margins;  // 0 where the queue says nothing
};

// The state of a job sent to a queue.
struct QueueJobState {
  enum class Kind { kWaiting, kDone, kFailed };
  Kind kind = Kind::kWaiting;
  std::string reason;  // kFailed: why, in the server's words where it gives them
};

class PrintQueue {
 public:
  // `name` empty: the user's default queue.
  PrintQueue(std::string name, const std::atomic<bool>& cancel);
  ~PrintQueue();
  PrintQueue(const PrintQueue&) = delete;
  PrintQueue& operator=(const PrintQueue&) = delete;

  // Reaches the server and finds the queue: "" or the reason it cannot.
  std::string open();
  // What the queue says of its default paper (nothing when it says nothing usable).
  std::optional<QueuePaper> default_paper();
  // Sends one job of one document: its bytes come from `read` (a count, 0 at the end, -1 on
  // a failure) in `format` ("application/pdf"), on `media` (a media keyword, or "").
  // "" or the reason it failed; `progress` is called as the bytes go.
  using Reader = std::function<long(std::uint8_t* out, std::size_t n)>;
  std::string submit(const std::string& title, const std::string& format, const std::string& media,
                     const Reader& read, const std::function<void()>& progress);
  bool submitted() const { return job_id_ > 0; }
  // The job's state now. A job that cannot go on by itself (held, or its queue stopped)
  // is kFailed with the reason; so is one the server cancelled or aborted.
  QueueJobState job_state();
  // Cancels the job sent, if there is one (nothing is printed of it then).
  void cancel_job();
  // The queue's name for messages: "hall", or the default queue's name once found.
  const std::string& name() const { return name_; }

  // The media keyword for a sheet of this size ("iso_a4_210x297mm", "na_letter_8.5x11in").
  static std::string media_for(const Paper& paper);

 private:
  std::string server_reason(const std::string& what) const;

  std::string name_;
  const std::atomic<bool>& cancel_;
  http_t* http_ = nullptr;
  cups_dest_t* dest_ = nullptr;
  cups_dinfo_t* info_ = nullptr;
  int job_id_ = 0;
};

}  // namespace guild::host
