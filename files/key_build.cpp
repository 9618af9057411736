#include "files/key_build.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <thread>

#include "files/entry_sort.h"
#include "files/file_halt.h"
#include "files/little_endian.h"
#include "runtime/error.h"
#include "runtime/host/memory.h"
#include "runtime/long_work.h"

namespace guild::files {

namespace {

using le::get32;
using le::put32;

// A quarter of the machine's memory, from 512 MiB (a million members sort in memory) to
// 4 GiB (ten million do): sorting in memory is faster than sorting in runs and merging them,
// and a build holds only what its keys need, so a small file never takes it all.
std::size_t default_sort_memory() {
  constexpr std::uint64_t kLeast = std::uint64_t{512} << 20;
  constexpr std::uint64_t kMost = std::uint64_t{4} << 30;
  const std::uint64_t quarter = host::physical_memory() / 4;
  return static_cast<std::size_t>(std::clamp(quarter, kLeast, kMost));
}
std::size_t g_sort_memory = default_sort_memory();

// Bytes of the data file read at a time, and nodes written at a time.
constexpr std::size_t kReadChunk = std::size_t{4} << 20;
// Chunks read ahead of the slowest sorter.
constexpr std::size_t kRingChunks = 4;
constexpr std::size_t kWriteNodes = 256;
// Entries read ahead from each run while merging; bytes of a run written at a time.
constexpr std::size_t kRunBuffer = 4096;
constexpr std::size_t kSpillBatch = std::size_t{1} << 20;

// A failure inside the build, raised where it happens (possibly on a worker thread) and
// turned into the halt on the calling thread, which owns the screen.
struct BuildFailure {
  std::string context;
  int code;
  bool dos;  // `code` is a DOS error number
};
[[noreturn]] void fail_dos(const std::string& context, int dos_error) {
  throw BuildFailure{context, dos_error, true};
}
[[noreturn]] void fail(const std::string& context, int code) {
  throw BuildFailure{context, code, false};
}

// The name a new file gets: an existing file of that name in any case, else the name with
// its last path element in upper case.
std::string created_name(const std::string& name) {
  std::string actual = host::resolve_name(name);
  if (!actual.empty()) return actual;
  const std::size_t slash = name.find_last_of('/');
  const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
  std::string out = name;
  for (std::size_t i = start; i < out.size(); ++i) {
    if (out[i] >= 'a' && out[i] <= 'z') out[i] = static_cast<char>(out[i] - 32);
  }
  return out;
}

struct Run {
  std::uint64_t offset = 0;  // in the run file
  std::uint64_t count = 0;
};

// The run file shared by the keys of one build: created at the first run, removed at the end.
// Runs are appended under a lock (the keys' last runs are written from worker threads);
// reads are positioned and need none.
class RunFile {
 public:
  RunFile(std::string name, std::string model) : name_(std::move(name)), model_(std::move(model)) {}
  ~RunFile() { discard(); }

  // Room for `size` bytes at the end of the file, for one run; written with write().
  std::uint64_t reserve(std::uint64_t size, const std::string& context) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!file_.is_open()) {
      int rc = file_.create(name_);
      if (rc != 0) fail_dos(context, rc);
      file_.take_mode_of(model_);
    }
    const std::uint64_t at = end_;
    end_ += size;
    return at;
  }
  void write(std::uint64_t offset, const std::uint8_t* bytes, std::size_t size,
             const std::string& context) {
    int rc = file_.write_at(offset, bytes, size);
    if (rc != 0) fail_dos(context, rc);
  }
  void read(std::uint64_t offset, std::uint8_t* out, std::size_t size, const std::string& context) {
    std::size_t got = 0;
    int rc = file_.read_at(offset, out, size, got);
    if (rc != 0) fail_dos(context, rc);
    if (got != size) fail(context, kInvalidKeyFile);
  }
  // The name goes at once; the file itself on a thread of its own: the last close of a run
  // file of a big build frees a gigabyte and more of pages and blocks, which takes seconds
  // that the build's result need not wait for.
  void discard() {
    if (!file_.is_open()) return;
    host::remove_file(name_);
    file_.close_in_background();
  }

 private:
  std::string name_;
  std::string model_;  // the data file, whose mode and group the runs take
  host::File file_;
  std::uint64_t end_ = 0;
  std::mutex mutex_;
};

// One key's lines of the duplicate report: for each group of equal values, an empty line
// and the group's record numbers. The headings are added when the report is written.
class Duplicates {
 public:
  bool empty() const { return lines_.empty(); }
  const std::string& lines() const { return lines_; }

  // A group's first two records.
  void first_pair(std::uint32_t previous, std::uint32_t current) {
    char line[48];
    std::snprintf(line, sizeof line, "\r\nRECORD NUMBER: %lu\r\n",
                  static_cast<unsigned long>(previous));
    lines_ += line;
    another(current);
  }
  // One more record of the group.
  void another(std::uint32_t record) {
    char line[40];
    std::snprintf(line, sizeof line, "RECORD NUMBER: %lu\r\n", static_cast<unsigned long>(record));
    lines_ += line;
  }

 private:
  std::string lines_;
};

// Writes the report file (created, or emptied, only when some key has duplicates): for each
// such key in order, the heading (after an empty line from the second on), the key file's
// name, and its groups.
void write_report(const std::string& name, const std::string& model,
                  const std::vector<std::string>& key_names, const std::vector<Duplicates>& found) {
  std::string text;
  int headings = 0;
  for (std::size_t k = 0; k < found.size(); ++k) {
    if (found[k].empty()) continue;
    text += headings++ == 0 ? "" : "\r\n";
    text += "The Following record numbers are duplicates for:\r\n";
    text += key_names[k] + "\r\n";
    text += found[k].lines();
  }
  if (text.empty()) return;
  host::File file;
  int rc = file.create(name);
  if (rc != 0) fail_dos(name, rc);
  file.take_mode_of(model);
  rc = file.write_at(0, text.data(), text.size());
  if (rc != 0) fail_dos(name, rc);
}

// A key's sort memory. Not cleared when it is taken, so its pages are first touched by the
// key's own thread as it fills them, beside the other keys, and not all at once up front.
class EntryMemory {
 public:
  std::uint8_t* data() { return bytes_.get(); }
  std::size_t size() const { return size_; }
  // Room for `size` bytes, keeping the first `kept`.
  void grow(std::size_t size, std::size_t kept) {
    auto bigger = std::make_unique_for_overwrite<std::uint8_t[]>(size);
    if (kept > 0) std::memcpy(bigger.get(), bytes_.get(), kept);
    bytes_ = std::move(bigger);
    size_ = size;
  }
  void release() {
    bytes_.reset();
    size_ = 0;
  }

 private:
  std::unique_ptr<std::uint8_t[]> bytes_;
  std::size_t size_ = 0;
};

// One key's side of the build: its sort memory and runs.
class KeySorter {
 public:
  KeySorter(KeyFile& key, std::size_t capacity, std::size_t expected)
      : key_(key),
        layout_(key.layout()),
        es_(layout_.entry_size()),
        kl_(layout_.key_length),
        capacity_(std::max<std::size_t>(capacity, 1)) {
    entries_.grow(std::min(capacity_, std::max<std::size_t>(expected, 1)) * es_, 0);
  }

  KeyFile& key() { return key_; }
  const KeyLayout& layout() const { return layout_; }
  std::uint64_t total() const { return total_; }

  // Encodes the record's value in place and keeps it when it belongs to the key.
  void add(std::uint32_t record, const std::uint8_t* buffer, RunFile& runs) {
    if (count_ == capacity_) {
      sort();
      spill_sorted(runs);
    }
    const std::size_t at = count_ * es_;
    if (at + es_ > entries_.size()) entries_.grow(std::min(capacity_, count_ * 2 + 1) * es_, at);
    std::uint8_t* entry = entries_.data() + at;
    encode_key(layout_, buffer, entry + 4);
    if (!belongs_to_key(layout_, entry + 4)) return;
    put32(entry, record);
    ++count_;
    ++total_;
  }

  // After the last record: sorts what is in memory; with runs, it becomes the last run.
  void finish(RunFile& runs) {
    sort();
    std::vector<SortItem>().swap(scratch_);
    if (runs_.empty()) return;
    if (count_ > 0) spill_sorted(runs);
    // From here on the entries come from the runs: the sort memory goes back.
    entries_.release();
    std::vector<SortItem>().swap(order_);
  }

  // The entries in order, one at a time (nullptr at the end).
  const std::uint8_t* next(RunFile& runs) {
    if (runs_.empty()) {
      if (cursor_ >= count_) return nullptr;
      // Sorted order visits the entries at random: fetch a few ahead.
      if (cursor_ + 16 < count_) {
        __builtin_prefetch(entries_.data() + std::size_t{order_[cursor_ + 16].index} * es_);
      }
      return entries_.data() + std::size_t{order_[cursor_++].index} * es_;
    }
    return merge_next(runs);
  }

  void release() {
    entries_.release();
    std::vector<SortItem>().swap(order_);
    std::vector<Reader>().swap(readers_);
  }

 private:
  // A run being merged, with its entries read ahead.
  struct Reader {
    Run run;
    std::uint64_t taken = 0;
    std::vector<std::uint8_t> buffer;
    std::size_t loaded = 0;
    std::size_t pos = 0;
    std::uint64_t word = 0;  // the head's first eight value bytes, big-endian
    const std::uint8_t* head(std::size_t es) const { return buffer.data() + pos * es; }
  };

  // The working room of the sort is kept from run to run (taken anew for each, its pages
  // would be cleared again every time) and given back after the last sort.
  void sort() {
    sort_entries(entries_.data(), count_, es_, kl_, order_, scratch_);
    cursor_ = 0;
  }

  // Writes the sorted entries as one run, a bounded batch at a time so that spilling needs
  // no second copy of the sort memory.
  void spill_sorted(RunFile& runs) {
    const std::size_t per_batch = std::max<std::size_t>(1, kSpillBatch / es_);
    std::vector<std::uint8_t> out(std::min(count_, per_batch) * es_);
    const Run run{runs.reserve(std::uint64_t{count_} * es_, key_.name()), count_};
    for (std::size_t i = 0; i < count_;) {
      const std::size_t n = std::min(per_batch, count_ - i);
      const std::uint64_t at = run.offset + std::uint64_t{i} * es_;
      for (std::size_t j = 0; j < n; ++j, ++i) {
        std::memcpy(out.data() + j * es_, entries_.data() + std::size_t{order_[i].index} * es_,
                    es_);
      }
      runs.write(at, out.data(), n * es_, key_.name());
    }
    runs_.push_back(run);
    count_ = 0;
    order_.clear();
  }

  bool refill(Reader& r, RunFile& runs) {
    const std::uint64_t left = r.run.count - r.taken;
    if (left == 0) return false;
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(left, kRunBuffer));
    r.buffer.resize(n * es_);
    runs.read(r.run.offset + r.taken * es_, r.buffer.data(), n * es_, key_.name());
    r.loaded = n;
    r.pos = 0;
    return true;
  }

  // k-way merge of the runs: the smallest head by value, then record number.
  // The entry handed out stays in its reader's buffer until the next call, which moves past
  // it: the heap's top is then replaced in place, one sift instead of a pop and a push.
  const std::uint8_t* merge_next(RunFile& runs) {
    if (!merging_) {
      merging_ = true;
      readers_.resize(runs_.size());  // never resized again: the heap holds pointers
      for (std::size_t i = 0; i < runs_.size(); ++i) {
        readers_[i].run = runs_[i];
        if (refill(readers_[i], runs)) {
          readers_[i].word = head_word(readers_[i]);
          heap_.push_back(&readers_[i]);
        }
      }
      for (std::size_t i = heap_.size() / 2; i-- > 0;) sift_down(i);
    } else if (handed_out_ && !heap_.empty()) {
      Reader* r = heap_.front();
      ++r->pos;
      ++r->taken;
      if (r->pos < r->loaded || refill(*r, runs)) {
        r->word = head_word(*r);
      } else {
        heap_.front() = heap_.back();
        heap_.pop_back();
      }
      if (!heap_.empty()) sift_down(0);
    }
    handed_out_ = !heap_.empty();
    return heap_.empty() ? nullptr : heap_.front()->head(es_);
  }

  std::uint64_t head_word(const Reader& r) const {
    const std::uint8_t* v = r.head(es_) + 4;
    std::uint64_t w = 0;
    for (std::size_t b = 0; b < 8; ++b) w = (w << 8) | (b < kl_ ? v[b] : 0u);
    return w;
  }
  // Heads in key order: the first eight bytes as a number, then the rest, then the record.
  bool head_before(const Reader* a, const Reader* b) const {
    if (a->word != b->word) return a->word < b->word;
    const std::uint8_t* x = a->head(es_);
    const std::uint8_t* y = b->head(es_);
    if (kl_ > 8) {
      const int c = std::memcmp(x + 12, y + 12, kl_ - 8);
      if (c != 0) return c < 0;
    }
    return get32(x) < get32(y);
  }
  void sift_down(std::size_t i) {
    const std::size_t n = heap_.size();
    for (;;) {
      std::size_t least = i;
      const std::size_t l = 2 * i + 1, r = l + 1;
      if (l < n && head_before(heap_[l], heap_[least])) least = l;
      if (r < n && head_before(heap_[r], heap_[least])) least = r;
      if (least == i) return;
      std::swap(heap_[i], heap_[least]);
      i = least;
    }
  }

  KeyFile& key_;
  KeyLayout layout_;
  std::size_t es_;
  std::size_t kl_;
  std::size_t capacity_;
  EntryMemory entries_;
  std::size_t count_ = 0;
  std::uint64_t total_ = 0;
  std::vector<SortItem> order_;
  std::vector<SortItem> scratch_;
  std::size_t cursor_ = 0;
  std::vector<Run> runs_;
  std::vector<Reader> readers_;
  std::vector<Reader*> heap_;  // readers with entries left, the least head first
  bool merging_ = false;
  bool handed_out_ = false;  // the top's head was handed out and is not yet passed
};

// Writes a key's packed tree into `out`, taking the entries in order from the sorter, and
// lists its duplicates in the report.
class TreeWriter {
 public:
  TreeWriter(KeySorter& sorter, host::File& out, const std::string& context)
      : sorter_(sorter),
        out_(out),
        context_(context),
        layout_(sorter.layout()),
        es_(layout_.entry_size()),
        kl_(layout_.key_length),
        m_(static_cast<std::uint32_t>(layout_.max_entries())) {}

  void write(RunFile& runs, Duplicates& report) {
    const std::uint64_t n = sorter_.total();
    // Level table, leaves first; an empty key is one empty node.
    std::vector<std::uint32_t> sizes;
    sizes.push_back(n == 0 ? 1 : static_cast<std::uint32_t>((n + m_ - 1) / m_));
    while (sizes.back() > 1) sizes.push_back((sizes.back() + m_ - 1) / m_);
    const auto depth = static_cast<int>(sizes.size());
    // First node number of each level: the root is 1, the leaves come last.
    std::vector<std::uint32_t> first(sizes.size());
    std::uint32_t next_number = 1;
    for (int level = depth - 1; level >= 0; --level) {
      first[static_cast<std::size_t>(level)] = next_number;
      next_number += sizes[static_cast<std::size_t>(level)];
    }
    const std::uint32_t total_nodes = next_number - 1;

    // Leaves, written as they fill.
    const bool check_duplicates = !layout_.allows_duplicates();
    bool in_group = false;
    std::vector<std::uint8_t> previous(es_);
    bool have_previous = false;
    std::uint32_t first_record = 0;
    std::uint32_t last_record = 0;
    levels_.assign(sizes.size(), Level{});
    for (std::size_t level = 1; level < sizes.size(); ++level) {
      levels_[level].block.resize(kWriteNodes * kKeyBlockSize);
      levels_[level].block_first = first[level];
    }
    sizes_ = &sizes;
    first_ = &first;
    std::vector<std::uint8_t> block(kWriteNodes * kKeyBlockSize);
    std::size_t in_block = 0;
    std::uint32_t block_first = first[0];
    std::uint64_t left = n;
    for (std::uint32_t k = 0; k < sizes[0]; ++k) {
      std::uint8_t* node = block.data() + in_block * kKeyBlockSize;
      std::memset(node, 0, kKeyBlockSize);
      const auto count = static_cast<std::uint32_t>(std::min<std::uint64_t>(left, m_));
      left -= count;
      for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint8_t* e = sorter_.next(runs);
        if (e == nullptr) fail(context_, kInvalidKeyFile);
        std::memcpy(node + kNodeHeaderSize + i * es_, e, es_);
        const std::uint32_t record = get32(e);
        if (!have_previous) first_record = record;
        last_record = record;
        if (check_duplicates && have_previous) {
          if (std::memcmp(previous.data() + 4, e + 4, kl_) == 0) {
            if (in_group) {
              report.another(record);
            } else {
              report.first_pair(get32(previous.data()), record);
              in_group = true;
            }
          } else {
            in_group = false;
          }
        }
        if (check_duplicates) std::memcpy(previous.data(), e, es_);
        have_previous = true;
      }
      const std::uint32_t number = first[0] + k;
      node[0] = static_cast<std::uint8_t>(count);
      put32(node + 1, k + 1 < sizes[0] ? number + 1 : 0);
      put32(node + 5, k > 0 ? number - 1 : 0);
      put32(node + 9, depth > 1 ? first[1] + k / m_ : 0);
      if (depth > 1) add_child(1, number, node + kNodeHeaderSize + (count - 1) * es_ + 4);
      if (++in_block == kWriteNodes) {
        put_blocks(block_first, block.data(), in_block);
        block_first += static_cast<std::uint32_t>(in_block);
        in_block = 0;
      }
    }
    if (in_block > 0) put_blocks(block_first, block.data(), in_block);

    // The upper levels were filled as their children were written; their last blocks.
    for (std::size_t level = 1; level < levels_.size(); ++level) {
      Level& l = levels_[level];
      if (l.in_block > 0) put_blocks(l.block_first, l.block.data(), l.in_block);
    }

    KeyHeader header = KeyHeader::fresh(layout_);
    header.root = 1;
    header.entries = static_cast<std::uint32_t>(n);
    header.nodes = total_nodes;
    header.last_leaf = total_nodes;
    header.first_record = first_record;
    header.last_record = last_record;
    header.depth = static_cast<std::uint8_t>(depth);
    std::uint8_t head[kKeyBlockSize] = {};
    header.encode(head);
    put_blocks(0, head, 1);
  }

 private:
  // One upper level being filled: its nodes are written a block of them at a time as their
  // last children are known, so no level is held whole.
  struct Level {
    std::vector<std::uint8_t> block;
    std::size_t in_block = 0;
    std::uint32_t block_first = 0;
    std::uint32_t node = 0;      // index in the level of the node being filled
    std::uint32_t entries = 0;   // its entries so far
    std::uint32_t children = 0;  // children entered into the level so far
  };

  // Enters a finished child (node `child` of the level below, whose greatest value is
  // `greatest`) into `level`; a node that is full, or takes the level's last child, is done
  // and goes up in turn.
  void add_child(std::size_t level, std::uint32_t child, const std::uint8_t* greatest) {
    const std::vector<std::uint32_t>& sizes = *sizes_;
    const std::vector<std::uint32_t>& first = *first_;
    Level& l = levels_[level];
    std::uint8_t* node = l.block.data() + l.in_block * kKeyBlockSize;
    if (l.entries == 0) std::memset(node, 0, kKeyBlockSize);
    std::uint8_t* e = node + kNodeHeaderSize + l.entries * es_;
    put32(e, child);
    std::memcpy(e + 4, greatest, kl_);
    ++l.entries;
    ++l.children;
    if (l.entries < m_ && l.children < sizes[level - 1]) return;
    const std::uint32_t number = first[level] + l.node;
    node[0] = static_cast<std::uint8_t>(l.entries);
    put32(node + 1, l.node + 1 < sizes[level] ? number + 1 : 0);
    put32(node + 5, l.node > 0 ? number - 1 : 0);
    put32(node + 9, level + 1 < sizes.size() ? first[level + 1] + l.node / m_ : 0);
    ++l.node;
    l.entries = 0;
    if (level + 1 < sizes.size()) add_child(level + 1, number, e + 4);
    if (++l.in_block == kWriteNodes) {
      put_blocks(l.block_first, l.block.data(), l.in_block);
      l.block_first += static_cast<std::uint32_t>(l.in_block);
      l.in_block = 0;
    }
  }

  void put_blocks(std::uint32_t number, const std::uint8_t* bytes, std::size_t count) {
    int rc = out_.write_at(std::uint64_t{number} * kKeyBlockSize, bytes, count * kKeyBlockSize);
    if (rc != 0) fail_dos(context_, rc);
  }

  KeySorter& sorter_;
  host::File& out_;
  const std::string& context_;
  const KeyLayout& layout_;
  std::size_t es_;
  std::size_t kl_;
  std::uint32_t m_;
  std::vector<Level> levels_;  // [0] unused: the leaves are written by write()
  const std::vector<std::uint32_t>* sizes_ = nullptr;
  const std::vector<std::uint32_t>* first_ = nullptr;
};

}  // namespace

void set_build_sort_memory(std::size_t bytes) {
  g_sort_memory = bytes;
}
std::size_t build_sort_memory() {
  return g_sort_memory;
}
void reset_build_sort_memory() {
  g_sort_memory = default_sort_memory();
}

namespace {

// The build's work after the data file was read, for one key: the last sort, the tree
// written to the temporary file and flushed.
void write_key(KeySorter& sorter, RunFile& runs, Duplicates& found, const std::string& temporary,
               const std::string& model) {
  const std::string& name = sorter.key().name();
  sorter.finish(runs);
  host::File out;
  int rc = out.create(temporary);
  if (rc != 0) fail_dos(name, rc);
  out.take_mode_of(model);
  TreeWriter(sorter, out, name).write(runs, found);
  sorter.release();
  rc = out.sync();
  if (rc != 0) fail_dos(name, rc);
  out.close();
}

// Runs job(0) .. job(n - 1), on worker threads when the machine has several cores; the
// first failure (in job order) is thrown again on the calling thread.
// The failures of jobs 0 .. n - 1, kept per job so the first in job order can be thrown again
// on the calling thread once every job has ended.
class JobFailures {
 public:
  explicit JobFailures(std::size_t n) : errors_(n) {}
  // Runs job(i), keeping what it throws.
  template <typename Job>
  void run(Job& job, std::size_t i) {
    try {
      job(i);
    } catch (...) {
      errors_[i] = std::current_exception();
    }
  }
  bool failed(std::size_t i) const { return static_cast<bool>(errors_[i]); }
  void rethrow_first() const {
    for (const std::exception_ptr& e : errors_) {
      if (e) std::rethrow_exception(e);
    }
  }

 private:
  std::vector<std::exception_ptr> errors_;
};

// The chunks of the data file on their way from the reading thread to the key sorters: a
// ring of buffers, each given back once every sorter has taken its chunk.
class ChunkRing {
 public:
  struct Chunk {
    const std::uint8_t* bytes = nullptr;
    std::uint32_t first = 0;  // record number of the chunk's first record
    std::size_t records = 0;
  };

  ChunkRing(std::size_t slots, std::size_t bytes, std::size_t takers)
      : slots_(slots), takers_(takers) {
    for (Slot& s : slots_) s.bytes.resize(bytes);
  }

  // The reader's buffer for chunk c, once every sorter is done with the chunk before it in
  // that buffer; nullptr when a sorter failed. Waits keeping the terminal live.
  std::uint8_t* slot_for(std::size_t c) {
    Slot& s = slots_[c % slots_.size()];
    std::unique_lock<std::mutex> lock(m_);
    while (!changed_.wait_for(lock, std::chrono::milliseconds(long_work::kIntervalMs),
                              [&] { return aborted_ || s.pending == 0; })) {
      lock.unlock();
      long_work::keep_live();
      lock.lock();
    }
    const bool aborted = aborted_;
    lock.unlock();
    long_work::keep_live();
    return aborted ? nullptr : s.bytes.data();
  }
  // Chunk c is in its buffer: `records` records from `first` on (0: the data file ended).
  void publish(std::size_t c, std::uint32_t first, std::size_t records) {
    const std::lock_guard<std::mutex> lock(m_);
    Slot& s = slots_[c % slots_.size()];
    if (records == 0) {
      end_ = c;
    } else {
      s.chunk = c;
      s.first = first;
      s.records = records;
      s.pending = takers_;
    }
    changed_.notify_all();
  }
  // A sorter's chunk c, waiting for it; false at the end or after a failure.
  bool take(std::size_t c, Chunk& out) {
    Slot& s = slots_[c % slots_.size()];
    std::unique_lock<std::mutex> lock(m_);
    changed_.wait(lock, [&] { return aborted_ || end_ == c || (s.chunk == c && s.pending > 0); });
    if (aborted_ || end_ == c) return false;
    out = Chunk{s.bytes.data(), s.first, s.records};
    return true;
  }
  // A sorter is done with chunk c.
  void done(std::size_t c) {
    const std::lock_guard<std::mutex> lock(m_);
    if (--slots_[c % slots_.size()].pending == 0) changed_.notify_all();
  }
  // Every wait ends: a sorter or the reader failed.
  void abort() {
    const std::lock_guard<std::mutex> lock(m_);
    aborted_ = true;
    changed_.notify_all();
  }

 private:
  struct Slot {
    std::vector<std::uint8_t> bytes;
    std::size_t chunk = SIZE_MAX;
    std::uint32_t first = 0;
    std::size_t records = 0;
    std::size_t pending = 0;  // sorters yet to take the chunk
  };
  std::vector<Slot> slots_;
  std::size_t takers_;
  std::mutex m_;
  std::condition_variable changed_;
  std::size_t end_ = SIZE_MAX;
  bool aborted_ = false;
};

template <typename Job>
void run_jobs(std::size_t n, Job job) {
  JobFailures failures(n);
  auto guarded = [&](std::size_t i) { failures.run(job, i); };
  const std::size_t workers = std::min<std::size_t>(n, std::thread::hardware_concurrency());
  if (workers <= 1) {
    for (std::size_t i = 0; i < n; ++i) guarded(i);
  } else {
    std::atomic<std::size_t> next{0};
    std::mutex m;
    std::condition_variable finished;
    std::size_t running = workers;
    std::vector<std::thread> threads;
    for (std::size_t w = 0; w < workers; ++w) {
      threads.emplace_back([&] {
        for (std::size_t i = next++; i < n; i = next++) guarded(i);
        const std::lock_guard<std::mutex> lock(m);
        --running;
        finished.notify_one();
      });
    }
    // The program's own thread keeps the terminal live while the workers write.
    {
      std::unique_lock<std::mutex> lock(m);
      while (!finished.wait_for(lock, std::chrono::milliseconds(long_work::kIntervalMs),
                                [&] { return running == 0; })) {
        lock.unlock();
        long_work::keep_live();
        lock.lock();
      }
    }
    for (std::thread& t : threads) t.join();
  }
  failures.rethrow_first();
}

int build_keys_or_fail(DataFile& data, const std::vector<KeyFile*>& keys) {
  const std::string& first_name = keys.front()->name();
  RunFile runs(with_extension(first_name, ".KTP"), data.name);

  // Every key gets room for the same number of entries, sort items included.
  std::size_t per_entry = 0;
  for (KeyFile* key : keys) per_entry += key->layout().entry_size() + 32;
  const std::size_t capacity = std::max<std::size_t>(1, g_sort_memory / per_entry);
  const std::size_t expected = data.live_count();
  std::vector<std::unique_ptr<KeySorter>> sorters;
  for (KeyFile* key : keys) {
    key->close();
    sorters.push_back(std::make_unique<KeySorter>(*key, capacity, expected));
  }

  // One pass over the data file: record 1 to the record count, deleted ones skipped. The
  // program's own thread reads it a chunk at a time into a ring of buffers and keeps the
  // terminal live between chunks; every key's sorter takes each chunk in turn on a thread of
  // its own, so a sorter that stops to write a run holds the reading back only once the
  // ring is full, and no thread waits for the others at every chunk.
  const std::uint32_t record_length = data.header.record_length;
  const std::uint32_t record_count = data.header.record_count;
  if (record_length > kPrefixSize && record_count > 0) {
    const std::size_t per_chunk = std::max<std::size_t>(1, kReadChunk / record_length);
    ChunkRing ring(kRingChunks, per_chunk * record_length, sorters.size());
    JobFailures failures(sorters.size());
    std::vector<std::thread> threads;
    for (std::size_t k = 0; k < sorters.size(); ++k) {
      threads.emplace_back([&, k] {
        auto take_all = [&](std::size_t key) {
          ChunkRing::Chunk chunk;
          for (std::size_t c = 0; ring.take(c, chunk); ++c) {
            for (std::size_t i = 0; i < chunk.records; ++i) {
              const std::uint8_t* r = chunk.bytes + i * record_length;
              if (r[0] & kStatusDeleted) continue;
              sorters[key]->add(chunk.first + static_cast<std::uint32_t>(i), r + kPrefixSize, runs);
            }
            ring.done(c);
          }
        };
        failures.run(take_all, k);
        if (failures.failed(k)) ring.abort();
      });
    }
    try {
      std::uint32_t first = 1;
      for (std::size_t c = 0;; ++c) {
        const std::size_t n =
            first > record_count ? 0 : std::min<std::size_t>(per_chunk, record_count - first + 1);
        std::uint8_t* into = ring.slot_for(c);
        if (into == nullptr) break;  // a sorter failed
        if (n > 0) {
          std::size_t got = 0;
          const int rc = data.file.read_at(data.record_offset(first), into, n * record_length, got);
          if (rc != 0) fail_dos(first_name, rc);
          if (got != n * record_length) fail(first_name, kInvalidDataFile);
        }
        ring.publish(c, first, n);
        if (n == 0) break;
        first += static_cast<std::uint32_t>(n);
      }
    } catch (...) {
      ring.abort();
      for (std::thread& t : threads) t.join();
      throw;
    }
    for (std::thread& t : threads) t.join();
    failures.rethrow_first();
  }

  // The keys are sorted and written side by side, each to a temporary file; once all are on
  // disk they replace the key files, in declaration order.
  std::vector<std::string> targets;
  std::vector<std::string> names;
  for (KeyFile* key : keys) {
    targets.push_back(created_name(key->name()));
    names.push_back(key->name());
  }
  std::vector<Duplicates> found(keys.size());
  run_jobs(keys.size(),
           [&](std::size_t k) {
             write_key(*sorters[k], runs, found[k], targets[k] + ".TMP", data.name);
           });
  for (std::size_t k = 0; k < keys.size(); ++k) {
    const int rc = host::rename_file(targets[k] + ".TMP", targets[k]);
    if (rc != 0) fail_dos(names[k], rc);
  }
  int rc = host::sync_directory_of(targets.front());
  if (rc != 0) fail_dos(names.front(), rc);
  runs.discard();
  write_report(with_extension(first_name, ".BLD"), data.name, names, found);
  bool duplicates = false;
  for (const Duplicates& d : found) duplicates = duplicates || !d.empty();
  return duplicates ? kDuplicateKey : 0;
}

}  // namespace

int build_keys(DataFile& data, const std::vector<KeyFile*>& keys, host::Access access) {
  if (keys.empty()) return 0;
  int result = 0;
  try {
    result = build_keys_or_fail(data, keys);
  } catch (const BuildFailure& f) {
    if (f.dos) halt_dos(f.context, f.code);
    file_halt(f.context, f.code);
  } catch (const std::bad_alloc&) {
    file_halt(keys.front()->name(), kInsufficientMemory);
  }
  host::give_back_free_memory();
  const host::Share share = data.shared ? host::Share::kShared : host::Share::kDenyWrite;
  for (KeyFile* key : keys) {
    const int rc = key->open(access, share);
    if (rc != 0) file_halt(key->name(), rc);
  }
  return result;
}

std::vector<std::string> build_leftovers(const std::vector<KeyFile*>& keys) {
  std::vector<std::string> found;
  if (keys.empty()) return found;
  std::vector<std::string> names;
  for (KeyFile* key : keys) names.push_back(key->name() + ".TMP");
  names.push_back(with_extension(keys.front()->name(), ".KTP"));
  for (const std::string& name : names) {
    const std::string actual = host::resolve_name(name);
    if (!actual.empty()) found.push_back(actual);
  }
  return found;
}

void remove_build_leftovers(const std::vector<KeyFile*>& keys) {
  for (const std::string& name : build_leftovers(keys)) host::remove_file(name);
}

int build_key(DataFile& data, KeyFile& key, host::Access access) {
  return build_keys(data, std::vector<KeyFile*>{&key}, access);
}

}  // namespace guild::files
