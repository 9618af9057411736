// One key of a data file: its key file (a B+tree of 512-byte nodes), the key control block
// held in memory while it is open, and the search, step, insert and delete operations.
//
// File layout: block 0 is the 35-byte header (rest zero); block n >= 1 is node n. A node
// holds a count, next/previous links on its level, a parent link and `count` entries of
// (4-byte number, key value). In a leaf the number is a record number; above the leaves it
// is a child node and the value is the greatest value in that child's subtree.
//
// Invariants kept by every change (and verified by key_check.h):
//  - every leaf is at depth `depth`; each level is one doubly linked chain, left to right;
//  - leaf entries ascend strictly by (key value, record number), within and across leaves;
//  - an upper entry's value equals its child's greatest value; each child's parent link
//    names the node holding its entry; the root's parent and links are 0;
//  - the header's counts, last leaf and first/last record numbers match the tree.
// Nodes are never merged: a node that becomes empty is unlinked and written as zeros, and
// node numbers are never reused. Every number read from the file is range-checked, and every
// walk is bounded, so a damaged file halts with 38 naming it instead of crashing or hanging.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "files/declaration.h"
#include "files/key_value.h"
#include "files/little_endian.h"
#include "files/store_file.h"
#include "runtime/host/file.h"

namespace guild::files {

constexpr std::size_t kKeyBlockSize = 512;
constexpr std::size_t kKeyHeaderSize = 35;
constexpr std::size_t kNodeHeaderSize = 13;

// The 35 header bytes.
struct KeyHeader {
  std::uint32_t root = 1;
  std::uint32_t entries = 0;
  std::uint32_t nodes = 1;      // the highest node number in use
  std::uint32_t last_leaf = 1;  // the leaf holding the greatest entry
  std::uint32_t last_record = 0;
  std::uint32_t first_record = 0;
  std::uint8_t flags = 0;
  std::uint8_t max_entries = 0;
  std::uint8_t components = 0;
  std::uint16_t entry_size = 0;
  std::uint8_t depth = 1;  // 1: the root is a leaf

  // The header of a new key file for this layout.
  static KeyHeader fresh(const KeyLayout& layout);
  void encode(std::uint8_t* out) const;  // kKeyHeaderSize bytes
  static KeyHeader decode(const std::uint8_t* in);
};

// A node's 512 bytes with accessors; entries are addressed with the key's entry size.
struct Node {
  std::array<std::uint8_t, kKeyBlockSize> bytes{};

  int count() const { return bytes[0]; }
  void set_count(int n) { bytes[0] = static_cast<std::uint8_t>(n); }
  std::uint32_t next() const { return get32(1); }
  std::uint32_t previous() const { return get32(5); }
  std::uint32_t parent() const { return get32(9); }
  void set_next(std::uint32_t v) { set32(1, v); }
  void set_previous(std::uint32_t v) { set32(5, v); }
  void set_parent(std::uint32_t v) { set32(9, v); }

  std::uint8_t* entry(int i, int entry_size) {
    return bytes.data() + kNodeHeaderSize + static_cast<std::size_t>(i) * entry_size;
  }
  const std::uint8_t* entry(int i, int entry_size) const {
    return bytes.data() + kNodeHeaderSize + static_cast<std::size_t>(i) * entry_size;
  }
  // The entry's record or child number, and its key value.
  std::uint32_t number(int i, int entry_size) const {
    return get32(kNodeHeaderSize + static_cast<std::size_t>(i) * entry_size);
  }
  void set_number(int i, int entry_size, std::uint32_t v) {
    set32(kNodeHeaderSize + static_cast<std::size_t>(i) * entry_size, v);
  }
  const std::uint8_t* value(int i, int entry_size) const { return entry(i, entry_size) + 4; }
  std::uint8_t* value(int i, int entry_size) { return entry(i, entry_size) + 4; }

  void clear() { bytes.fill(0); }
  bool is_zero() const;

 private:
  std::uint32_t get32(std::size_t at) const { return le::get32(bytes.data() + at); }
  void set32(std::size_t at, std::uint32_t v) { le::put32(bytes.data() + at, v); }
};

// A reading position in key order: a leaf, an index in it and a copy of the leaf, plus the
// position buffer (record number and key value). Stepping and locating set all of them; a
// caller may overwrite `record` and `value` (SET keeps the searched value there).
// `stale` is set by the key file when an insert or delete rewrote the leaf of its own
// position(); the owner must then find the position again (locate_entry on value, record).
struct KeyPosition {
  std::uint32_t leaf = 0;  // 0: no position
  int index = 0;           // may equal the leaf's count (beyond its last entry)
  std::uint32_t record = 0;
  std::vector<std::uint8_t> value;
  bool stale = false;
  Node copy;
};

// The result of a search: 1 exact, 2 at the first greater entry, 4 beyond the last entry
// (then `leaf` is the last leaf and `index` its count). `record` is the entry's record
// number (0 for 4).
struct Located {
  enum : int { kExact = 1, kGreater = 2, kBeyond = 4 };
  int result = kBeyond;
  std::uint32_t record = 0;
  std::uint32_t leaf = 0;
  int index = 0;
};

class KeyFile {
 public:
  KeyFile() = default;
  KeyFile(const KeyFile&) = delete;
  KeyFile& operator=(const KeyFile&) = delete;
  ~KeyFile();

  // Binds the key to its declaration: key `key_index` (0-based) of `file`, its file name
  // built from `data_file_name` (the name under which the data file was opened). Nothing is
  // opened. May be called again while closed.
  void declare(const FileDecl& file, std::size_t key_index, const std::string& data_file_name);
  // The same from a layout directly (tests, and keys outside a declaration).
  void declare(const KeyLayout& layout, const std::string& key_file_name);

  // Leaf entries must then name records 1 .. *record_count (the data file's count, which
  // outlives the key): any other number halts with 38.
  void bind_record_count(const std::uint32_t* record_count);

  const std::string& name() const { return name_; }
  const KeyLayout& layout() const { return layout_; }
  bool is_index() const { return layout_.is_index(); }
  bool is_open() const { return file_.is_open(); }
  bool read_only() const { return file_.read_only(); }

  // Opens the key file: 0; 46 when it is missing; another DOS error; 38 for a header shorter
  // than 35 bytes; 27 when its entry size is not the declared key length + 4. Flag bits
  // 10h/20h/40h other than declared halt with 42; a header that contradicts itself or the
  // file size, or an unreadable root, halts with 38 (an index returns 38 instead). An index
  // that cannot be opened is not reported: 0, and it stays closed.
  int open(host::Access access, host::Share share = host::Share::kDenyWrite);
  // Creates (truncates) the key file as a new empty key: header and an empty root node 1.
  // Returns 0 or the DOS error. The file is left closed.
  int create();
  // Writes back dirty cache slots and the header (when not written through), then closes.
  void close();
  // After another program changed the file (a shared folder): the header and root read
  // again, the cache and the hint dropped, the reading position marked stale. A header that
  // contradicts itself halts with 38.
  void reload();
  // The file as the write-ahead log reaches it (write_log.h flushes it at checkpoints).
  StoreFile& store() { return file_; }
  const StoreFile& store() const { return file_; }

  // The key control block.
  const KeyHeader& header() const { return header_; }
  std::uint32_t entries() const { return header_.entries; }
  std::uint32_t first_record() const { return header_.first_record; }
  std::uint32_t last_record() const { return header_.last_record; }
  std::uint32_t hint() const { return hint_; }
  // The stored key value of the current record (key length bytes), kept by the record
  // operations.
  std::vector<std::uint8_t>& stored_value() { return stored_; }
  // The reading position of this key; inserts and deletes mark it stale when they rewrite
  // its leaf.
  KeyPosition& position() { return position_; }

  // The key value of a record buffer.
  std::vector<std::uint8_t> key_value(const std::uint8_t* record) const;
  bool is_blank_key(const std::uint8_t* value) const;

  // Node access. Node number 0 or above the node count halts with 38 ("ERROR IN GETNODE",
  // "ERROR IN PUTNODE" when the key file is not open); so does a node whose count exceeds
  // the capacity or whose links exceed the node count.
  Node get_node(std::uint32_t number);
  void put_node(std::uint32_t number, const Node& node);
  void write_key_header();

  // True when a leaf entry has this key value; the hint is left at the leaf where the value
  // is or would be.
  bool find_exact(const std::uint8_t* value);
  // Search with or without a record number (see Located).
  Located locate_entry(const std::uint8_t* value, std::optional<std::uint32_t> record);
  // The same, putting `at` on the result (record and value from the entry found; for 4 the
  // index is the last leaf's count and record/value are left as they were).
  int locate_entry(const std::uint8_t* value, std::optional<std::uint32_t> record, KeyPosition& at);

  // Record number of the n-th entry in key order (1 = first), 0 when there is none; `at`,
  // when given, is put on it.
  std::uint32_t first_entry(std::uint32_t n, KeyPosition* at = nullptr);
  // Record number of the last entry (0 when empty); `at`, when given, is put on it.
  std::uint32_t last_entry(KeyPosition* at = nullptr);
  // The record number after / before the position, moving it. Past the end the result is
  // record_count + 1 and before the start 0; the position is then left where it was.
  std::uint32_t next_entry(KeyPosition& at, std::uint32_t record_count);
  std::uint32_t previous_entry(KeyPosition& at);

  // Enters the record under the key value of its buffer (nothing for a blank value when the
  // key does not enter blanks). Writes the changed nodes and the header.
  void insert_entry(std::uint32_t record, const std::uint8_t* record_buffer);
  void insert_value(std::uint32_t record, const std::uint8_t* value);
  // Removes the entry (value, record); a missing entry halts with 46. Writes the changed
  // nodes and the header.
  void delete_entry(std::uint32_t record, const std::uint8_t* value);

  // 1-based position in key order of the entry with that record number, 0 when absent.
  std::uint32_t ordinal_of(std::uint32_t record);

  // CACHE: holds copies of upper-level nodes (see cache rules); amount <= 0 does nothing.
  void cache(double amount);
  std::size_t cached_nodes() const { return slots_.size(); }
  // When false, cached nodes are written back only on close or a new cache (not used by
  // this system: its files are always written through).
  void set_write_through(bool on) { write_through_ = on; }

 private:
  struct Slot {
    Node node;
    bool dirty = false;
  };
  // Where a new entry goes: before entry `index` of `leaf`, or after the last entry of the
  // last leaf (append).
  struct Place {
    std::uint32_t leaf = 0;
    int index = 0;
    bool append = false;
  };

  // Halts with `code`; damage is noted in the data file's log first (write_log.h), so the
  // next start rebuilds the keys.
  [[noreturn]] void fail(const char* own_text, int code) const;
  void note_damage() const;
  // A leaf entry's record number, checked against the bound record count.
  std::uint32_t leaf_record(const Node& leaf, int index) const;
  [[noreturn]] void dos_fail(int dos_error) const;
  // The header's numbers against each other and the file's size, and the root read.
  bool header_sound(const KeyHeader& h, Node& root);
  void read_block(std::uint32_t number, Node& node);
  void write_block(std::uint32_t number, const Node& node);
  void check_node(const Node& node, const char* own_text) const;
  void flush_cache();
  int compare_entry(const Node& node, int i, const std::uint8_t* value,
                    const std::uint32_t* record) const;
  // The first entry of the node not below (value, record), or not below value without a
  // record; the count when there is none (entries ascend, so a binary search finds it).
  int first_not_below(const Node& node, const std::uint8_t* value,
                      const std::uint32_t* record) const;
  // A node for reading, checked as get_node checks it, without a copy where the view holds
  // it (else read into `scratch`). It holds until the next node is read or written.
  const Node& peek_node(std::uint32_t number, Node& scratch);
  // The 512 bytes of the node at `offset` in the view, or nullptr where the view does not
  // hold them or the log holds a write of them not yet in the file.
  const std::uint8_t* viewed(std::uint64_t offset) const;
  // The leaf where (value, record) belongs, or where value's first entry is without a
  // record; `beyond` when it lies after every entry.
  std::uint32_t descend(const std::uint8_t* value, const std::uint32_t* record, bool& beyond);
  // The record number of the greatest entry under `child`, `levels` levels above the leaves
  // counting the child's own.
  std::uint32_t greatest_record(std::uint32_t child, int levels);
  void put_position_on(KeyPosition& at, std::uint32_t leaf, const Node& node, int index);
  std::uint32_t first_leaf();

  Place find_place(const std::uint8_t* value, std::uint32_t record);
  void append_at_level(std::uint32_t number, Node node, const std::uint8_t* entry, int level);
  void insert_into(std::uint32_t number, Node node, int index, const std::uint8_t* entry,
                   int level);
  void new_root(std::uint32_t left, Node left_node, std::uint32_t right, Node right_node);
  void update_greatest(std::uint32_t number, Node node);
  void set_parent_of(std::uint32_t child, std::uint32_t parent);
  int index_in_parent(std::uint32_t child, const Node& parent_node) const;
  void remove_from(std::uint32_t number, Node node, int index);

  KeyLayout layout_;
  std::string name_;
  std::string data_name_;  // empty for a key outside a declaration
  const std::uint32_t* record_count_ = nullptr;
  StoreFile file_;
  KeyHeader header_;
  int es_ = 4;  // entry size
  int m_ = 0;   // entries per node
  Node root_;
  std::uint32_t hint_ = 0;
  std::vector<std::uint8_t> stored_;
  KeyPosition position_;
  std::unordered_map<std::uint32_t, Slot> slots_;
  // The key file mapped read-only while no other program may write it: a node is then read
  // from the page cache without a system call, so a descent costs what its memory accesses
  // cost and nothing is held per node (a shared open reads every node with a call).
  host::FileView view_;
  bool shared_ = false;
  bool write_through_ = true;
};

}  // namespace guild::files
