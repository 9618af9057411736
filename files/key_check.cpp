/*
 * Walks a key file's tree over a byte image held in memory and gathers every breach as text, along
 * with the leaf entries met on the way. Both public functions load the file through read_all and
 * hand the bytes to a Checker, whose run tests the header first, then goes down from the root one
 * level at a time, then compares the totals with the header. Header faults that would make node
 * positions meaningless end the run early; later faults are noted and the walk goes on. The
 * overload for a KeyFile first lays the log's staged writes over the bytes and afterwards compares
 * the header in memory.
 */
#include "files/key_check.h"

#include <cstring>
#include <fstream>

#include "files/write_log.h"
#include "runtime/host/file.h"

namespace guild::files {

namespace {

class Checker {
 public:
  Checker(std::vector<std::uint8_t> bytes, const KeyLayout& layout)
      : bytes_(std::move(bytes)),
        layout_(layout),
        es_(layout.entry_size()),
        m_(layout.max_entries()) {}

  KeyCheck run();

 private:
  void problem(std::string text) { out_.problems.push_back(std::move(text)); }
  // The sum is done in 64 bits so a huge node number can't wrap. Block 0 is the header, so node n
  // needs n + 1 blocks: node 3 needs 4 * 512 = 2048 bytes.
  bool node_in_file(std::uint32_t n) const {
    return n >= 1 && n <= nodes_ &&
           (static_cast<std::uint64_t>(n) + 1) * kKeyBlockSize <= bytes_.size();
  }
  // Copies without a bounds test, so the number must have passed node_in_file or lie within the
  // checked node count.
  Node node(std::uint32_t n) const {
    Node out;
    std::memcpy(out.bytes.data(), bytes_.data() + static_cast<std::size_t>(n) * kKeyBlockSize,
                kKeyBlockSize);
    return out;
  }
  int compare(const std::uint8_t* a, std::uint32_t ra, const std::uint8_t* b,
              std::uint32_t rb) const {
    int c = std::memcmp(a, b, layout_.key_length);
    if (c != 0) return c;
    // Compared rather than subtracted, because the difference of two unsigned record numbers could
    // wrap.
    return ra < rb ? -1 : (ra > rb ? 1 : 0);
  }

  std::vector<std::uint8_t> bytes_;
  // Held by reference: the layout must outlive the checker.
  const KeyLayout& layout_;
  int es_;
  int m_;
  std::uint32_t nodes_ = 0;
  KeyCheck out_;
};

// Meant for one call per checker, since problems and entries pile up in out_.
KeyCheck Checker::run() {
  if (bytes_.size() < kKeyHeaderSize) {
    problem("header shorter than 35 bytes");
    return out_;
  }
  const KeyHeader h = KeyHeader::decode(bytes_.data());
  nodes_ = h.nodes;
  if (h.entry_size != es_) problem("header entry size " + std::to_string(h.entry_size));
  if (h.max_entries != m_) problem("header maximum entries " + std::to_string(h.max_entries));
  if (h.components != layout_.components.size()) problem("header component count");
  if (h.flags != layout_.flags) problem("header flag byte");
  // KeyHeader::encode leaves these four bytes zero, between the first record number and the flags.
  for (std::size_t i = 24; i < 28; ++i) {
    if (bytes_[i] != 0) problem("header byte " + std::to_string(i) + " not zero");
  }
  // Only the first stray byte is reported, and the size test covers a file that ends inside block
  // 0.
  for (std::size_t i = 34; i < kKeyBlockSize && i < bytes_.size(); ++i) {
    if (bytes_[i] != 0) {
      problem("header byte " + std::to_string(i) + " not zero");
      break;
    }
  }
  // Entry offsets and capacity come from the layout, so nodes written with other figures would be
  // misread. A wrong flag or component count doesn't stop the walk.
  if (h.entry_size != es_ || h.max_entries != m_) return out_;
  if (h.nodes == 0 || (static_cast<std::uint64_t>(h.nodes) + 1) * kKeyBlockSize > bytes_.size()) {
    problem("node count " + std::to_string(h.nodes) + " beyond the file size");
    return out_;
  }
  if (!node_in_file(h.root)) {
    problem("root " + std::to_string(h.root) + " out of range");
    return out_;
  }
  // With depth 0 the level loop below would not run at all.
  if (h.depth < 1) {
    problem("depth 0");
    return out_;
  }

  // Indexed by node number, so slot 0 goes unused. Marking nodes as they are queued means none is
  // queued twice, which also ends the walk on a tree with a cycle.
  std::vector<bool> seen(static_cast<std::size_t>(h.nodes) + 1, false);
  // Level by level: the nodes of each level in left-to-right order as their parents name
  // them, with the parent each one must point back to.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> level{{h.root, 0}};
  seen[h.root] = true;
  std::uint32_t leaf_entries = 0;
  std::uint32_t last_leaf = 0;
  bool have_previous = false;
  std::vector<std::uint8_t> previous_value(layout_.key_length);
  std::uint32_t previous_record = 0;

  for (int depth = 1; depth <= h.depth && !level.empty(); ++depth) {
    // The header's depth alone decides what is a leaf; if it is too large, record numbers in real
    // leaves are taken for child nodes.
    const bool leaves = depth == h.depth;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> below;
    for (std::size_t k = 0; k < level.size(); ++k) {
      const auto [n, parent] = level[k];
      const Node nd = node(n);
      const std::string at = "node " + std::to_string(n) + ": ";
      const int count = nd.count();
      // Reading more entries than fit would run past the node's bytes. Its children are not
      // followed, so they may be reported again as outside the tree.
      if (count > m_) {
        problem(at + "count " + std::to_string(count) + " above capacity");
        continue;
      }
      if (count == 0 && !(n == h.root && h.depth == 1)) problem(at + "empty");
      if (nd.parent() != parent) problem(at + "parent " + std::to_string(nd.parent()));
      // Neighbours are those queued on this level, so a child rejected above can also show up as a
      // link problem here.
      const std::uint32_t want_previous = k == 0 ? 0 : level[k - 1].first;
      const std::uint32_t want_next = k + 1 == level.size() ? 0 : level[k + 1].first;
      if (nd.previous() != want_previous)
        problem(at + "previous link " + std::to_string(nd.previous()));
      if (nd.next() != want_next) problem(at + "next link " + std::to_string(nd.next()));
      for (int i = count * es_ + static_cast<int>(kNodeHeaderSize);
           i < static_cast<int>(kKeyBlockSize); ++i) {
        if (nd.bytes[static_cast<std::size_t>(i)] != 0) {
          problem(at + "bytes after the entries not zero");
          break;
        }
      }
      for (int i = 1; i < count; ++i) {
        // An upper entry's number is a child node, not a record, so only values are compared
        // there. Equal values are allowed, as a run of duplicates can fill several children.
        const int c = leaves
                          ? compare(nd.value(i - 1, es_), nd.number(i - 1, es_), nd.value(i, es_),
                                    nd.number(i, es_))
                          : std::memcmp(nd.value(i - 1, es_), nd.value(i, es_), layout_.key_length);
        if (leaves ? c >= 0 : c > 0) problem(at + "entries out of order at " + std::to_string(i));
      }
      if (leaves) {
        last_leaf = n;
        for (int i = 0; i < count; ++i) {
          // Pairs inside a leaf were compared above; this covers the step between leaves. After a
          // leaf ending in (A, 7), a first entry (A, 9) passes, while (A, 7) or (A, 5) is a
          // problem.
          if (i == 0 && have_previous &&
              compare(previous_value.data(), previous_record, nd.value(i, es_),
                      nd.number(i, es_)) >= 0) {
            problem(at + "first entry not above the previous leaf's last");
          }
          have_previous = true;
          std::memcpy(previous_value.data(), nd.value(i, es_), layout_.key_length);
          previous_record = nd.number(i, es_);
          out_.entries.push_back(
              {nd.number(i, es_),
               std::vector<std::uint8_t>(nd.value(i, es_), nd.value(i, es_) + layout_.key_length)});
        }
        leaf_entries += static_cast<std::uint32_t>(count);
        continue;
      }
      for (int i = 0; i < count; ++i) {
        const std::uint32_t child = nd.number(i, es_);
        // The range test must come before seen is indexed and before the child is read.
        if (!node_in_file(child)) {
          problem(at + "child " + std::to_string(child) + " out of range");
          continue;
        }
        if (seen[child]) {
          problem(at + "child " + std::to_string(child) + " reached twice");
          continue;
        }
        seen[child] = true;
        const Node cn = node(child);
        // An empty child has no last entry: count - 1 would be -1. Such a child is still queued,
        // so its own links are checked too.
        if (cn.count() == 0 || cn.count() > m_) {
          problem(at + "child " + std::to_string(child) + " empty or over capacity");
        } else if (std::memcmp(nd.value(i, es_), cn.value(cn.count() - 1, es_),
                               layout_.key_length) != 0) {
          problem(at + "entry " + std::to_string(i) + " is not its child's greatest value");
        }
        below.emplace_back(child, n);
      }
    }
    level = std::move(below);
  }
  if (h.depth > 1 && last_leaf == 0) problem("no leaf level reached");

  if (leaf_entries != h.entries) {
    problem("header entry count " + std::to_string(h.entries) + ", leaves hold " +
            std::to_string(leaf_entries));
  }
  if (last_leaf != 0 && h.last_leaf != last_leaf) {
    problem("header last leaf " + std::to_string(h.last_leaf) + ", tree's is " +
            std::to_string(last_leaf));
  }
  // An empty key must carry 0 for both record numbers.
  const std::uint32_t first = out_.entries.empty() ? 0 : out_.entries.front().record;
  const std::uint32_t last = out_.entries.empty() ? 0 : out_.entries.back().record;
  if (h.first_record != first)
    problem("header first-entry record " + std::to_string(h.first_record));
  if (h.last_record != last) problem("header last-entry record " + std::to_string(h.last_record));
  // Deletion zeroes a node that leaves the tree but keeps the node count, so unreached nodes are
  // normal as long as they are blank.
  for (std::uint32_t n = 1; n <= h.nodes; ++n) {
    if (!seen[n] && !node(n).is_zero()) {
      problem("node " + std::to_string(n) + " is outside the tree and not zero");
    }
  }
  return out_;
}

// Sets ok by whether the file opened, not by its length: an empty file gives ok with no bytes, and
// the checker then reports a short header. Opening at the end lets tellg give the size, and the
// last resize drops what a short read didn't fill.
std::vector<std::uint8_t> read_all(const std::string& path, bool& ok) {
  std::string name = host::resolve_name(path);
  std::ifstream in(name.empty() ? path : name, std::ios::binary | std::ios::ate);
  ok = static_cast<bool>(in);
  std::vector<std::uint8_t> bytes;
  if (!ok) return bytes;
  const std::streamoff size = in.tellg();
  if (size <= 0) return bytes;
  bytes.resize(static_cast<std::size_t>(size));
  in.seekg(0);
  in.read(reinterpret_cast<char*>(bytes.data()), size);
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  return bytes;
}

}  // namespace

KeyCheck check_key_file(const std::string& path, const KeyLayout& layout) {
  bool ok = false;
  std::vector<std::uint8_t> bytes = read_all(path, ok);
  if (!ok) {
    KeyCheck out;
    out.problems.push_back("cannot read " + path);
    return out;
  }
  return Checker(std::move(bytes), layout).run();
}

KeyCheck check_key_file(const KeyFile& key) {
  // The bytes as the record operations see them: with what the log stages over them.
  bool ok = false;
  std::vector<std::uint8_t> bytes = read_all(key.name(), ok);
  const StoreFile& store = key.store();
  // Staged writes may reach past the file's present end, so the buffer is enlarged to hold them
  // before the overlay and then cut to got.
  if (ok && store.has_staged()) {
    std::size_t got = bytes.size();
    bytes.resize(std::max<std::size_t>(got, store.log()->staged_end(store.number())));
    store.log()->overlay(store.number(), 0, bytes.data(), bytes.size(), got);
    bytes.resize(got);
  }
  if (!ok) {
    KeyCheck out;
    out.problems.push_back("cannot read " + key.name());
    return out;
  }
  // The bytes are copied, not moved, because the header comparison below still needs them.
  KeyCheck out = Checker(bytes, key.layout()).run();
  if (key.is_open()) {
    std::uint8_t memory[kKeyHeaderSize];
    key.header().encode(memory);
    // The size test comes first so that memcmp doesn't read past a short file.
    if (bytes.size() < kKeyHeaderSize || std::memcmp(bytes.data(), memory, kKeyHeaderSize) != 0) {
      out.problems.push_back("the header in memory differs from the file's");
    }
  }
  return out;
}

}  // namespace guild::files
