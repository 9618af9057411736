#include "runtime/halt.h"

#include <sys/stat.h>
#include <sys/sysinfo.h>
#include <sys/utsname.h>

#include <cstdarg>
#include <cstdio>
#include <filesystem>

#include "runtime/error.h"
#include "runtime/host/clock.h"
#include "runtime/host/events.h"
#include "runtime/host/file.h"
#include "runtime/keyboard.h"
#include "runtime/program_stop.h"
#include "runtime/settings.h"
#include "runtime/version.h"
#include "runtime/window.h"

namespace guild {
namespace {

// The window: 12 rows by 63 columns at row 8, column 10; the text scrolls in rows 10 to 17,
// columns 12 to 70; the prompt sits centred on row 18.
constexpr int kTop = 8;
constexpr int kLeft = 10;
constexpr int kHeight = 12;
constexpr int kWidth = 63;
constexpr int kTextTop = 10;
constexpr int kTextBottom = 17;
constexpr int kTextLeft = 12;
constexpr std::size_t kTextWidth = 59;
constexpr int kLinesPerPage = 8;
constexpr int kPromptRow = 18;
constexpr std::string_view kPrompt = "Press any key to continue";
constexpr int kPromptCol = 10 + (64 - static_cast<int>(kPrompt.size())) / 2;
constexpr const char* kDefaultDumpFile = "KORVENT.DMP";
// Codes from this one on are internal failures.
constexpr int kFirstInternalCode = 73;
// The DOS error numbers that have a message of their own.
constexpr int kDosMessages = 19;
constexpr int kDosAccessDenied = 5;
constexpr int kDosSharingViolation = 32;

struct OpenFile {
  int handle = 0;
  OpenFileKind kind = OpenFileKind::kOther;
  int mode = 0;
  bool locked = false;
  bool read_only = false;
  std::string name;
};

bool g_halting = false;
bool g_window_pending = false;  // the window is to be shown again at the end
std::string g_last_halt_text;
host::CellGrid g_window_picture;
std::string g_dump_file = kDefaultDumpFile;

std::vector<OpenFile>& open_files() {
  static std::vector<OpenFile> files;
  return files;
}

__attribute__((format(printf, 1, 2))) std::string format(const char* pattern, ...) {
  va_list args;
  va_start(args, pattern);
  va_list copy;
  va_copy(copy, args);
  const int length = std::vsnprintf(nullptr, 0, pattern, copy);
  va_end(copy);
  std::string out;
  if (length > 0) {
    out.resize(static_cast<std::size_t>(length) + 1);
    std::vsnprintf(out.data(), out.size(), pattern, args);
    out.resize(static_cast<std::size_t>(length));
  }
  va_end(args);
  return out;
}

const char* kind_text(OpenFileKind kind) {
  switch (kind) {
    case OpenFileKind::kData:
      return "FILE";
    case OpenFileKind::kKey:
      return "KEY";
    case OpenFileKind::kIndex:
      return "INDX";
    case OpenFileKind::kMemo:
      return "MEMO";
    case OpenFileKind::kDos:
      return "DOS";
    case OpenFileKind::kReport:
      return "RPT";
    case OpenFileKind::kOther:
      break;
  }
  return "OTHR";
}

char mode_letter(const OpenFile& file) {
  if (file.kind != OpenFileKind::kData) return ' ';
  if (file.mode == 0) return 'C';
  if (file.mode & 0x01) return 'O';
  if (file.mode & 0x04) return 'S';
  return ' ';
}

// Moves the text area up one line and blanks its bottom line.
void scroll_text_area() {
  std::uint8_t pairs[2 * kTextWidth];
  for (int row = kTextTop; row < kTextBottom; ++row) {
    video::read_cells(row + 1, kTextLeft, static_cast<int>(kTextWidth), pairs);
    video::write_cells(row, kTextLeft, static_cast<int>(kTextWidth), 0, video::kPairs, pairs);
  }
  window::fill(kTextBottom, kTextLeft, 1, static_cast<int>(kTextWidth), window::kErrorAttribute);
}

void show_prompt() {
  video::write_text(kPromptRow, kPromptCol, kPrompt, window::kErrorAttribute);
}
void remove_prompt() {
  window::fill(kPromptRow, kPromptCol, 1, static_cast<int>(kPrompt.size()),
               window::kErrorAttribute);
}

// Draws the window and writes the text into it, pausing after every eighth line. A request
// to end the program while it waits stops the paging; the halt goes on to its dump entry.
void show_window(std::string_view text) {
  window::draw_frame(kTop, kLeft, kHeight, kWidth, window::kErrorAttribute, "Program Halt");
  video::set_cursor_shape(video::CursorShape::kHidden);
  const std::vector<std::string> lines = halt_lines(text);
  bool waiting = startup_settings().halt_pause;
  int written = 0;
  for (const std::string& line : lines) {
    scroll_text_area();
    video::write_text(kTextBottom, kTextLeft, line, window::kErrorAttribute);
    if (++written % kLinesPerPage != 0) continue;
    show_prompt();
    if (waiting) {
      try {
        keyboard::get_key();
      } catch (...) {
        // An end request or a keyboard that is gone: the halt still writes its dump entry.
        waiting = false;
      }
    } else {
      video::flush();
    }
    remove_prompt();
  }
  g_window_picture = video::cells();
  g_window_pending = true;
  video::flush();
}

// An entry the dump file could not take (a full disk, a folder that cannot be written),
// kept for standard error once the screen is given back.
std::string g_unwritten_dump_entry;

void append_dump_entry(const std::string& text) {
  if (g_dump_file.empty()) return;  // a run that writes nothing
  const std::string entry = text + machine_description();
  std::FILE* file = std::fopen(g_dump_file.c_str(), "ab");
  bool written = file != nullptr;
  if (file != nullptr) {
    written = std::fwrite(entry.data(), 1, entry.size(), file) == entry.size();
    written = std::fclose(file) == 0 && written;
  }
  if (!written) g_unwritten_dump_entry = entry;
}

}  // namespace

bool halting() {
  return g_halting;
}

std::string halt_text(std::string_view context, int code) {
  std::string message =
      code < kFirstInternalCode ? error_text_of(code) : std::string("** INTERNAL ERROR **");
  // DOS reported a full disk as access denied: the text says what it was, so nobody looks
  // at the permissions.
  if (code == kAccessDenied && last_dos_extended_error() == host::kDosDiskFull) {
    message = "DISK FULL";
  } else if (code == host::kDosIoError) {
    message = "I/O ERROR";
  }

  int dos = last_dos_error();
  std::string dos_text;
  // The host reports a file held by another program as 32 directly; DOS reported it as
  // access denied with the extended error 32. Both read "SHARING VIOLATION".
  if ((dos == kDosAccessDenied && last_dos_extended_error() == kDosSharingViolation) ||
      dos == kDosSharingViolation) {
    dos = kDosSharingViolation;
    dos_text = "SHARING VIOLATION";
  } else if (dos == host::kDosDiskFull || last_dos_extended_error() == host::kDosDiskFull) {
    // A full disk: DOS reported a short write, its extended error said why.
    dos = host::kDosDiskFull;
    dos_text = "DISK FULL";
  } else if (dos == host::kDosIoError) {
    dos_text = "I/O ERROR";
  } else if (dos == code) {
    dos = 0;
  } else if (dos >= 0 && dos < kDosMessages) {
    dos_text = error_text_of(dos);
  } else {
    dos_text = "UNKNOWN DOS ERROR";
  }

  const host::LocalTime t = host::now();
  const std::string date = format("%2u/%02u/%04u", static_cast<unsigned>(t.month),
                                  static_cast<unsigned>(t.day), static_cast<unsigned>(t.year));
  int hour = t.hour;
  const char* half = hour < 12 ? "AM" : "PM";
  if (hour > 12) hour -= 12;
  const std::string time = format("%2d:%02d %s", hour, t.minute, half);
  const std::string context_text(context);
  const std::string version(kVersionText);
  return format("%s %s %s %s\r\n%s\r\nERROR CODE:%d %s\r\nDOS ERROR :%d %s\r\n", "KORVENT",
                version.c_str(), date.c_str(), time.c_str(), context_text.c_str(), code,
                message.c_str(), dos, dos_text.c_str());
}

std::vector<std::string> halt_lines(std::string_view text) {
  std::vector<std::string> lines;
  std::string current;
  bool open = false;
  for (const char c : text) {
    if (c == '\r') continue;
    if (c == '\n') {
      lines.push_back(current);
      current.clear();
      open = false;
      continue;
    }
    if (current.size() == kTextWidth) {
      lines.push_back(current);
      current.clear();
    }
    current += c;
    open = true;
  }
  if (open) lines.push_back(current);
  return lines;
}

void set_dump_file(const std::string& path) {
  g_dump_file = path;
}
const std::string& dump_file() {
  return g_dump_file;
}

std::string machine_description() {
  // The machine: an x86 host stands for an AT-class machine with a 386-class processor and
  // its coprocessor; anything else for a compatible.
#if defined(__x86_64__) || defined(__i386__)
  const char* model = "PC-AT";
#else
  const char* model = "IBM comp(?)";
#endif
  std::string out = format("COMPUTER  :%s 80%u %s\r\n", model, 386u, "8087");

  unsigned major = 0;
  unsigned minor = 0;
  utsname names{};
  if (uname(&names) == 0) std::sscanf(names.release, "%u.%u", &major, &minor);
  out += format("OPER. SYS.:%u.%u\r\n", major, minor);

  unsigned long free_bytes = 0;
  struct sysinfo info {};
  if (sysinfo(&info) == 0) free_bytes = info.freeram * static_cast<unsigned long>(info.mem_unit);
  // No virtual-memory store: its two lines report nothing free.
  const unsigned long largest = free_bytes;
  out += format("CONV MEM  :%7lu %7lu\r\n", largest, free_bytes);
  out += format("RAM VM    :%7lu %7lu\r\n", 0ul, 0ul);
  out += format("DISK VM   :%7lu %7lu\r\n", 0ul, 0ul);
  out += format("ALL       :%7lu %7lu\r\n", largest, free_bytes);
  out += open_files_list();
  out += "-------------------\r\n";
  return out;
}

void register_open_file(int handle, OpenFileKind kind, int mode, bool locked, bool read_only,
                        const std::string& name) {
  open_files().push_back(OpenFile{handle, kind, mode, locked, read_only, name});
}

void unregister_open_file(int handle) {
  auto& files = open_files();
  for (auto it = files.begin(); it != files.end(); ++it) {
    if (it->handle == handle) {
      files.erase(it);
      return;
    }
  }
}

namespace {

// The path a name stands for, symbolic links of the parts that exist resolved.
std::filesystem::path resolved(const std::string& name) {
  std::error_code ignored;
  const std::filesystem::path path = std::filesystem::weakly_canonical(name, ignored);
  return path.empty() ? std::filesystem::path(name).lexically_normal() : path;
}

}  // namespace

bool is_own_file(const std::string& path) {
  struct stat target {};
  if (::stat(path.c_str(), &target) != 0) {
    // Not there yet: it is the dump file still when the dump would be made under its name.
    struct stat dump {};
    return ::stat(g_dump_file.c_str(), &dump) != 0 && resolved(path) == resolved(g_dump_file);
  }
  auto same = [&](const struct stat& other) {
    return other.st_dev == target.st_dev && other.st_ino == target.st_ino;
  };
  for (const OpenFile& file : open_files()) {
    struct stat open {};
    if (::fstat(file.handle, &open) == 0 && same(open)) return true;
  }
  struct stat dump {};
  return ::stat(g_dump_file.c_str(), &dump) == 0 && same(dump);
}

void set_open_file_locked(int handle, bool locked) {
  for (OpenFile& file : open_files()) {
    if (file.handle == handle) file.locked = locked;
  }
}

std::string open_files_list() {
  if (open_files().empty()) return "";
  std::string out = "OPEN FILES:\r\n";
  int number = 0;
  for (const OpenFile& file : open_files()) {
    std::string line =
        format("%3d: %02X %4.4s %c%c%c %-.78s", ++number, static_cast<unsigned>(file.handle),
               kind_text(file.kind), mode_letter(file), file.locked ? 'L' : ' ',
               file.read_only ? 'R' : ' ', file.name.c_str());
    if (line.size() > 3) line[3] = '|';
    while (!line.empty() && line.back() == ' ') line.pop_back();
    out += line + "\r\n";
  }
  return out;
}

void clear_open_files() {
  open_files().clear();
}

void halt(std::string_view context, int code) {
  if (g_halting) end_program(255);
  g_halting = true;
  const BreakCheckOff no_break;
  const std::string text = halt_text(context, code);
  g_last_halt_text = text;
  show_window(text);
  append_dump_entry(text);
  set_error_code(kRunTimeHalt);
  end_program(255);
}

void finish_halt() {
  if (!g_window_pending) return;
  g_window_pending = false;
  const BreakCheckOff no_break;
  video::restore_cells(g_window_picture);
  video::set_cursor_shape(video::CursorShape::kHidden);
  show_prompt();
  video::flush();
  // A terminal that asked the program to end may be gone: do not wait for it.
  if (host::terminate_requested()) return;
  try {
    keyboard::get_key();
  } catch (...) {
    // Ending anyway: a request to end or a keyboard that is gone only cuts the wait short.
  }
}

const std::string& last_halt_text() {
  return g_last_halt_text;
}

const std::string& unwritten_dump_entry() {
  return g_unwritten_dump_entry;
}

void reset_halt_state() {
  g_halting = false;
  g_last_halt_text.clear();
  g_unwritten_dump_entry.clear();
  g_window_pending = false;
  g_dump_file = kDefaultDumpFile;
}

}  // namespace guild
