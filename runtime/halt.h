// The halt: a failure that leaves no sensible way on shows the halt window, appends an entry
// to the dump file (the halt text, a description of the machine and the open files) and ends
// the program with error code 72 and exit code 255.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace guild {

// Shows the halt window, writes the dump entry and ends the program (exit code 255). A halt
// while a halt is already under way ends the program at once.
[[noreturn]] void halt(std::string_view context, int code);
bool halting();
// The text of the last halt of this run ("" when none), for a run without a screen that
// reports the halt on standard error.
const std::string& last_halt_text();
// The dump entry of the last halt when the dump file could not take it (a full disk), else
// "": the caller writes it to standard error once the terminal is given back.
const std::string& unwritten_dump_entry();

// The halt text for a context and a code, from the current DOS error and the host clock:
// "KORVENT <version> <date> <time>\r\n<context>\r\nERROR CODE:..\r\nDOS ERROR :..\r\n".
std::string halt_text(std::string_view context, int code);

// The halt window's text area cut into lines: carriage returns dropped, a line feed or more
// than 59 characters starting a new line.
std::vector<std::string> halt_lines(std::string_view text);

// Where the dump entry goes; "KORVENT.DMP" in the current folder unless changed; "" writes
// none (a job that must write nothing).
void set_dump_file(const std::string& path);
const std::string& dump_file();

// The machine description of the dump entry (lines ending in CR LF), with the open files.
std::string machine_description();

// The files the program has open, for the dump file's list. The file layer registers each
// file it opens and unregisters it when closed.
enum class OpenFileKind { kData, kKey, kIndex, kMemo, kDos, kReport, kOther };
void register_open_file(int handle, OpenFileKind kind, int mode, bool locked, bool read_only,
                        const std::string& name);
void unregister_open_file(int handle);
// True when `path` is one of the files open now or the dump file (the same file under any
// name; the dump file also before it exists), so that nothing else writes into them.
bool is_own_file(const std::string& path);
// A data file took or gave up its lock.
void set_open_file_locked(int handle, bool locked);
// The dump file's "OPEN FILES:" lines for the files open now (empty when none).
std::string open_files_list();
void clear_open_files();

// Run by the shutdown after a halt: the halt window again with "Press any key to continue",
// waiting for a key. Does nothing when no halt happened.
void finish_halt();
// Back to the start state (no halt under way, dump file in the current folder); the
// open-files list is kept, it belongs to the file layer.
void reset_halt_state();

}  // namespace guild
