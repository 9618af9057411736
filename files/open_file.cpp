// Opening, creating and closing declared files: the name rules, the order in which the data
// file, the memo file and the key files are opened and created, and the file states.
#include "files/open_file.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "files/data_file.h"
#include "files/file_halt.h"
#include "files/file_state.h"
#include "files/key_build.h"
#include "files/key_file.h"
#include "files/key_value.h"
#include "files/memo_file.h"
#include "files/record_ops.h"
#include "files/shared_folder.h"
#include "files/shared_op.h"
#include "files/write_log.h"
#include "runtime/error.h"
#include "runtime/host/file.h"
#include "runtime/host/mount_check.h"
#include "runtime/shutdown.h"

namespace guild::files {
namespace {

// Never destroyed: the states must outlive every other static (the open-files list among
// them), and the shutdown steps have closed the files before the program ends.
std::vector<std::unique_ptr<FileState>>& states() {
  static auto* all = new std::vector<std::unique_ptr<FileState>>();
  return *all;
}

// Characters DOS accepts in a name or extension besides letters and digits.
bool dos_name_char(unsigned char c) {
  if (c >= 128) return true;
  if (std::isalnum(c)) return true;
  switch (c) {
    case '!':
    case '#':
    case '$':
    case '%':
    case '&':
    case '\'':
    case '(':
    case ')':
    case '-':
    case '@':
    case '^':
    case '_':
    case '`':
    case '{':
    case '}':
    case '~':
      return true;
    default:
      return false;
  }
}

bool valid_part(const std::string& part, std::size_t max) {
  if (part.size() > max) return false;
  for (unsigned char c : part) {
    if (!dos_name_char(c)) return false;
  }
  return true;
}

std::string upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// Extensions that belong to a data file's companions (memo, logs, key and index files).
bool refused_extension(const std::string& ext) {
  if (ext == "MEM" || ext == "M00" || ext == "LOG" || ext == "T00" || ext == "WAL" ||
      ext == "WAM") {
    return true;
  }
  if (ext.size() == 3 && (ext[0] == 'K' || ext[0] == 'I') &&
      std::isdigit(static_cast<unsigned char>(ext[1])) && ext[2] >= '1' && ext[2] <= '9') {
    return true;
  }
  return false;
}

std::string current_directory() {
  std::vector<char> buffer(4096);
  if (::getcwd(buffer.data(), buffer.size()) == nullptr) return ".";
  return std::string(buffer.data());
}

bool g_shutdown_registered = false;

}  // namespace

FileState& state_of(FileDecl& decl) {
  for (auto& s : states()) {
    if (s->decl == &decl) return *s;
  }
  auto s = std::make_unique<FileState>();
  s->decl = &decl;
  states().push_back(std::move(s));
  return *states().back();
}

std::vector<FileState*> all_states() {
  std::vector<FileState*> out;
  for (auto& s : states()) out.push_back(s.get());
  return out;
}

int full_file_name(const std::string& declared, std::string& full) {
  std::string name = declared;
  while (!name.empty() && (name.back() == ' ' || name.back() == '\0')) name.pop_back();
  // A drive letter names the one drive the host has.
  if (name.size() >= 2 && name[1] == ':' && std::isalpha(static_cast<unsigned char>(name[0]))) {
    name.erase(0, 2);
  }
  for (char& c : name) {
    if (c == '\\') c = '/';
  }
  const std::size_t slash = name.rfind('/');
  std::string directory = slash == std::string::npos ? "" : name.substr(0, slash + 1);
  std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
  std::string stem = base;
  std::string ext;
  const std::size_t dot = base.find('.');
  bool has_dot = dot != std::string::npos;
  if (has_dot) {
    stem = base.substr(0, dot);
    ext = base.substr(dot + 1);
  }
  if (stem.empty() || !valid_part(stem, 8) || !valid_part(ext, 3)) return kInvalidFilename;
  for (unsigned char c : directory) {
    if (c < 32 || c == '*' || c == '?') return kInvalidFilename;
  }
  if (ext.empty()) ext = "DAT";
  ext = upper(ext);
  if (directory.empty() || directory[0] != '/') {
    std::string cwd = current_directory();
    if (cwd.empty() || cwd.back() != '/') cwd += '/';
    while (directory.rfind("./", 0) == 0) directory.erase(0, 2);
    directory = cwd + directory;
  }
  full = directory + stem + "." + ext;
  if (refused_extension(ext)) return kInvalidFileExtension;
  return 0;
}

bool data_file_holds_records(FileDecl& file) {
  std::string full;
  if (full_file_name(file.name, full) != 0) return false;
  const std::string existing = host::resolve_name(full);
  if (existing.empty()) return false;
  host::File f;
  if (f.open(existing, host::Access::kReadOnly, host::Share::kDenyNone) != 0) return true;
  std::uint8_t header[kHeaderSize];
  std::size_t got = 0;
  if (f.read_at(0, header, sizeof header, got) != 0 || got < sizeof header) return true;
  return decode_header(header).record_count != 0;
}

std::string open_name(FileDecl& file) {
  FileState& s = state_of(file);
  return s.open ? s.data.name : std::string();
}

std::vector<std::string> open_file_names(FileDecl& file) {
  FileState& s = state_of(file);
  std::vector<std::string> names;
  if (!s.open) return names;
  names.push_back(s.data.name);
  if (s.data.memo.is_open()) names.push_back(s.data.memo.name());
  for (auto& k : s.keys) {
    if (!k || !k->is_open()) continue;
    // Opened under its own name or one differing in letter case (copied from DOS).
    const std::string existing = host::resolve_name(k->name());
    names.push_back(existing.empty() ? k->name() : existing);
  }
  return names;
}

void register_file_shutdown() {
  if (g_shutdown_registered) return;
  g_shutdown_registered = true;
  register_shutdown_step("files", [] { close_all_files(); });
}

namespace detail {
namespace {

// The files the log covers, by file number: the data file, the memo file, each key.
std::vector<StoreFile*> covered_files(FileState& s) {
  std::vector<StoreFile*> files{&s.data.file, &s.data.memo.file()};
  for (auto& k : s.keys) files.push_back(&k->store());
  return files;
}

std::vector<std::string> covered_names(FileState& s, const std::string& data_name) {
  std::vector<std::string> names{data_name,
                                 s.decl->has_memo() ? memo_file_name(data_name) : std::string()};
  for (auto& k : s.keys) names.push_back(k->name());
  return names;
}

}  // namespace

void bind_keys(FileState& s, const std::string& data_name) {
  FileDecl& d = *s.decl;
  s.keys.resize(d.keys.size());
  for (std::size_t i = 0; i < d.keys.size(); ++i) {
    if (!s.keys[i]) s.keys[i] = std::make_unique<KeyFile>();
    if (s.keys[i]->is_open()) s.keys[i]->close();
    s.keys[i]->declare(d, i, data_name);
    s.keys[i]->bind_record_count(&s.data.header.record_count);
  }
}

int open_keys(FileState& s) {
  const host::Access access = s.data.read_only ? host::Access::kReadOnly : host::Access::kReadWrite;
  const host::Share share = s.data.shared ? host::Share::kShared : host::Share::kDenyWrite;
  for (std::size_t i = 0; i < s.keys.size(); ++i) {
    KeyFile& k = *s.keys[i];
    int code = k.open(access, share);
    if (code == 0) {
      k.stored_value().assign(k.layout().key_length, 0);
      continue;
    }
    if (k.is_index()) continue;  // a missing or damaged index is not reported
    for (std::size_t j = 0; j < i; ++j) s.keys[j]->close();
    return code;
  }
  return 0;
}

void reset_sequence(FileState& s) {
  s.mode = SequenceMode::kNone;
  s.key = -1;
  s.position = 0;
  s.current = 0;
  s.has_current = false;
  s.bof = true;
  s.eof = true;
  s.start_pending = false;
  s.positioned_next = false;
  s.positioned_previous = false;
  s.reposition = false;
  s.unread = false;
  for (auto& k : s.keys) {
    if (k) k->position() = KeyPosition{};
  }
}

std::vector<KeyFile*> built_keys(FileState& s) {
  std::vector<KeyFile*> keys;
  for (auto& k : s.keys) {
    if (k && !k->is_index()) keys.push_back(k.get());
  }
  return keys;
}

namespace {

// The key files, or on a failure the data file closed too.
int open_keys_or_close(FileState& s) {
  const int code = open_keys(s);
  if (code != 0) close_data_file(s.data);
  return code;
}

// Takes the data file's open byte for writing when nobody else is in (first in), else for
// reading once the log the first one in made is there. Holding nothing while it asks for
// the write lock, two openers can never both be refused it by each other's read locks; and
// a read lock granted where no log is (its last user left it as this one came) is let go
// and the whole asked again. 0, or 32 when an exclusive program holds the file.
int join_table(host::File& gate, const std::string& log_name, bool& first_in) {
  first_in = false;
  unsigned jitter = static_cast<unsigned>(::getpid());
  for (int pause_ms = 1;; pause_ms = std::min(pause_ms * 2, 16)) {
    gate.unlock(kOpenByte, 1);
    if (gate.lock(kOpenByte, 1, true, false) == 0) {
      first_in = true;
      return 0;
    }
    const int rc = gate.lock(kOpenByte, 1, false, false);
    if (rc == 0 && host::file_exists(log_name)) return 0;
    if (rc != 0 && rc != kFileLocked) return rc;
    host::LockHolder holder;
    if (rc == kFileLocked && gate.test(kOpenByte, 1, false, &holder) == kFileLocked &&
        holder.whole_file()) {
      return kFileLocked;
    }
    jitter = jitter * 1103515245u + 12345u;
    std::this_thread::sleep_for(std::chrono::milliseconds(pause_ms + (jitter >> 16) % pause_ms));
  }
}

// The opening in a folder shared by several operators. The data file is opened first, its
// open byte read-locked; granted for writing too, nobody else is in, and this one replays
// what a cut run left and makes the log of a new generation before it lets the byte go to a
// read lock. Later openers find the log made. Nobody holds a removed log: openers lock the
// data file's open byte before they open the log, and the last one out removes it while it
// holds that byte for writing.
int open_shared_state(FileState& s, bool with_keys, bool as_found, const std::string& full) {
  FileDecl& d = *s.decl;
  StoreFile& data = s.data.file;
  if (int rc = data.open(full, host::Access::kReadWrite, host::Share::kShared); rc != 0) {
    if (int rc2 = data.open(full, host::Access::kReadOnly, host::Share::kShared); rc2 != 0) {
      set_dos_error(rc2 == 32 ? 5 : rc2, rc2);
      return rc2;
    }
  }
  bool first_in = false;
  if (!as_found && !data.read_only()) {
    const int code = join_table(data.host(), log_file_name(full), first_in);
    if (code != 0) {
      data.close();
      return code;
    }
  }
  s.log_found = first_in ? recover_log(full, covered_names(s, full), &data.host()) : LogContents{};
  data.drop_pages();  // the replay wrote past them
  if (s.log_found.replay_refused) {
    // A cut run's log this one may not replay: a new log would lose its changes, and
    // nobody may work on files the log is ahead of.
    data.close();
    set_dos_error(kAccessDenied, kAccessDenied);
    return kAccessDenied;
  }
  // Others are in: the opening reads the headers under the read lock, so that no writer is
  // halfway through writing them.
  struct OpeningRead {
    host::File& gate;
    bool held = false;
    explicit OpeningRead(host::File& f, bool take) : gate(f) {
      if (!take) return;
      if (int rc = gate.lock(kPendingByte, 1, false, true); rc != 0) halt_dos(f.path(), rc);
      if (int rc = gate.lock(kUpdateByte, 1, false, true); rc != 0) halt_dos(f.path(), rc);
      gate.unlock(kPendingByte, 1);
      held = true;
    }
    ~OpeningRead() {
      if (held && gate.is_open()) gate.unlock(kUpdateByte, 1);
    }
  } opening_read(data.host(), !first_in);
  int code = open_data_file(s.data, d, full, true);
  if (code != 0) {
    s.log.abandon();
    return code;
  }
  if (s.data.read_only || as_found) s.log.set_writable(false);
  if (with_keys && first_in && s.log_found.rebuild_needed) {
    close_data_file(s.data);
    return kKeyFileMustBeRebuilt;
  }
  if (with_keys) {
    if (code = open_keys_or_close(s); code != 0) return code;
  }
  s.log.start_shared(first_in, s.log_found.rebuild_needed);
  s.shared = SharedState{};
  s.shared.on = true;
  s.shared.remote = !host::on_local_file_system(s.data.name);
  if (!s.shared.remote) s.log.map_for_reading();
  s.shared.alone = first_in;
  share_again(s);
  s.open = true;
  reset_sequence(s);
  // Nothing seen yet: the first operation reads every header again under its lock.
  s.shared.seen_valid = false;
  return s.data.read_only ? kFileOpenedReadOnly : 0;
}

}  // namespace

int open_state(FileState& s, bool with_keys, const char* own_text, bool as_found) {
  if (s.open) return kFileAlreadyOpen;
  register_file_shutdown();
  if (s.data.is_open()) close_state(s);  // left over from an opening cut short
  FileDecl& d = *s.decl;
  std::string full;
  int code = full_file_name(d.name, full);
  if (code == kInvalidFileExtension) file_halt(own_text, code);
  if (code != 0) return code;
  if (shared_folder(full)) {
    bind_keys(s, full);
    s.log.bind(full, covered_files(s), !as_found);
    return open_shared_state(s, with_keys, as_found, full);
  }
  // A log left by a run cut short: its committed changes replayed before anything reads a
  // record. Opened as found, nothing is written: the reads see the changes through the log.
  bind_keys(s, full);
  s.log.bind(full, covered_files(s), !as_found);
  s.log_found =
      as_found ? read_log(log_file_name(full)) : recover_log(full, covered_names(s, full));
  // A log that could not be replayed (files that may not be written) is read through, as a
  // check reads it, and the opening is read-only: a write would start the log afresh and
  // lose its changes.
  const bool read_through = (as_found || s.log_found.replay_refused) && s.log_found.damage.empty();
  if (read_through) s.log.stage_for_reading(s.log_found);
  code = open_data_file(s.data, d, full, false);
  if (code != 0) {
    s.log.abandon();
    return code;
  }
  if (s.data.name != full) {
    bind_keys(s, s.data.name);
    s.log.bind(s.data.name, covered_files(s), !as_found);
    if (read_through) s.log.stage_for_reading(s.log_found);
  }
  if (s.log_found.replay_refused) s.data.read_only = true;
  if (s.data.read_only) s.log.set_writable(false);
  if (!as_found && !s.data.read_only && !s.data.shared) remove_build_leftovers(built_keys(s));
  if (!as_found) s.log.adopt(s.log_found);
  if (with_keys && !as_found && s.log.rebuild_needed()) {
    // Damage found in a key file by an earlier run: the keys are rebuilt first.
    s.log.close();
    close_data_file(s.data);
    return kKeyFileMustBeRebuilt;
  }
  if (with_keys) {
    if (code = open_keys_or_close(s); code != 0) return code;
  }
  s.open = true;
  reset_sequence(s);
  return s.data.read_only ? kFileOpenedReadOnly : 0;
}

void close_state(FileState& s) {
  // The log first: it flushes the files before it goes (shared: when this one is the last).
  s.log.close();
  s.shared = SharedState{};
  for (auto& k : s.keys) {
    if (k && k->is_open()) k->close();
  }
  close_data_file(s.data);
  s.open = false;
  reset_sequence(s);
}

FileState& opened(FileDecl& decl, const char* own_text) {
  FileState& s = state_of(decl);
  if (s.open) return s;
  const int code = open_state(s, true, own_text);
  if (code != 0 && code != kFileOpenedReadOnly) {
    std::string full;
    full_file_name(decl.name, full);
    file_halt(full.empty() ? std::string(own_text) : full, code);
  }
  return s;
}

}  // namespace detail

int open(FileDecl& file) {
  set_error_code(0);
  const int code = detail::open_state(state_of(file), true, "ERROR IN OPEN");
  set_error_code(code);
  return code;
}

int close(FileDecl& file) {
  set_error_code(0);
  FileState& s = state_of(file);
  if (!s.open) {
    set_error_code(kFileNotOpen);
    return kFileNotOpen;
  }
  detail::close_state(s);
  return 0;
}

int create(FileDecl& file) {
  set_error_code(0);
  FileState& s = state_of(file);
  auto result = [](int code) {
    set_error_code(code);
    return code;
  };
  std::string full;
  int code = full_file_name(file.name, full);
  if (code != 0) return result(code);
  if ((file.attributes & kAttrCreate) == 0) return result(kNoCreateAttribute);
  if (!host::resolve_name(with_extension(full, ".LOG")).empty()) {
    file_halt(s.open ? s.data.name : std::string("ERROR IN CREATE"), 59);
  }
  if (s.open) detail::close_state(s);
  // The data file (with its memo file) first, then the key files: a crash in between leaves
  // a data file whose missing keys the next start rebuilds.
  code = create_data_file(file, full);
  if (code != 0) return result(code);
  for (std::size_t i = 0; i < file.keys.size(); ++i) {
    const KeyDecl& key = file.keys[i];
    if ((key.flags & 0x0F) == kKeyIndex) continue;
    KeyFile k;
    k.declare(file, i, full);
    if (k.create() != 0) file_halt("ERROR IN CREATE", kInvalidFilename);
  }
  host::sync_directory_of(full);
  return result(detail::open_state(s, true, "ERROR IN CREATE"));
}

void close_all_files() {
  // Also the parts of a file whose opening was cut short by a halt.
  for (FileState* s : all_states()) {
    bool any_key_open = false;
    for (auto& k : s->keys) any_key_open = any_key_open || (k && k->is_open());
    if (s->open || s->data.is_open() || s->data.memo.is_open() || any_key_open) {
      detail::close_state(*s);
    }
  }
}

}  // namespace guild::files
