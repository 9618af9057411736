// BUILD of a declared file or of one of its keys: opens the data file when it is closed
// (without its key files, which may be missing), has the key builder write the trees anew,
// and leaves the file open with every key file.
#include <cstdint>
#include <string>
#include <vector>

#include "files/data_file.h"
#include "files/file_halt.h"
#include "files/file_state.h"
#include "files/key_build.h"
#include "files/key_file.h"
#include "files/key_value.h"
#include "files/open_file.h"
#include "files/record_ops.h"
#include "files/shared_op.h"
#include "files/write_log.h"
#include "runtime/error.h"
#include "runtime/host/file.h"

namespace guild::files {
namespace {

constexpr const char* kOwnText = "ERROR IN BUILD";
constexpr int kLogoutActive = 59;
constexpr int kExclusiveAccessRequired = 63;

FileState& open_for_build(FileDecl& decl) {
  FileState& s = state_of(decl);
  if (!s.open) {
    const int code = detail::open_state(s, false, kOwnText);
    if (code != 0 && code != kFileOpenedReadOnly) {
      std::string full;
      full_file_name(decl.name, full);
      file_halt(full.empty() ? std::string(kOwnText) : full, code);
    }
  }
  // A build renames new key files over the old ones, which another program holding the old
  // ones would never see: in a shared folder only a program alone with the table builds.
  if (s.data.shared && !try_alone(s)) file_halt(s.data.name, kExclusiveAccessRequired);
  if (!host::resolve_name(with_extension(s.data.name, ".LOG")).empty()) {
    file_halt(s.data.name, kLogoutActive);
  }
  // The key files are replaced by new ones: no frame of the log may name the old ones.
  s.log.checkpoint();
  return s;
}

// The position buffer of the key being read (its value and record number), kept across the
// rebuild so that the position can be found again in the new tree.
struct SavedPosition {
  bool kept = false;
  std::vector<std::uint8_t> value;
  std::uint32_t record = 0;
};

SavedPosition save_position(FileState& s) {
  SavedPosition saved;
  if (s.mode != SequenceMode::kKeyOrder || s.key < 0) return saved;
  const KeyPosition& p = s.reading_key().position();
  saved.kept = !p.value.empty();
  saved.value = p.value;
  saved.record = p.record;
  return saved;
}

// After the trees were written: the indexes that were not built opened as OPEN opens them,
// no current record, and a reading position to be found again in the new tree.
void after_build(FileState& s, const SavedPosition& saved) {
  const host::Access access = s.data.read_only ? host::Access::kReadOnly : host::Access::kReadWrite;
  const host::Share share = s.data.shared ? host::Share::kShared : host::Share::kDenyWrite;
  for (auto& k : s.keys) {
    if (!k->is_open() && k->is_index()) k->open(access, share);
    k->stored_value().assign(k->layout().key_length, 0);
  }
  s.has_current = false;
  if (saved.kept) {
    KeyPosition& p = s.reading_key().position();
    p = KeyPosition{};
    p.value = saved.value;
    p.record = saved.record;
    s.reposition = true;
  }
  share_again(s);
}

}  // namespace

int build(FileDecl& file) {
  set_error_code(0);
  FileState& s = open_for_build(file);
  const std::vector<KeyFile*> keys = detail::built_keys(s);
  const host::Access access = s.data.read_only ? host::Access::kReadOnly : host::Access::kReadWrite;
  const SavedPosition saved = save_position(s);
  const int result = build_keys(s.data, keys, access);
  s.log.keys_rebuilt();
  after_build(s, saved);
  set_error_code(result);
  return result;
}

int build(const Key& key) {
  set_error_code(0);
  if (key.file == nullptr || key.index < 0 ||
      static_cast<std::size_t>(key.index) >= key.file->keys.size()) {
    file_halt(kOwnText, kInvalidRecordDeclaration);
  }
  FileState& s = open_for_build(*key.file);
  const host::Access access = s.data.read_only ? host::Access::kReadOnly : host::Access::kReadWrite;
  const SavedPosition saved = save_position(s);
  const int result = build_key(s.data, *s.keys[static_cast<std::size_t>(key.index)], access);
  after_build(s, saved);
  set_error_code(result);
  return result;
}

}  // namespace guild::files
