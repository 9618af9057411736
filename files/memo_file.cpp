/*
 * Stores long texts as chains of fixed-size blocks, each starting with the number of the next, and
 * gives the caller the first block's number as the link to keep. Released blocks form one free
 * chain whose head is in the file header, and new texts take blocks from it before the file grows.
 * Operations that change the file reread the header first, then check every block they will use
 * before writing one. The last text read or written is kept in memory to tell whether a buffer has
 * changed. A separate checker walks all chains and reports problems instead of halting.
 */
#include "files/memo_file.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "files/file_halt.h"
#include "files/little_endian.h"
#include "runtime/error.h"

namespace guild::files {
namespace {

using le::get32;
using le::put32;

using guild::host::Access;
using guild::host::Share;

// Blocks count from 1, so block 1 starts at byte 6 and block 3 at 6 + 2 * 256 = 518. Block 0 means
// "none" and must not get here, as block - 1 would wrap.
std::uint64_t block_offset(std::uint32_t block) {
  return kMemoHeaderSize + static_cast<std::uint64_t>(block - 1) * kMemoBlockSize;
}

// Characters of the buffer up to and including its last non-blank one.
std::size_t text_length(const std::uint8_t* buffer, std::size_t size) {
  std::size_t n = size;
  while (n > 0 && buffer[n - 1] == ' ') --n;
  return n;
}

// Rounds up: 252 characters need one block, 253 need two, and 0 need none.
std::size_t piece_count(std::size_t length) {
  return (length + kMemoTextSize - 1) / kMemoTextSize;
}

}  // namespace

namespace {
// CRC-16/ARC (reflected polynomial A001h), one table entry per byte value.
constexpr std::array<std::uint16_t, 256> kCrcTable = [] {
  // Each entry is the CRC of that single byte, worked out bit by bit from the low end; t[1] comes
  // to C0C1h.
  std::array<std::uint16_t, 256> t{};
  for (unsigned v = 0; v < 256; ++v) {
    std::uint16_t crc = static_cast<std::uint16_t>(v);
    for (int bit = 0; bit < 8; ++bit) {
      crc = (crc & 1) != 0 ? static_cast<std::uint16_t>((crc >> 1) ^ 0xA001)
                           : static_cast<std::uint16_t>(crc >> 1);
    }
    t[v] = crc;
  }
  return t;
}();
}  // namespace

std::uint16_t crc16_arc(const std::uint8_t* data, std::size_t n) {
  std::uint16_t crc = 0;
  for (std::size_t i = 0; i < n; ++i) {
    // The low byte of the running CRC, combined with the data byte, picks the entry, which
    // replaces eight single-bit steps.
    crc = static_cast<std::uint16_t>((crc >> 8) ^ kCrcTable[(crc ^ data[i]) & 0xFF]);
  }
  return crc;
}

// Once a text is kept, the comparison is byte for byte, and a different size counts as a change.
// Before that only the CRC is there to compare with. An empty buffer skips memcmp, since an empty
// vector's data() may be null.
bool MemoFile::unchanged(const std::uint8_t* buffer, std::size_t size) const {
  if (kept_valid_) {
    return kept_.size() == size && (size == 0 || std::memcmp(kept_.data(), buffer, size) == 0);
  }
  return crc16_arc(buffer, size) == crc_;
}

void MemoFile::keep(const std::uint8_t* buffer, std::size_t size) {
  kept_.assign(buffer, buffer + size);
  kept_valid_ = true;
}

std::uint16_t MemoFile::kept_crc() const {
  return kept_valid_ ? crc16_arc(kept_.data(), kept_.size()) : crc_;
}

// Only a dot after the last slash starts an extension: "a/NAMES.DAT" gives "a/NAMES.MEM", but
// "a.b/NAMES" gives "a.b/NAMES.MEM".
std::string memo_file_name(const std::string& data_file_name) {
  auto slash = data_file_name.rfind('/');
  auto dot = data_file_name.rfind('.');
  std::string stem = data_file_name;
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) {
    stem = data_file_name.substr(0, dot);
  }
  return stem + ".MEM";
}

// The new file is just a header whose free head is 0. The file is synced before its directory, so
// that both the contents and the name are on disk when 0 is returned. It ends closed on success
// and on failure, and callers must open it.
int MemoFile::create(const std::string& name) {
  close();
  if (int rc = file_.create(name, Share::kDenyWrite); rc != 0) return rc;
  name_ = name;
  std::uint8_t header[kMemoHeaderSize] = {};
  header[0] = static_cast<std::uint8_t>(kMemoSignature & 0xFF);
  header[1] = static_cast<std::uint8_t>(kMemoSignature >> 8);
  int rc = file_.write_at(0, header, sizeof header);
  if (rc == 0) rc = file_.sync();
  if (rc == 0) rc = guild::host::sync_directory_of(file_.path());
  close();
  return rc;
}

// Any failure after the file is opened closes it again, so a nonzero result leaves no half-open
// state. The free head is taken as it stands here; read_header checks its range before it is used
// for a change.
int MemoFile::open(const std::string& name, Access access, Share share) {
  close();
  if (int rc = file_.open(name, access, share); rc != 0) return rc;
  name_ = name;
  std::uint8_t header[kMemoHeaderSize];
  std::size_t got = 0;
  int rc = file_.read_at(0, header, sizeof header, got);
  if (rc != 0) {
    close();
    return rc;
  }
  if (got < kMemoHeaderSize || (header[0] | (header[1] << 8)) != kMemoSignature) {
    close();
    return kInvalidMemoFile;
  }
  free_head_ = get32(header + 2);
  crc_ = 0;
  kept_valid_ = false;
  return 0;
}

// Also forgets that the free chain was verified, so the next file opened through this object gets
// its own check.
void MemoFile::close() {
  file_.close();
  name_.clear();
  free_head_ = 0;
  free_chain_verified_ = false;
  crc_ = 0;
  kept_valid_ = false;
}

// Callers go on to index by the number they have just rejected, so they rely on this call not
// returning.
void MemoFile::damaged() {
  file_halt(name_, kInvalidMemoFile);
}

// Asks for the file size on every call, so blocks appended since the last one are counted. A
// partial block at the end is left out: 6 + 2 * 256 + 100 bytes count as 2 blocks.
std::uint32_t MemoFile::block_count() {
  std::uint64_t size = 0;
  if (int rc = file_.size(size); rc != 0) halt_dos(name_, rc);
  if (size <= kMemoHeaderSize) return 0;
  std::uint64_t blocks = (size - kMemoHeaderSize) / kMemoBlockSize;
  return blocks > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<std::uint32_t>(blocks);
}

std::vector<std::uint32_t> MemoFile::next_numbers() {
  const std::uint32_t blocks = block_count();
  // Every block's next number, read a megabyte at a time: a pass over the file costs less
  // than one read per block.
  std::vector<std::uint32_t> next_of(static_cast<std::size_t>(blocks) + 1, 0);
  // 1 MiB holds 4096 blocks of 256 bytes; the last read takes only the blocks that remain.
  constexpr std::uint32_t kPerRead = (1u << 20) / kMemoBlockSize;
  std::vector<std::uint8_t> piece(static_cast<std::size_t>(kPerRead) * kMemoBlockSize);
  for (std::uint32_t first = 1; first <= blocks; first += kPerRead) {
    const std::uint32_t n = std::min(kPerRead, blocks - first + 1);
    std::size_t got = 0;
    if (int rc = file_.read_at(block_offset(first), piece.data(), n * kMemoBlockSize, got);
        rc != 0) {
      halt_dos(name_, rc);
    }
    if (got < n * kMemoBlockSize) damaged();
    for (std::uint32_t i = 0; i < n; ++i) next_of[first + i] = get32(&piece[i * kMemoBlockSize]);
  }
  return next_of;
}

// Marks every block reachable from the given links. Meeting a marked block means that a chain
// loops or that two chains share it; both are damage. The marks also bound the walk, since no
// block is passed twice.
std::vector<bool> MemoFile::live_blocks(const std::vector<std::uint32_t>& next_of,
                                        const std::vector<std::uint32_t>& live_links) {
  const std::size_t blocks = next_of.size() - 1;
  std::vector<bool> live(next_of.size(), false);
  for (const std::uint32_t link : live_links) {
    for (std::uint32_t block = link; block != 0; block = next_of[block]) {
      if (block > blocks || live[block]) damaged();
      live[block] = true;
    }
  }
  return live;
}

// Follows the free chain through the numbers already in memory. It is unsound when it leaves the
// file, enters a live block or meets itself; length then counts only the blocks before that point.
// Nothing halts here, so the caller decides what an unsound chain means.
MemoFile::FreeChainWalk MemoFile::walk_free_chain(const std::vector<std::uint32_t>& next_of,
                                                  const std::vector<bool>& live) const {
  FreeChainWalk walk;
  std::vector<bool> seen(next_of.size(), false);
  for (std::uint32_t block = free_head_; block != 0; block = next_of[block]) {
    // The range test must come first, because the other two index by block.
    if (block >= next_of.size() || live[block] || seen[block]) {
      walk.sound = false;
      break;
    }
    seen[block] = true;
    ++walk.length;
  }
  return walk;
}

// Compares the free chain with the blocks that records use, so that a block still holding a text
// is not handed out as free. This takes a pass over the whole file, so it runs once per opening,
// and not at all when no source of live links is set.
void MemoFile::verify_free_chain() {
  if (free_chain_verified_ || !live_links_) return;
  const std::vector<std::uint32_t> next_of = next_numbers();
  if (!walk_free_chain(next_of, live_blocks(next_of, live_links_())).sound) damaged();
  free_chain_verified_ = true;
}

// Changes start here, so that they work from the free head now in the file and not from one
// remembered earlier.
void MemoFile::read_header() {
  std::uint8_t header[kMemoHeaderSize];
  std::size_t got = 0;
  if (int rc = file_.read_at(0, header, sizeof header, got); rc != 0) halt_dos(name_, rc);
  if (got < kMemoHeaderSize || (header[0] | (header[1] << 8)) != kMemoSignature) damaged();
  free_head_ = get32(header + 2);
  if (free_head_ > block_count()) damaged();
}

void MemoFile::write_header() {
  std::uint8_t header[kMemoHeaderSize];
  header[0] = static_cast<std::uint8_t>(kMemoSignature & 0xFF);
  header[1] = static_cast<std::uint8_t>(kMemoSignature >> 8);
  put32(header + 2, free_head_);
  if (int rc = file_.write_at(0, header, sizeof header); rc != 0) halt_dos(name_, rc);
}

// A null text asks for the next number only, as chain walks do.
void MemoFile::read_block(std::uint32_t block, std::uint32_t& next, std::uint8_t* text) {
  if (block == 0 || block > block_count()) damaged();
  std::uint8_t bytes[kMemoBlockSize];
  std::size_t got = 0;
  if (int rc = file_.read_at(block_offset(block), bytes, sizeof bytes, got); rc != 0) {
    halt_dos(name_, rc);
  }
  if (got < kMemoBlockSize) damaged();
  next = get32(bytes);
  if (text != nullptr) std::memcpy(text, bytes + 4, kMemoTextSize);
}

// There is no range check, because write_new also uses this to append the block just past the end.
// Bytes after a short piece stay zero, which read_text turns back into blanks.
void MemoFile::write_block(std::uint32_t block, std::uint32_t next, const std::uint8_t* text,
                           std::size_t text_length_in_block) {
  std::uint8_t bytes[kMemoBlockSize] = {};
  put32(bytes, next);
  std::memcpy(bytes + 4, text, std::min(text_length_in_block, kMemoTextSize));
  if (int rc = file_.write_at(block_offset(block), bytes, sizeof bytes); rc != 0) {
    halt_dos(name_, rc);
  }
}

// Fills a partial last block with zeros so that it counts as a whole one: at 362 bytes, 100 lie
// beyond block 1, and 156 zeros bring the size to 518, two blocks. Without this, the next appended
// block would overwrite the partial one.
void MemoFile::pad_to_block_boundary() {
  std::uint64_t size = 0;
  if (int rc = file_.size(size); rc != 0) halt_dos(name_, rc);
  if (size < kMemoHeaderSize) damaged();
  std::uint64_t partial = (size - kMemoHeaderSize) % kMemoBlockSize;
  if (partial == 0) return;
  std::array<std::uint8_t, kMemoBlockSize> zeros{};
  if (int rc = file_.write_at(size, zeros.data(), kMemoBlockSize - partial); rc != 0) {
    halt_dos(name_, rc);
  }
}

// The whole buffer is kept, trailing blanks included, because unchanged compares full buffers of
// the same size. read_text alone leaves the kept text as it was.
void MemoFile::read(std::uint32_t link, bool record_deleted, std::uint8_t* buffer,
                    std::size_t size) {
  read_text(link, record_deleted, buffer, size);
  keep(buffer, size);
}

void MemoFile::read_text(std::uint32_t link, bool record_deleted, std::uint8_t* buffer,
                         std::size_t size) {
  // Blanks go in first, so a deleted record, a link of 0 or a chain shorter than the buffer needs
  // no padding later.
  std::memset(buffer, ' ', size);
  if (!record_deleted && link != 0) {
    std::uint32_t blocks = block_count();
    std::uint8_t text[kMemoTextSize];
    std::size_t filled = 0;
    std::uint32_t block = link;
    // At most size / 252 + 1 blocks are read, so a loop in the chain cannot hold us.
    while (true) {
      if (block == 0 || block > blocks) damaged();
      std::uint32_t next = 0;
      read_block(block, next, text);
      // Zeros after the text of the last block come back as blanks.
      std::size_t end = kMemoTextSize;
      while (end > 0 && text[end - 1] == 0) --end;
      std::memset(text + end, ' ', kMemoTextSize - end);
      // For a buffer of 600 the blocks supply 252, 252 and 96 characters. Once the rest fits in
      // one block the walk ends, whatever that block's next number says.
      std::size_t wanted = size - filled;
      if (wanted <= kMemoTextSize) {
        std::memcpy(buffer + filled, text, wanted);
        break;
      }
      std::memcpy(buffer + filled, text, kMemoTextSize);
      filled += kMemoTextSize;
      if (next == 0) break;
      block = next;
    }
  }
}

// Returns the link of the new chain, or 0 for an all-blank text, which touches no file. The text
// is kept before that early return, so a blank text too becomes the base for unchanged. A chain
// the record had before is not released here; that is the work of free_chain.
std::uint32_t MemoFile::write_new(const std::uint8_t* buffer, std::size_t size) {
  keep(buffer, size);
  std::size_t length = text_length(buffer, size);
  if (length == 0) return 0;
  read_header();
  // Must precede block_count, which would otherwise miss the partial block and give its number to
  // an appended one.
  pad_to_block_boundary();
  std::uint32_t blocks = block_count();
  std::size_t pieces = piece_count(length);

  // Choose every block first: free blocks from the head of the free chain, then blocks
  // appended at the end. A free chain that loops or leaves the file is damage.
  std::vector<std::uint32_t> chosen;
  chosen.reserve(pieces);
  if (free_head_ != 0) verify_free_chain();
  std::uint32_t free_head = free_head_;
  std::uint32_t end = blocks;
  // With 9 blocks, a free chain 7, 4 and three pieces, the choice is 7, 4, 10, and the free chain
  // ends up empty.
  for (std::size_t i = 0; i < pieces; ++i) {
    if (free_head != 0) {
      if (free_head > blocks ||
          std::find(chosen.begin(), chosen.end(), free_head) != chosen.end()) {
        damaged();
      }
      std::uint32_t next = 0;
      read_block(free_head, next, nullptr);
      chosen.push_back(free_head);
      free_head = next;
    } else {
      chosen.push_back(++end);
    }
  }
  // This number is about to become the free head in the header, so it is checked although its
  // block was not needed.
  if (free_head > blocks) damaged();

  // Each block's next number is the block the following piece uses; the last has 0. The
  // appended blocks go out in order, so the file grows by whole blocks.
  for (std::size_t i = 0; i < pieces; ++i) {
    std::size_t start = i * kMemoTextSize;
    std::uint32_t next = i + 1 < pieces ? chosen[i + 1] : 0;
    write_block(chosen[i], next, buffer + start, std::min(kMemoTextSize, length - start));
  }
  // When every block was appended, the header is still right and is not written.
  if (free_head != free_head_) {
    free_head_ = free_head;
    write_header();
  }
  return chosen.front();
}

// Puts the blocks of a chain at the head of the free chain and returns 0, the link of a record
// without text. The chain must still be among the live links when this is called only if the
// caller's list says so; the walk below checks it by itself.
std::uint32_t MemoFile::free_chain(std::uint32_t link) {
  if (link == 0) return 0;
  read_header();
  verify_free_chain();
  std::uint32_t blocks = block_count();
  // Collect the chain first: a loop or a number outside the file is found before anything
  // is written.
  std::vector<std::uint32_t> chain;
  std::vector<bool> seen(static_cast<std::size_t>(blocks) + 1, false);
  for (std::uint32_t block = link; block != 0;) {
    if (block > blocks || seen[block]) damaged();
    seen[block] = true;
    chain.push_back(block);
    std::uint32_t next = 0;
    read_block(block, next, nullptr);
    block = next;
  }
  // Each block is pushed in front of the last, so the order turns round: freeing 5, 6, 7 with head
  // 3 gives 7, 6, 5, 3. Only the four link bytes change; the old text stays in the block.
  for (std::uint32_t block : chain) {
    std::uint8_t next[4];
    put32(next, free_head_);
    if (int rc = file_.write_at(block_offset(block), next, sizeof next); rc != 0) {
      halt_dos(name_, rc);
    }
    free_head_ = block;
  }
  write_header();
  return 0;
}

// Reads through the file directly, since the class's own block reads halt on damage and this must
// go on to list further problems. A file without a readable header ends the check, as no chain can
// be walked from it.
std::vector<std::string> check_memo_file(MemoFile& memo, const std::vector<MemoChain>& chains,
                                         bool report_leaks) {
  std::vector<std::string> problems;
  StoreFile& file = memo.file();
  std::uint64_t size = 0;
  if (file.size(size) != 0) return {"memo file: size unreadable"};
  if (size < kMemoHeaderSize) return {"memo file: shorter than its header"};
  if ((size - kMemoHeaderSize) % kMemoBlockSize != 0) {
    problems.push_back("memo file: length " + std::to_string(size) + " is not 6 + 256 k");
  }
  std::uint8_t header[kMemoHeaderSize];
  std::size_t got = 0;
  if (file.read_at(0, header, sizeof header, got) != 0 || got < kMemoHeaderSize ||
      (header[0] | (header[1] << 8)) != kMemoSignature) {
    problems.push_back("memo file: bad header");
    return problems;
  }
  std::uint64_t blocks = (size - kMemoHeaderSize) / kMemoBlockSize;
  // owner[b]: 0 none, 1 the free chain, 2 + i the i-th record chain.
  std::vector<std::size_t> owner(static_cast<std::size_t>(blocks) + 1, 0);

  // Claims each block for one chain and stops that chain at its first problem. A block already
  // claimed by the same chain is a loop; one claimed by another is shared, and is reported against
  // the chain walked later.
  auto walk = [&](std::uint32_t start, std::size_t who, const std::string& what) {
    std::uint64_t steps = 0;
    for (std::uint32_t block = start; block != 0;) {
      if (block > blocks) {
        problems.push_back(what + ": block " + std::to_string(block) + " outside the file");
        return;
      }
      if (owner[block] == who) {
        problems.push_back(what + ": loops at block " + std::to_string(block));
        return;
      }
      if (owner[block] != 0) {
        problems.push_back(what + ": block " + std::to_string(block) + " is in two chains");
        return;
      }
      owner[block] = who;
      if (++steps > blocks) return;
      std::uint8_t next[4];
      if (file.read_at(block_offset(block), next, sizeof next, got) != 0 || got < 4) {
        problems.push_back(what + ": block " + std::to_string(block) + " unreadable");
        return;
      }
      block = get32(next);
    }
  };

  // The free chain goes first, so a block that is both free and in use is reported under the
  // record's name.
  walk(get32(header + 2), 1, "memo free chain");
  for (std::size_t i = 0; i < chains.size(); ++i) {
    if (chains[i].link == 0) continue;
    walk(chains[i].link, 2 + i, "memo of record " + std::to_string(chains[i].record));
  }
  // Blocks behind the point where a walk stopped are unclaimed too, so one broken chain can also
  // show up here as several stray blocks.
  if (report_leaks) {
    for (std::uint64_t b = 1; b <= blocks; ++b) {
      if (owner[b] == 0) problems.push_back("memo block " + std::to_string(b) + " is in no chain");
    }
  }
  return problems;
}

}  // namespace guild::files
