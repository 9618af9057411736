#include "files/repair_mark.h"

#include <set>
#include <string>

#include "files/file_halt.h"
#include "files/file_state.h"
#include "files/key_value.h"
#include "files/open_file.h"
#include "runtime/host/file.h"

namespace guild::files {
namespace {

MarkSpan g_span = MarkSpan::kPerRun;

std::set<std::string>& pinned() {
  static auto* names = new std::set<std::string>();
  return *names;
}

// What the mark says to someone who finds it in the folder.
constexpr char kMarkText[] =
    "The key files of this data file may not match it: the next start of the program\n"
    "rebuilds them, and so does guild --rebuild.\n";

// Leaves the mark for the open file `s` unless this run already has.
void ensure_mark(FileState& s) {
  if (s.marked) return;
  const int rc = leave_repair_mark(s.data.name);
  if (rc != 0) halt_dos(repair_mark_name(s.data.name), rc);
  s.marked = true;
}

// Flushes the key files and removes the mark; the mark stays when a flush fails.
void clear_mark(FileState& s) {
  if (detail::flush_keys(s) != 0) return;
  if (remove_repair_mark(s.data.name) == 0) s.marked = false;
}

}  // namespace

void set_mark_span(MarkSpan span) {
  g_span = span;
}
MarkSpan mark_span() {
  return g_span;
}

std::string repair_mark_name(const std::string& data_name) {
  return with_extension(data_name, ".FIX");
}

bool repair_mark_exists(const std::string& data_name) {
  return host::file_exists(repair_mark_name(data_name));
}

int leave_repair_mark(const std::string& data_name) {
  host::File mark;
  int rc = mark.create(repair_mark_name(data_name), host::Share::kDenyNone);
  if (rc != 0) return rc;
  rc = mark.write_at(0, kMarkText, sizeof kMarkText - 1);
  // On disk even while flushes are off (an import's adds): the mark is what tells the next
  // start that they may be cut.
  if (rc == 0) rc = mark.sync(host::Flush::kAlways);
  mark.close();
  if (rc == 0) rc = host::sync_directory_of(data_name, host::Flush::kAlways);
  return rc;
}

int remove_repair_mark(const std::string& data_name) {
  const std::string name = repair_mark_name(data_name);
  if (!host::file_exists(name)) return 0;
  const int rc = host::remove_file(name);
  if (rc != 0) return rc;
  // A removal the disk forgets only costs one rebuild more.
  return host::sync_directory_of(data_name);
}

void pin_repair_mark(const std::string& data_name) {
  if (!pinned().insert(data_name).second) return;
  leave_repair_mark(data_name);  // a failure leaves the halt to say what is wrong
}

bool repair_mark_pinned(const std::string& data_name) {
  return pinned().count(data_name) != 0;
}

void unpin_repair_mark(const std::string& data_name) {
  pinned().erase(data_name);
}

void begin_change(FileState& s) {
  ensure_mark(s);
  s.changing = true;
}

void end_change(FileState& s) {
  s.changing = false;
  if (g_span == MarkSpan::kPerChange && !repair_mark_pinned(s.data.name)) {
    detail::sync_keys(s);
    const int rc = remove_repair_mark(s.data.name);
    if (rc != 0) halt_dos(repair_mark_name(s.data.name), rc);
    s.marked = false;
  }
}

void settle_mark_at_close(FileState& s) {
  if (!s.marked || s.changing || repair_mark_pinned(s.data.name) || s.data.read_only) return;
  clear_mark(s);
}

void keys_rebuilt(FileState& s) {
  unpin_repair_mark(s.data.name);
  if (s.data.read_only) return;
  s.marked = true;  // whatever an earlier run left is removed too
  clear_mark(s);
}

}  // namespace guild::files
