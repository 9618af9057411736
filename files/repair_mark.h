// The repair mark: a small file beside a data file (GUILD.DAT: GUILD.FIX) that says its key
// files may not match it. While it exists the key files may lag the data file, so a change
// needs no flush of its key files; OPEN finds a mark left behind by a run that did not end
// cleanly and answers 46, and the caller's rebuild (BUILD) writes every key file anew and
// removes the mark. The file formats stay as they are.
//
// Span: a mark made durable once per run, before the first write of the run's first change,
// and removed at a clean close after the key files were flushed (the default: a change then
// costs only its data and memo flushes), or one per change, left before the change and
// removed once its key files are flushed (kept for the benchmark's comparison of flushes).
//
// A key file found damaged pins the mark: it stays for the next start, which rebuilds.
#pragma once

#include <string>

namespace guild::files {

struct FileState;

enum class MarkSpan { kPerRun, kPerChange };
void set_mark_span(MarkSpan span);
MarkSpan mark_span();

// The mark's name for the data file `data_name`.
std::string repair_mark_name(const std::string& data_name);
bool repair_mark_exists(const std::string& data_name);
// Creates the mark and makes it durable (the file, then its folder, flushed): 0 or the DOS
// error.
int leave_repair_mark(const std::string& data_name);
// Removes the mark and flushes its folder; 0 when there was none, else the DOS error.
int remove_repair_mark(const std::string& data_name);

// Damage found in a key file of `data_name`: the mark is left (as far as the disk lets it)
// and stays until a BUILD of all the file's keys.
void pin_repair_mark(const std::string& data_name);
bool repair_mark_pinned(const std::string& data_name);
void unpin_repair_mark(const std::string& data_name);

// The steps of a change: before its first write the mark is made durable (a failure halts
// with the DOS error); after its last write the key files are flushed when the span is one
// change (and the mark removed).
void begin_change(FileState& s);
void end_change(FileState& s);
// At a close: a mark left by this run is removed after the key files were flushed, unless a
// change was cut short or the mark is pinned. Runs before the key files close.
void settle_mark_at_close(FileState& s);
// After a BUILD of every key of the file: the keys match the data on disk.
void keys_rebuilt(FileState& s);

}  // namespace guild::files
