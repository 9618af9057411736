#include "files/key_file.h"

#include <algorithm>
#include <cstring>

#include "files/file_halt.h"
#include "files/little_endian.h"
#include "files/write_log.h"
#include "runtime/error.h"
#include "runtime/halt.h"

namespace guild::files {

namespace {

using le::get32;
using le::put32;

// The notional free memory the node cache is sized against: the cache changes speed only,
// so a fixed figure keeps runs reproducible and the program's footprint modest.
constexpr std::uint64_t kCacheFreeMemory = 64ull << 20;
// The halt text of an insertion that cannot find its place (trailing blank included).
constexpr const char* kAddKeyText = "ERROR IN ADDKEY ";

}  // namespace

// --- header and node ---------------------------------------------------------------------

KeyHeader KeyHeader::fresh(const KeyLayout& layout) {
  // Sets what follows from the layout; the remaining fields keep the defaults of KeyHeader.
  KeyHeader h;
  h.flags = layout.flags;
  h.max_entries = static_cast<std::uint8_t>(layout.max_entries());
  h.components = static_cast<std::uint8_t>(layout.components.size());
  h.entry_size = layout.entry_size();
  return h;
}

// The buffer is cleared first so that the bytes no field uses are zero, as the checker demands. An
// entry size of 300 is stored as 2C 01.
void KeyHeader::encode(std::uint8_t* out) const {
  std::memset(out, 0, kKeyHeaderSize);
  put32(out + 0, root);
  put32(out + 4, entries);
  put32(out + 8, nodes);
  put32(out + 12, last_leaf);
  put32(out + 16, last_record);
  put32(out + 20, first_record);
  out[28] = flags;
  out[29] = max_entries;
  out[30] = components;
  out[31] = static_cast<std::uint8_t>(entry_size);
  out[32] = static_cast<std::uint8_t>(entry_size >> 8);
  out[33] = depth;
}

// Takes the bytes as they are, without judging them; open() and the checker do the tests.
KeyHeader KeyHeader::decode(const std::uint8_t* in) {
  KeyHeader h;
  h.root = get32(in + 0);
  h.entries = get32(in + 4);
  h.nodes = get32(in + 8);
  h.last_leaf = get32(in + 12);
  h.last_record = get32(in + 16);
  h.first_record = get32(in + 20);
  h.flags = in[28];
  h.max_entries = in[29];
  h.components = in[30];
  h.entry_size = static_cast<std::uint16_t>(in[31] | (in[32] << 8));
  h.depth = in[33];
  return h;
}

bool Node::is_zero() const {
  return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; });
}

// --- declaration, open, create, close ----------------------------------------------------

KeyFile::~KeyFile() {
  // Only the host file is closed here: a key file can outlive the open-files list when the
  // program ends (both live in statics), so the list is left alone. The file layer closes
  // every key with close() before that.
  try {
    // Changed nodes held in cache slots exist nowhere else until they are flushed.
    if (is_open() && !file_.read_only()) flush_cache();
  } catch (...) {
    // A failing write-back while the program unwinds: the key files can be rebuilt.
  }
}

void KeyFile::declare(const FileDecl& file, std::size_t key_index,
                      const std::string& data_file_name) {
  // The index counts from 0, while the number in the key file's name counts from 1. An index
  // outside the declaration throws from at().
  KeyLayout layout = KeyLayout::of(file, file.keys.at(key_index));
  declare(layout,
          key_file_name(data_file_name, static_cast<int>(key_index) + 1, layout.is_index()));
  // Must follow the inner declare, which clears the data file's name.
  data_name_ = data_file_name;
}

// Keeps the pointer and reads the count through it at each check, so the count must outlive its
// use here. Call it after declare, which drops the binding.
void KeyFile::bind_record_count(const std::uint32_t* record_count) {
  record_count_ = record_count;
}

void KeyFile::declare(const KeyLayout& layout, const std::string& key_file_name) {
  layout_ = layout;
  name_ = key_file_name;
  data_name_.clear();
  record_count_ = nullptr;
  es_ = layout_.entry_size();
  m_ = layout_.max_entries();
  header_ = KeyHeader::fresh(layout_);
  stored_.assign(layout_.key_length, 0);
  position_ = KeyPosition{};
  position_.value.assign(layout_.key_length, 0);
  hint_ = 0;
}

void KeyFile::note_damage() const {
  // The next start rebuilds the keys of this data file.
  if (WriteLog* log = file_.log(); log != nullptr && !data_name_.empty()) log->require_rebuild();
}

[[noreturn]] void KeyFile::fail(const char* own_text, int code) const {
  note_damage();
  file_halt(is_open() ? name_ : std::string(own_text), code);
}

// With a record count bound, a leaf must name a record from 1 to that count; otherwise the caller
// would go on to read a record that cannot exist. Without a binding the number passes unchecked.
std::uint32_t KeyFile::leaf_record(const Node& leaf, int index) const {
  const std::uint32_t record = leaf.number(index, es_);
  if (record_count_ != nullptr && (record == 0 || record > *record_count_)) {
    fail("ERROR IN GETNODE", kInvalidKeyFile);
  }
  return record;
}

[[noreturn]] void KeyFile::dos_fail(int dos_error) const {
  halt_dos(name_, dos_error);
}

int KeyFile::open(host::Access access, host::Share share) {
  if (is_open()) close();
  hint_ = 0;
  slots_.clear();
  shared_ = share != host::Share::kDenyWrite;
  position_ = KeyPosition{};
  position_.value.assign(layout_.key_length, 0);
  int rc = file_.open(name_, access, share);
  if (rc != 0) {
    if (is_index()) return 0;  // a missing or unreadable index is not reported
    return rc == kFileNotFound ? kKeyFileMustBeRebuilt : rc;
  }
  std::uint8_t bytes[kKeyHeaderSize];
  std::size_t got = 0;
  rc = file_.read_at(0, bytes, kKeyHeaderSize, got);
  if (rc != 0) {
    file_.close();
    return rc;
  }
  if (got < kKeyHeaderSize) {
    file_.close();
    return kInvalidKeyFile;
  }
  KeyHeader h = KeyHeader::decode(bytes);
  if (h.entry_size != layout_.entry_size()) {
    file_.close();
    return kFileMismatch;
  }
  if (((h.flags ^ layout_.flags) & (kKeyDuplicates | kKeyNoCase | kKeyBlanks)) != 0) {
    file_.close();
    file_halt(name_, kInvalidKeyDeclaration);
  }
  Node root;
  if (!header_sound(h, root)) {
    file_.close();
    if (is_index()) return kInvalidKeyFile;
    note_damage();
    file_halt(name_, kInvalidKeyFile);
  }
  header_ = h;
  root_ = root;
  // Without a view (a shared open, or no mapping to be had) every node is read with a call.
  if (!shared_) view_.map(file_.host());
  // The open-files list shows a key file opened for this program alone (1) or shared (4).
  const int mode = share == host::Share::kDenyWrite ? 1 : 4;
  register_open_file(file_.fd(), is_index() ? OpenFileKind::kIndex : OpenFileKind::kKey, mode,
                     false, file_.read_only(), name_);
  return 0;
}

bool KeyFile::header_sound(const KeyHeader& h, Node& root) {
  // The header's numbers must agree with each other and with the file's size before any
  // node is read through them.
  std::uint64_t size = 0;
  bool sound = file_.size(size) == 0;
  sound = sound && h.nodes >= 1 && h.root >= 1 && h.root <= h.nodes && h.last_leaf >= 1 &&
          h.last_leaf <= h.nodes && h.depth >= 1 && h.depth <= h.nodes && h.depth <= 64 &&
          h.max_entries == m_ && size >= (static_cast<std::uint64_t>(h.nodes) + 1) * kKeyBlockSize;
  if (!sound) return false;
  std::size_t got = 0;
  const int rc = file_.read_at(static_cast<std::uint64_t>(h.root) * kKeyBlockSize,
                               root.bytes.data(), kKeyBlockSize, got);
  return rc == 0 && got == kKeyBlockSize && root.count() <= m_ && root.next() <= h.nodes &&
         root.previous() <= h.nodes && root.parent() <= h.nodes;
}

void KeyFile::reload() {
  if (!is_open()) return;
  std::uint8_t bytes[kKeyHeaderSize];
  std::size_t got = 0;
  if (int rc = file_.read_at(0, bytes, kKeyHeaderSize, got); rc != 0) dos_fail(rc);
  if (got < kKeyHeaderSize) fail("ERROR IN GETNODE", kInvalidKeyFile);
  const KeyHeader h = KeyHeader::decode(bytes);
  Node root;
  if (h.entry_size != layout_.entry_size() || !header_sound(h, root)) {
    fail("ERROR IN GETNODE", kInvalidKeyFile);
  }
  header_ = h;
  root_ = root;
  slots_.clear();
  hint_ = 0;
  position_.stale = true;
}

// Leaves the key closed; open() must follow. The second block is node 1, all zero, which reads as
// an empty leaf.
int KeyFile::create() {
  if (is_open()) close();
  host::File f;
  int rc = f.create(name_);
  if (rc != 0) return rc;
  std::uint8_t blocks[2 * kKeyBlockSize] = {};
  KeyHeader::fresh(layout_).encode(blocks);
  rc = f.write_at(0, blocks, sizeof blocks);
  // The contents are synced first and the directory after them, so that the new name does not
  // become durable ahead of its blocks. The first error is the one returned.
  if (rc == 0) rc = f.sync();
  f.close();
  if (rc == 0) rc = host::sync_directory_of(name_);
  return rc;
}

void KeyFile::close() {
  if (!is_open()) return;
  if (!file_.read_only()) {
    flush_cache();
    if (!write_through_) write_key_header();
  }
  slots_.clear();
  view_.unmap();
  unregister_open_file(file_.fd());
  file_.close();
  hint_ = 0;
}

std::vector<std::uint8_t> KeyFile::key_value(const std::uint8_t* record) const {
  // The qualifier is needed: the plain name would find this method and not the free function.
  return files::key_value(layout_, record);
}

bool KeyFile::is_blank_key(const std::uint8_t* value) const {
  return files::is_blank_key(layout_, value);
}

// --- nodes -------------------------------------------------------------------------------

void KeyFile::read_block(std::uint32_t number, Node& node) {
  const std::uint64_t offset = static_cast<std::uint64_t>(number) * kKeyBlockSize;
  // The file's own bytes from the view where it holds them, and what the log holds of them
  // on top: a node that a change (or a batch of them) wrote is read without a system call.
  const std::uint8_t* bytes = view_.at(offset, kKeyBlockSize);
  // A node the view does not reach yet (the file grew past its room): mapped anew.
  if (bytes == nullptr && view_.mapped() && !file_.has_staged(offset, kKeyBlockSize) &&
      view_.map(file_.host()) == 0) {
    bytes = view_.at(offset, kKeyBlockSize);
  }
  if (bytes != nullptr) {
    std::memcpy(node.bytes.data(), bytes, kKeyBlockSize);
    std::size_t got = kKeyBlockSize;
    file_.lay_staged_over(offset, node.bytes.data(), kKeyBlockSize, got);
    return;
  }
  std::size_t got = 0;
  int rc = file_.read_at(static_cast<std::uint64_t>(number) * kKeyBlockSize, node.bytes.data(),
                         kKeyBlockSize, got);
  if (rc != 0) dos_fail(rc);
  if (got != kKeyBlockSize) fail("ERROR IN GETNODE", kInvalidKeyFile);
}

void KeyFile::write_block(std::uint32_t number, const Node& node) {
  int rc = file_.write_at(static_cast<std::uint64_t>(number) * kKeyBlockSize, node.bytes.data(),
                          kKeyBlockSize);
  if (rc != 0) dos_fail(rc);
  // A write staged in the log is not in the file yet: the view must not reach it.
  const std::uint64_t offset = static_cast<std::uint64_t>(number) * kKeyBlockSize;
  if (!file_.has_staged(offset, kKeyBlockSize)) view_.grew_to(offset + kKeyBlockSize);
}

const std::uint8_t* KeyFile::viewed(std::uint64_t offset) const {
  if (file_.has_staged(offset, kKeyBlockSize)) return nullptr;
  return view_.at(offset, kKeyBlockSize);
}

void KeyFile::check_node(const Node& node, const char* own_text) const {
  // Link 0 means no neighbour or no parent and passes. The count is bounded because entries beyond
  // the capacity would lie outside the block.
  if (node.count() > m_ || node.next() > header_.nodes || node.previous() > header_.nodes ||
      node.parent() > header_.nodes) {
    fail(own_text, kInvalidKeyFile);
  }
}

Node KeyFile::get_node(std::uint32_t number) {
  Node copy;
  const Node& node = peek_node(number, copy);
  if (&node != &copy) copy = node;
  return copy;
}

const Node& KeyFile::peek_node(std::uint32_t number, Node& scratch) {
  if (!is_open() || number == 0 || number > header_.nodes) {
    fail("ERROR IN GETNODE", kInvalidKeyFile);
  }
  if (number == header_.root) return root_;
  if (!slots_.empty()) {
    auto it = slots_.find(number);
    if (it != slots_.end()) return it->second.node;
  }
  const std::uint8_t* bytes = viewed(static_cast<std::uint64_t>(number) * kKeyBlockSize);
  if (bytes == nullptr) {
    read_block(number, scratch);
    check_node(scratch, "ERROR IN GETNODE");
    return scratch;
  }
  // A node is its 512 bytes and nothing else, so the view's bytes are read as one.
  static_assert(sizeof(Node) == kKeyBlockSize && alignof(Node) == 1);
  const Node& node = *reinterpret_cast<const Node*>(bytes);
  check_node(node, "ERROR IN GETNODE");
  return node;
}

void KeyFile::put_node(std::uint32_t number, const Node& node) {
  if (!is_open() || number == 0 || number > header_.nodes) {
    fail("ERROR IN PUTNODE", kInvalidKeyFile);
  }
  if (number == header_.root) root_ = node;
  if (position_.leaf == number) position_.stale = true;
  if (hint_ == number && node.count() == 0) hint_ = 0;
  auto it = slots_.find(number);
  if (it != slots_.end()) {
    it->second.node = node;
    it->second.dirty = true;
    if (!write_through_) return;
    it->second.dirty = false;
  }
  write_block(number, node);
}

void KeyFile::write_key_header() {
  if (!is_open()) fail("ERROR IN PUTNODE", kInvalidKeyFile);
  std::uint8_t bytes[kKeyHeaderSize];
  header_.encode(bytes);
  int rc = file_.write_at(0, bytes, kKeyHeaderSize);
  if (rc != 0) dos_fail(rc);
}

void KeyFile::flush_cache() {
  for (auto& [number, slot] : slots_) {
    if (slot.dirty) {
      write_block(number, slot.node);
      slot.dirty = false;
    }
  }
}

// --- search ------------------------------------------------------------------------------

int KeyFile::compare_entry(const Node& node, int i, const std::uint8_t* value,
                           const std::uint32_t* record) const {
  // Values are compared as bytes, then record numbers. Without a record, equal values count as a
  // match whatever their record, so a search stops at the first of them.
  int c = std::memcmp(node.value(i, es_), value, layout_.key_length);
  if (c != 0 || record == nullptr) return c;
  std::uint32_t n = node.number(i, es_);
  return n < *record ? -1 : (n > *record ? 1 : 0);
}

// Follows the last entry of each level down to a leaf. The levels count from the leaves, which are
// 1, so a child that is itself a leaf is read directly.
std::uint32_t KeyFile::greatest_record(std::uint32_t child, int levels) {
  std::uint32_t number = child;
  for (int level = levels; level > 1; --level) {
    Node node = get_node(number);
    if (node.count() == 0) fail("ERROR IN GETNODE", kInvalidKeyFile);
    number = node.number(node.count() - 1, es_);
  }
  Node leaf = get_node(number);
  if (leaf.count() == 0) fail("ERROR IN GETNODE", kInvalidKeyFile);
  return leaf.number(leaf.count() - 1, es_);
}

int KeyFile::first_not_below(const Node& node, const std::uint8_t* value,
                             const std::uint32_t* record) const {
  int lo = 0, hi = node.count();
  while (lo < hi) {
    const int mid = lo + (hi - lo) / 2;
    if (compare_entry(node, mid, value, record) < 0) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return lo;
}

std::uint32_t KeyFile::descend(const std::uint8_t* value, const std::uint32_t* record,
                               bool& beyond) {
  beyond = false;
  std::uint32_t number = header_.root;
  Node scratch;
  const Node* node = &root_;
  std::uint8_t above[kKeyBlockSize];  // the value of the entry followed down
  std::uint32_t steps = 0;
  for (int level = header_.depth; level > 1; --level) {
    int i = 0;
    for (;;) {
      i = first_not_below(*node, value, nullptr);
      if (i < node->count()) break;
      if (node->next() == 0) {
        beyond = true;
        return number;
      }
      number = node->next();
      node = &peek_node(number, scratch);
      if (++steps > header_.nodes) fail("ERROR IN GETNODE", kInvalidKeyFile);
    }
    // Upper entries carry only the greatest value of their child. When several children end
    // in the value sought, the one holding (value, record) is the first whose greatest
    // entry's record number is not below it: found by a binary search that looks at each
    // probed child's greatest entry, so a long run of equal values costs O(log) reads
    // instead of a walk along its leaves.
    if (record != nullptr && std::memcmp(node->value(i, es_), value, layout_.key_length) == 0) {
      // The probes read other nodes: this one is held in a copy of its own meanwhile.
      const Node here = *node;
      int end = i;
      while (end < here.count() &&
             std::memcmp(here.value(end, es_), value, layout_.key_length) == 0) {
        ++end;
      }
      int lo = i, hi = end;  // the answer lies in [lo, hi]; hi = end: after the equal run
      while (lo < hi) {
        const int mid = lo + (hi - lo) / 2;
        if (greatest_record(here.number(mid, es_), level - 1) >= *record) {
          hi = mid;
        } else {
          lo = mid + 1;
        }
      }
      // After the whole run the place is in the next child (or, at the end of this node,
      // at the end of the run's last child, from where the leaf walk moves on).
      i = lo < here.count() ? lo : here.count() - 1;
      scratch = here;
      node = &scratch;
    }
    std::memcpy(above, node->value(i, es_), layout_.key_length);
    number = node->number(i, es_);
    node = &peek_node(number, scratch);
    // The child must end in the value its entry above carries: anything else is a tree
    // whose levels no longer agree.
    if (node->count() == 0 ||
        std::memcmp(node->value(node->count() - 1, es_), above, layout_.key_length) != 0) {
      fail("ERROR IN GETNODE", kInvalidKeyFile);
    }
  }
  return number;
}

Located KeyFile::locate_entry(const std::uint8_t* value, std::optional<std::uint32_t> record) {
  Located out;
  const std::uint32_t rec = record.value_or(0);
  const std::uint32_t* with = record ? &rec : nullptr;
  bool beyond = false;
  std::uint32_t number = descend(value, with, beyond);
  if (beyond) {
    out.leaf = header_.last_leaf;
    out.index = get_node(out.leaf).count();
    hint_ = out.leaf;
    return out;
  }
  Node scratch;
  const Node* node = &peek_node(number, scratch);
  std::uint32_t steps = 0;
  for (;;) {
    const int count = node->count();
    const int i = first_not_below(*node, value, with);
    if (i < count) {
      const int c = compare_entry(*node, i, value, with);
      out.result = c == 0 ? Located::kExact : Located::kGreater;
      out.record = leaf_record(*node, i);
      out.leaf = number;
      out.index = i;
      hint_ = number;
      // Landing on a leaf's first entry straight from the descent: the leaf before must end
      // below the value, or an upper entry sent the search past its place.
      if (i == 0 && steps == 0 && node->previous() != 0) {
        const Node& before = peek_node(node->previous(), scratch);
        if (before.count() > 0 && compare_entry(before, before.count() - 1, value, with) >= 0) {
          fail("ERROR IN GETNODE", kInvalidKeyFile);
        }
      }
      return out;
    }
    if (node->next() == 0) {
      out.leaf = number;
      out.index = count;
      hint_ = number;
      return out;
    }
    number = node->next();
    node = &peek_node(number, scratch);
    if (++steps > header_.nodes) fail("ERROR IN GETNODE", kInvalidKeyFile);
  }
}

int KeyFile::locate_entry(const std::uint8_t* value, std::optional<std::uint32_t> record,
                          KeyPosition& at) {
  Located found = locate_entry(value, record);
  Node scratch;
  put_position_on(at, found.leaf, peek_node(found.leaf, scratch), found.index);
  return found.result;
}

bool KeyFile::find_exact(const std::uint8_t* value) {
  return locate_entry(value, std::nullopt).result == Located::kExact;
}

// --- positions and steps -----------------------------------------------------------------

void KeyFile::put_position_on(KeyPosition& at, std::uint32_t leaf, const Node& node, int index) {
  // Stores a copy of the leaf, so that steps within it need no further read. An index outside the
  // leaf changes neither record nor value.
  at.leaf = leaf;
  at.index = index;
  at.copy = node;
  at.stale = false;
  if (index >= 0 && index < node.count()) {
    at.record = leaf_record(node, index);
    at.value.assign(node.value(index, es_), node.value(index, es_) + layout_.key_length);
  }
}

// Takes the first entry of each upper node. An upper node without entries cannot lead anywhere and
// is damage.
std::uint32_t KeyFile::first_leaf() {
  std::uint32_t number = header_.root;
  Node node = root_;
  for (int level = header_.depth; level > 1; --level) {
    if (node.count() == 0) fail("ERROR IN GETNODE", kInvalidKeyFile);
    number = node.number(0, es_);
    node = get_node(number);
  }
  return number;
}

// Finds the n-th entry in key order, counting from 1, by subtracting whole leaves. With leaves of
// 10 entries and n = 13, 3 remain after the first leaf, which is index 2 of the second. Returns 0
// when n is 0 or beyond the last entry.
std::uint32_t KeyFile::first_entry(std::uint32_t n, KeyPosition* at) {
  if (n == 0) return 0;
  std::uint32_t number = first_leaf();
  std::uint32_t remaining = n;
  for (std::uint32_t steps = 0; number != 0; ++steps) {
    if (steps > header_.nodes) fail("ERROR IN GETNODE", kInvalidKeyFile);
    Node node = get_node(number);
    const auto count = static_cast<std::uint32_t>(node.count());
    if (remaining <= count) {
      const int index = static_cast<int>(remaining - 1);
      if (at != nullptr) put_position_on(*at, number, node, index);
      return leaf_record(node, index);
    }
    remaining -= count;
    number = node.next();
  }
  return 0;
}

std::uint32_t KeyFile::last_entry(KeyPosition* at) {
  Node node = get_node(header_.last_leaf);
  std::uint32_t number = header_.last_leaf;
  // The last leaf is never empty unless the key is; a damaged header is walked past.
  for (std::uint32_t steps = 0; node.count() == 0; ++steps) {
    if (node.previous() == 0) return 0;
    if (steps > header_.nodes) fail("ERROR IN GETNODE", kInvalidKeyFile);
    number = node.previous();
    node = get_node(number);
  }
  // The position is filled only when the caller passed one; either way the record number is
  // checked against the bound count.
  if (at != nullptr) put_position_on(*at, number, node, node.count() - 1);
  return leaf_record(node, node.count() - 1);
}

// Returns the record count plus 1 when no entry follows or the position was never set; the
// position is then left as it was.
std::uint32_t KeyFile::next_entry(KeyPosition& at, std::uint32_t record_count) {
  if (at.leaf == 0) return record_count + 1;
  Node node = at.stale ? get_node(at.leaf) : at.copy;
  std::uint32_t number = at.leaf;
  int i = at.index + 1;
  // The entry stepped from: the next leaf's first entry must lie above it, so a chain that
  // loops back (damage) halts instead of cycling for ever.
  Node from = node;
  // Clamped because the index may stand one past the end; on an empty leaf it becomes -1, which
  // skips the comparison below.
  int from_index = std::min(at.index, node.count() - 1);
  for (std::uint32_t steps = 0; i >= node.count(); ++steps) {
    if (node.next() == 0) return record_count + 1;
    if (steps > header_.nodes) fail("ERROR IN GETNODE", kInvalidKeyFile);
    // Empty leaves are passed over, while the entry compared against stays that of the last leaf
    // that had one.
    if (node.count() > 0) {
      from = node;
      from_index = node.count() - 1;
    }
    number = node.next();
    node = get_node(number);
    i = 0;
    if (node.count() > 0 && from_index >= 0) {
      const std::uint32_t record = from.number(from_index, es_);
      if (compare_entry(node, 0, from.value(from_index, es_), &record) <= 0) {
        fail("ERROR IN GETNODE", kInvalidKeyFile);
      }
    }
  }
  put_position_on(at, number, node, i);
  return at.record;
}

// The mirror of next_entry, with 0 for no earlier entry.
std::uint32_t KeyFile::previous_entry(KeyPosition& at) {
  if (at.leaf == 0) return 0;
  Node node = at.stale ? get_node(at.leaf) : at.copy;
  std::uint32_t number = at.leaf;
  // An index one past the end steps back to the last entry: in a leaf of 8 entries, index 8 gives
  // 7.
  int i = std::min(at.index, node.count()) - 1;
  Node from = node;
  int from_index = node.count() > 0 ? std::max(0, std::min(at.index, node.count() - 1)) : -1;
  for (std::uint32_t steps = 0; i < 0; ++steps) {
    if (node.previous() == 0) return 0;
    if (steps > header_.nodes) fail("ERROR IN GETNODE", kInvalidKeyFile);
    if (node.count() > 0) {
      from = node;
      from_index = 0;
    }
    number = node.previous();
    node = get_node(number);
    i = node.count() - 1;
    if (i >= 0 && from_index >= 0) {
      const std::uint32_t record = from.number(from_index, es_);
      // Going left, the last entry of the leaf reached must lie below the entry stepped from,
      // which stops a looping chain.
      if (compare_entry(node, i, from.value(from_index, es_), &record) >= 0) {
        fail("ERROR IN GETNODE", kInvalidKeyFile);
      }
    }
  }
  put_position_on(at, number, node, i);
  return at.record;
}

// Entries are ordered by value, so a record number can only be found by reading the leaves from
// the first. The place counts from 1, and 0 means that the record is not in the key.
std::uint32_t KeyFile::ordinal_of(std::uint32_t record) {
  if (header_.entries == 0) return 0;
  std::uint32_t number = first_leaf();
  std::uint32_t before = 0;
  for (std::uint32_t steps = 0; number != 0; ++steps) {
    if (steps > header_.nodes) fail("ERROR IN GETNODE", kInvalidKeyFile);
    Node node = get_node(number);
    for (int i = 0; i < node.count(); ++i) {
      if (node.number(i, es_) == record) return before + static_cast<std::uint32_t>(i) + 1;
    }
    before += static_cast<std::uint32_t>(node.count());
    number = node.next();
  }
  return 0;
}

// --- insertion ---------------------------------------------------------------------------

void KeyFile::set_parent_of(std::uint32_t child, std::uint32_t parent) {
  Node node = get_node(child);
  // Leaves the block unwritten when the link is already right.
  if (node.parent() == parent) return;
  node.set_parent(parent);
  put_node(child, node);
}

int KeyFile::index_in_parent(std::uint32_t child, const Node& parent_node) const {
  // Children are matched by number and not by value, since neighbouring entries may carry equal
  // values. A parent that does not name its child is damage.
  for (int i = 0; i < parent_node.count(); ++i) {
    if (parent_node.number(i, es_) == child) return i;
  }
  fail(kAddKeyText, kInvalidKeyFile);
}

// Call it after the node's last entry changed. It copies the new greatest value into the entry
// above and climbs on only while that entry is the last of its node; otherwise the greatest value
// of the parent has not changed.
void KeyFile::update_greatest(std::uint32_t number, Node node) {
  for (int steps = 0;; ++steps) {
    const std::uint32_t parent = node.parent();
    if (parent == 0 || node.count() == 0) return;
    if (steps > header_.depth) fail(kAddKeyText, kInvalidKeyFile);
    Node up = get_node(parent);
    const int j = index_in_parent(number, up);
    const std::uint8_t* greatest = node.value(node.count() - 1, es_);
    if (std::memcmp(up.value(j, es_), greatest, layout_.key_length) == 0) return;
    std::memcpy(up.value(j, es_), greatest, layout_.key_length);
    put_node(parent, up);
    if (j != up.count() - 1) return;
    number = parent;
    node = up;
  }
}

// The callers have already linked the two nodes to each other. Both get the new root as parent and
// are named in it by their greatest values.
void KeyFile::new_root(std::uint32_t left, Node left_node, std::uint32_t right, Node right_node) {
  const std::uint32_t root = ++header_.nodes;
  Node top;
  top.set_count(2);
  top.set_number(0, es_, left);
  std::memcpy(top.value(0, es_), left_node.value(left_node.count() - 1, es_), layout_.key_length);
  top.set_number(1, es_, right);
  std::memcpy(top.value(1, es_), right_node.value(right_node.count() - 1, es_), layout_.key_length);
  left_node.set_parent(root);
  right_node.set_parent(root);
  // Set before the writes, so that put_node takes the new top as the root copy and no longer the
  // old root.
  header_.root = root;
  put_node(left, left_node);
  put_node(right, right_node);
  put_node(root, top);
  header_.depth = static_cast<std::uint8_t>(header_.depth + 1);
}

KeyFile::Place KeyFile::find_place(const std::uint8_t* value, std::uint32_t record) {
  // The hint (the leaf of the last search) is used when the new entry falls within it: its
  // first entry is smaller, and its last is not smaller or it is the last leaf. The place
  // found is then the same as from the root.
  if (hint_ != 0 && hint_ != header_.root && hint_ <= header_.nodes) {
    Node node = get_node(hint_);
    const int count = node.count();
    if (count > 0 && compare_entry(node, 0, value, &record) < 0 &&
        (node.next() == 0 || compare_entry(node, count - 1, value, &record) >= 0)) {
      // Entry 0 has already compared smaller, so the search starts at 1. It reaches the count only
      // in the last leaf, which makes the place an append.
      int i = 1;
      while (i < count && compare_entry(node, i, value, &record) < 0) ++i;
      return Place{hint_, i, i == count};
    }
  }
  bool beyond = false;
  std::uint32_t number = descend(value, &record, beyond);
  if (beyond) {
    // A value above the whole tree goes behind the last entry of the last leaf.
    return Place{header_.last_leaf, get_node(header_.last_leaf).count(), true};
  }
  Node node = get_node(number);
  for (std::uint32_t steps = 0;; ++steps) {
    const int count = node.count();
    for (int i = 0; i < count; ++i) {
      if (compare_entry(node, i, value, &record) >= 0) return Place{number, i, false};
    }
    if (node.next() == 0) return Place{number, count, true};
    if (steps > header_.nodes) fail(kAddKeyText, kInvalidKeyFile);
    number = node.next();
    node = get_node(number);
  }
}

// Adds an entry at the right end of a level, starting with the leaves as level 1. A full node
// stays full and is not halved, so values arriving in ascending order leave packed nodes behind
// them.
void KeyFile::append_at_level(std::uint32_t number, Node node, const std::uint8_t* entry,
                              int level) {
  std::vector<std::uint8_t> carried(entry, entry + es_);
  for (;;) {
    // Above the leaves the first four bytes of an entry are a child's node number, and that
    // child's parent link must follow the entry.
    const std::uint32_t child = level > 1 ? get32(carried.data()) : 0;
    if (node.count() < m_) {
      std::memcpy(node.entry(node.count(), es_), carried.data(), static_cast<std::size_t>(es_));
      node.set_count(node.count() + 1);
      put_node(number, node);
      if (child != 0) set_parent_of(child, number);
      // The appended entry is the node's greatest, so the entries above have to be raised.
      update_greatest(number, node);
      return;
    }
    // The last node of the level is full: a new node after it takes the entry alone.
    const std::uint32_t added = ++header_.nodes;
    // The node count was raised first, because put_node and get_node refuse numbers above it.
    Node fresh;
    fresh.set_count(1);
    std::memcpy(fresh.entry(0, es_), carried.data(), static_cast<std::size_t>(es_));
    fresh.set_previous(number);
    fresh.set_parent(node.parent());
    node.set_next(added);
    if (level == 1) header_.last_leaf = added;
    if (child != 0) set_parent_of(child, added);
    const std::uint32_t parent = node.parent();
    if (parent == 0) {
      new_root(number, node, added, fresh);
      return;
    }
    // The new node holds a single entry, so its greatest value is the one already carried; for the
    // level above only the number in front is replaced.
    put_node(number, node);
    put_node(added, fresh);
    // One level up, the new node's entry goes at the end in the same way.
    put32(carried.data(), added);
    if (++level > header_.depth) fail(kAddKeyText, kInvalidKeyFile);
    node = get_node(parent);
    number = parent;
  }
}

// Inserts before an existing entry, so the node's greatest value stays the same and the entry
// above it remains right. A full node first tries to pass its smallest entry to the left and is
// split only when that fails; a split puts one more entry into the level above, where the same
// steps apply.
void KeyFile::insert_into(std::uint32_t number, Node node, int index, const std::uint8_t* entry,
                          int level) {
  std::vector<std::uint8_t> carried(entry, entry + es_);
  for (;;) {
    const std::uint8_t* e = carried.data();
    const int count = node.count();
    if (count < m_) {
      std::memmove(node.entry(index + 1, es_), node.entry(index, es_),
                   static_cast<std::size_t>(count - index) * es_);
      std::memcpy(node.entry(index, es_), e, static_cast<std::size_t>(es_));
      node.set_count(count + 1);
      put_node(number, node);
      if (level > 1) set_parent_of(get32(e), number);
      return;
    }
    // Full: rotate one entry into the previous node when it has room.
    const std::uint32_t previous = node.previous();
    Node left;
    if (previous != 0) {
      left = get_node(previous);
      if (left.count() < m_) {
        std::uint8_t moved[kKeyBlockSize];
        // The new entry is smaller than all others here, so it goes to the end of the left node
        // itself and this node stays untouched.
        if (index == 0) {
          std::memcpy(moved, e, static_cast<std::size_t>(es_));
        } else {
          // Example: 25 goes at index 2 of a full node 10, 20, 30. The 10 moves to the left node,
          // 20 slides down and 25 takes index 1, giving 20, 25, 30.
          std::memcpy(moved, node.entry(0, es_), static_cast<std::size_t>(es_));
          std::memmove(node.entry(0, es_), node.entry(1, es_),
                       static_cast<std::size_t>(index - 1) * es_);
          std::memcpy(node.entry(index - 1, es_), e, static_cast<std::size_t>(es_));
          put_node(number, node);
          if (level > 1) set_parent_of(get32(e), number);
        }
        std::memcpy(left.entry(left.count(), es_), moved, static_cast<std::size_t>(es_));
        left.set_count(left.count() + 1);
        put_node(previous, left);
        if (level > 1) set_parent_of(get32(moved), previous);
        // The moved entry is now the left node's greatest, so the entry above that node must be
        // raised.
        update_greatest(previous, left);
        return;
      }
    }
    // Split: a new node becomes the left neighbour of the full one.
    const std::uint32_t added = ++header_.nodes;
    // The full node keeps its number and its greatest entry, so the entry already above it still
    // fits; the level above only needs one for the new node.
    Node fresh;
    fresh.set_previous(previous);
    fresh.set_next(number);
    fresh.set_parent(node.parent());
    if (previous != 0) {
      left.set_next(added);
      put_node(previous, left);
    }
    node.set_previous(added);
    std::uint32_t moved_child = 0;
    if (level == 1) {
      // With a capacity of 10 there are 11 entries to share and half is 5. An index of 3 gives 6
      // to the left and 5 to the right; an index of 8 gives 5 and 6. The new entry falls into the
      // left part when its index is at most half.
      const int half = m_ / 2;
      std::vector<std::uint8_t> all(static_cast<std::size_t>(m_ + 1) * es_);
      std::memcpy(all.data(), node.entry(0, es_), static_cast<std::size_t>(index) * es_);
      std::memcpy(all.data() + static_cast<std::size_t>(index) * es_, e,
                  static_cast<std::size_t>(es_));
      std::memcpy(all.data() + static_cast<std::size_t>(index + 1) * es_, node.entry(index, es_),
                  static_cast<std::size_t>(m_ - index) * es_);
      const int left_count = index <= half ? half + 1 : half;
      std::memcpy(fresh.entry(0, es_), all.data(), static_cast<std::size_t>(left_count) * es_);
      fresh.set_count(left_count);
      const int right_count = m_ + 1 - left_count;
      // Cleared first, because the right part is shorter than before and the bytes behind the
      // entries must be zero.
      std::memset(node.entry(0, es_), 0, static_cast<std::size_t>(m_) * es_);
      std::memcpy(node.entry(0, es_), all.data() + static_cast<std::size_t>(left_count) * es_,
                  static_cast<std::size_t>(right_count) * es_);
      node.set_count(right_count);
    } else if (index == 0) {
      // Upper nodes are not halved: the new node gets just the smallest entry, which at index 0 is
      // the new one.
      std::memcpy(fresh.entry(0, es_), e, static_cast<std::size_t>(es_));
      fresh.set_count(1);
      moved_child = get32(e);
    } else {
      std::memcpy(fresh.entry(0, es_), node.entry(0, es_), static_cast<std::size_t>(es_));
      fresh.set_count(1);
      moved_child = node.number(0, es_);
      std::memmove(node.entry(0, es_), node.entry(1, es_),
                   static_cast<std::size_t>(index - 1) * es_);
      std::memcpy(node.entry(index - 1, es_), e, static_cast<std::size_t>(es_));
    }
    const std::uint32_t parent = node.parent();
    if (parent == 0) {
      if (level > 1) {
        // Children that changed nodes get their new parent now. At index 0 the new entry is the
        // moved child itself, so there is no second child to set.
        set_parent_of(moved_child, added);
        if (index != 0) set_parent_of(get32(e), number);
      }
      new_root(added, fresh, number, node);
      return;
    }
    put_node(added, fresh);
    put_node(number, node);
    if (level > 1) {
      set_parent_of(moved_child, added);
      if (index != 0) set_parent_of(get32(e), number);
    }
    // The new node's entry goes into the parent just before the full node's entry.
    Node up = get_node(parent);
    // Searched by number, as the place in the parent is not known from below. The new entry goes
    // in at this index and pushes the full node's entry up by one.
    const int j = index_in_parent(number, up);
    carried.assign(static_cast<std::size_t>(es_), 0);
    put32(carried.data(), added);
    // An upper entry is the child's number in four bytes, then the child's greatest value.
    std::memcpy(carried.data() + 4, fresh.value(fresh.count() - 1, es_), layout_.key_length);
    if (++level > header_.depth) fail(kAddKeyText, kInvalidKeyFile);
    number = parent;
    node = up;
    index = j;
  }
}

void KeyFile::insert_entry(std::uint32_t record, const std::uint8_t* record_buffer) {
  std::vector<std::uint8_t> value = key_value(record_buffer);
  insert_value(record, value.data());
}

void KeyFile::insert_value(std::uint32_t record, const std::uint8_t* value) {
  // Values the key does not take are left out silently; delete_entry applies the same test, so
  // such a record is not missed there.
  if (!belongs_to_key(layout_, value)) return;
  if (!is_open()) fail(kAddKeyText, kInvalidKeyFile);
  Place place = find_place(value, record);
  Node leaf = get_node(place.leaf);
  // Decided from the place before insertion, since rotating or splitting may move the entry to
  // another leaf.
  const bool first = leaf.previous() == 0 && place.index == 0;
  std::vector<std::uint8_t> entry(static_cast<std::size_t>(es_));
  put32(entry.data(), record);
  std::memcpy(entry.data() + 4, value, layout_.key_length);
  ++header_.entries;
  if (place.append) {
    // An append behind a leaf that has a successor would break the order of the chain.
    if (leaf.next() != 0) fail(kAddKeyText, kInvalidKeyFile);
    header_.last_record = record;
    append_at_level(place.leaf, leaf, entry.data(), 1);
  } else {
    insert_into(place.leaf, leaf, place.index, entry.data(), 1);
  }
  if (first) header_.first_record = record;
  // The leaf keeps its number through a rotation or split. If the next entry does not fall within
  // it, find_place goes back to the root.
  hint_ = place.leaf;
  // Comes last, when node count, root, depth and totals have their final values.
  write_key_header();
}

// --- deletion ----------------------------------------------------------------------------

void KeyFile::remove_from(std::uint32_t number, Node node, int index) {
  // Each round removes one entry from one node. When that empties the node, the next round removes
  // the entry naming it from its parent, so the loop climbs one level at a time.
  for (int steps = 0;; ++steps) {
    if (steps > header_.depth) fail("UNABLE TO DELETE KEY", kInvalidKeyFile);
    const int count = node.count();
    if (number == header_.root && header_.depth > 1 && count <= 2) {
      if (count == 2) {
        // The root is not edited: it leaves the tree and its other child becomes the root,
        // again while the new root is an upper node with a single entry.
        std::uint32_t next_root = node.number(1 - index, es_);
        Node zero;
        put_node(number, zero);
        // Example: the root names A and B, and A has emptied. B becomes the root; if B is an upper
        // node naming only C, B is zeroed and C follows. Each round lowers the depth by one.
        for (;;) {
          Node top = get_node(next_root);
          top.set_next(0);
          top.set_previous(0);
          top.set_parent(0);
          header_.root = next_root;
          header_.depth = static_cast<std::uint8_t>(header_.depth - 1);
          put_node(next_root, top);
          if (header_.depth <= 1 || top.count() != 1) return;
          const std::uint32_t only = top.number(0, es_);
          put_node(next_root, zero);
          next_root = only;
        }
      }
      // A root with a single child whose subtree emptied (not made by these rules): the key
      // is empty now.
      Node zero;
      put_node(number, zero);
      header_.depth = 1;
      header_.last_leaf = number;
      return;
    }
    if (count == 1 && number != header_.root) {
      // The node empties: unlink it from its level, zero it, and remove its entry above.
      if (node.previous() != 0) {
        Node left = get_node(node.previous());
        left.set_next(node.next());
        put_node(node.previous(), left);
      }
      if (node.next() != 0) {
        Node right = get_node(node.next());
        right.set_previous(node.previous());
        put_node(node.next(), right);
      }
      // Taken from the local copy, which still has the links after the block is zeroed.
      const std::uint32_t parent = node.parent();
      Node zero;
      put_node(number, zero);
      if (parent == 0) fail("UNABLE TO DELETE KEY", kInvalidKeyFile);
      Node up = get_node(parent);
      index = index_in_parent(number, up);
      number = parent;
      node = up;
      continue;
    }
    std::memmove(node.entry(index, es_), node.entry(index + 1, es_),
                 static_cast<std::size_t>(count - index - 1) * es_);
    // The freed place at the end is zeroed, since the bytes behind the entries must be zero.
    std::memset(node.entry(count - 1, es_), 0, static_cast<std::size_t>(es_));
    node.set_count(count - 1);
    put_node(number, node);
    // Removing the last entry lowers the node's greatest value, and the entries above must follow.
    if (index == count - 1) update_greatest(number, node);
    return;
  }
}

void KeyFile::delete_entry(std::uint32_t record, const std::uint8_t* value) {
  if (!belongs_to_key(layout_, value)) return;
  if (!is_open()) file_halt("UNABLE TO DELETE KEY", kKeyFileMustBeRebuilt);
  Located found = locate_entry(value, record);
  if (found.result != Located::kExact) {
    note_damage();
    file_halt(name_, kKeyFileMustBeRebuilt);
  }
  Node leaf = get_node(found.leaf);
  const int i = found.index;
  const int count = leaf.count();
  if (header_.entries > 0) --header_.entries;
  if (leaf.next() == 0 && i == count - 1) {
    // The last entry in key order: the one before it takes its place.
    if (i > 0) {
      header_.last_record = leaf.number(i - 1, es_);
    } else if (leaf.previous() != 0) {
      Node left = get_node(leaf.previous());
      header_.last_record = left.count() > 0 ? left.number(left.count() - 1, es_) : 0;
    } else {
      header_.last_record = 0;
    }
  }
  if (leaf.previous() == 0 && i == 0) {
    if (i + 1 < count) {
      header_.first_record = leaf.number(i + 1, es_);
    } else if (leaf.next() != 0) {
      Node right = get_node(leaf.next());
      header_.first_record = right.count() > 0 ? right.number(0, es_) : 0;
    } else {
      header_.first_record = 0;
    }
  }
  if (found.leaf == header_.last_leaf && count == 1 && leaf.previous() != 0) {
    header_.last_leaf = leaf.previous();
  }
  if (found.leaf == header_.root && count == 1) {
    Node zero;
    put_node(found.leaf, zero);
    header_.first_record = 0;
    header_.last_record = 0;
  } else {
    remove_from(found.leaf, leaf, i);
  }
  write_key_header();
}

// --- node cache --------------------------------------------------------------------------

void KeyFile::cache(double amount) {
  // Written this way round, the test also refuses a NaN.
  if (!(amount > 0.0) || !is_open()) return;
  // A tree of one node is served from the root copy and gains nothing.
  if (header_.nodes < 2 || header_.depth < 2) return;
  // Changed nodes must reach the file before their slots are dropped.
  if (!file_.read_only()) flush_cache();
  slots_.clear();
  // Gives 127573 slots with the fixed memory figure.
  const std::uint64_t available = kCacheFreeMemory > 5000 ? (kCacheFreeMemory - 5000) / 526 : 0;
  std::uint64_t slots = 0;
  if (amount <= 1.0) {
    // An amount up to 1 is a share of the available slots: 0.5 gives 63786. Up to 1000 it is a
    // number of slots, and above that a number of bytes, so 51600 gives 100.
    slots = static_cast<std::uint64_t>(static_cast<double>(available) * amount);
  } else if (amount <= 1000.0) {
    slots = static_cast<std::uint64_t>(amount);
  } else {
    slots = static_cast<std::uint64_t>(amount / 516.0);
  }
  slots = std::min(slots, available);
  // The root has its own copy and needs no slot.
  if (slots >= header_.nodes) slots = header_.nodes - 1;
  if (slots < 1) return;
  // Level by level from the root's children down, each level left to right.
  std::uint32_t level_first = root_.count() > 0 ? root_.number(0, es_) : 0;
  for (int level = header_.depth - 1; level >= 1 && level_first != 0; --level) {
    std::uint32_t number = level_first;
    std::uint32_t below = 0;
    for (std::uint32_t steps = 0; number != 0 && slots_.size() < slots; ++steps) {
      if (steps > header_.nodes) fail("ERROR IN GETNODE", kInvalidKeyFile);
      Node node = get_node(number);
      // The first child of the level's first node that has entries starts the next level down.
      if (below == 0 && level > 1 && node.count() > 0) below = node.number(0, es_);
      slots_.emplace(number, Slot{node, false});
      number = node.next();
    }
    // Upper levels were filled first, so when the slots run out it is lower nodes that go without.
    if (slots_.size() >= slots) return;
    level_first = below;
  }
}

}  // namespace guild::files
