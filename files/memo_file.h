// The memo file: the free text of each record, kept outside the record in chained blocks.
//
// Layout: a 6-byte header (signature 334Dh, bytes 4Dh 33h; 4-byte first free block) and
// 256-byte blocks, block n (from 1) at 6 + (n - 1) x 256. A block is a 4-byte next number
// (0 = last; for a free block the next free block) and 252 text bytes; in a memo's last
// block the bytes after the text are zero. Only the text up to its last non-blank character
// is stored, so an empty memo has no block and the record's link is 0.
//
// Invariants kept here: every block is in exactly one record's chain or on the free chain;
// the file length is 6 + 256 k after every write (a partial last block left by another
// program is padded with zeros before anything is appended).
//
// Damage: every block number read from the file is checked against the block count, and
// every chain walk is bounded by it. A chain that loops, leaves the file or hits a short
// block halts with 60 "INVALID MEMO FILE" naming the memo file; a failing host call halts
// with its DOS error.
//
// A changed memo is never written over its old chain: the new text goes to a chain of its
// own and the old chain is freed after, within the same change of the write-ahead log.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "files/store_file.h"
#include "runtime/host/file.h"

namespace guild::files {

inline constexpr std::uint16_t kMemoSignature = 0x334D;
inline constexpr std::size_t kMemoHeaderSize = 6;
inline constexpr std::size_t kMemoBlockSize = 256;
inline constexpr std::size_t kMemoTextSize = 252;

// CRC-16 of the ARC kind: reflected polynomial A001h, initial value 0.
std::uint16_t crc16_arc(const std::uint8_t* data, std::size_t n);

// The memo file's name for a data file: its extension replaced by ".MEM".
std::string memo_file_name(const std::string& data_file_name);

class MemoFile {
 public:
  // Creates the file (upper-case name) with the 6-byte header: signature, free head 0.
  // Returns 0 or the DOS error.
  int create(const std::string& name);
  // Opens an existing memo file and checks its header. Returns 0, the DOS error of the open
  // (2 when the file is missing), or 60 for a file shorter than 6 bytes or with another
  // signature (the file is closed again).
  int open(const std::string& name, guild::host::Access access, guild::host::Share share);
  void close();
  bool is_open() const { return file_.is_open(); }
  // The name under which the file was opened (the halt context).
  const std::string& name() const { return name_; }
  StoreFile& file() { return file_; }

  // read_memo: fills `buffer` (size bytes) from the chain starting at `link`; blanks when
  // the record is deleted or the link is 0. Trailing zero bytes of a block's text come back
  // as blanks. Keeps the CRC of the buffer.
  void read(std::uint32_t link, bool record_deleted, std::uint8_t* buffer, std::size_t size);
  // The same text without keeping it (a save's compare in a shared folder).
  void read_text(std::uint32_t link, bool record_deleted, std::uint8_t* buffer, std::size_t size);
  // write_new_memo: stores the buffer as a new chain (free blocks first, then appended
  // blocks) and returns the first block (0 for an all-blank buffer: nothing written).
  // Keeps the CRC.
  std::uint32_t write_new(const std::uint8_t* buffer, std::size_t size);
  // free_memo: puts the chain at `link` on the free chain, block by block in chain order
  // (so it ends up reversed) and writes the header. Returns the new link, 0.
  std::uint32_t free_chain(std::uint32_t link);

  // The change test. The memo as last read or written is kept byte for byte, so a changed
  // memo is always told from an unchanged one (a 16-bit CRC alone would let one edit in
  // 65536 go unsaved). kept_crc() is the CRC-16/ARC of that state; set_kept_crc() declares a
  // state by its CRC alone (for example after clearing the buffer for a new record), and
  // the next test then compares CRCs.
  bool unchanged(const std::uint8_t* buffer, std::size_t size) const;
  void keep(const std::uint8_t* buffer, std::size_t size);
  std::uint16_t kept_crc() const;
  void set_kept_crc(std::uint16_t crc) {
    crc_ = crc;
    kept_valid_ = false;
  }

  // The first blocks of every live record's memo, asked for once per open before the free
  // chain is first used: a free head or free link that leads into a live chain, or out of
  // the file, then halts with 60 before any block is written (a damaged header would
  // otherwise hand out another member's blocks).
  void set_live_links(std::function<std::vector<std::uint32_t>()> live_links) {
    live_links_ = std::move(live_links);
  }

  // For the checker and tests: the header's free head as last read and the block count.
  std::uint32_t free_head() const { return free_head_; }
  std::uint32_t block_count();
  // Reads the header from the file (halts 60 when short or with another signature).
  void read_header();
  // Reads one block's next number and text (halts 60 for a number out of range or a short
  // block).
  void read_block(std::uint32_t block, std::uint32_t& next, std::uint8_t* text);

 private:
  void write_header();
  void write_block(std::uint32_t block, std::uint32_t next, const std::uint8_t* text,
                   std::size_t text_length);
  void pad_to_block_boundary();
  std::uint32_t take_block(bool from_free_chain);
  [[noreturn]] void damaged();
  // The check of set_live_links(), once per open.
  void verify_free_chain();
  // Every block's next number ([0] unused), in one pass over the file.
  std::vector<std::uint32_t> next_numbers();
  // The blocks of the chains starting at `live_links`; 60 for a chain that leaves the file,
  // loops or meets another.
  std::vector<bool> live_blocks(const std::vector<std::uint32_t>& next_of,
                                const std::vector<std::uint32_t>& live_links);
  // The free chain from the header: sound while it stays in the file, off the `live` blocks
  // and free of loops; its length up to where it stops being so.
  struct FreeChainWalk {
    bool sound = true;
    std::size_t length = 0;
  };
  FreeChainWalk walk_free_chain(const std::vector<std::uint32_t>& next_of,
                                const std::vector<bool>& live) const;

  StoreFile file_;
  std::string name_;
  std::uint32_t free_head_ = 0;
  std::uint16_t crc_ = 0;
  std::vector<std::uint8_t> kept_;
  bool kept_valid_ = false;
  std::function<std::vector<std::uint32_t>()> live_links_;
  bool free_chain_verified_ = false;
};

// A problem the memo checker found; empty list = a sound file.
struct MemoChain {
  std::uint32_t record = 0;  // the record whose link starts the chain
  std::uint32_t link = 0;
};
// Checks the memo file against the records' links: the free chain and every record's chain
// acyclic and within the file, no block in two chains, and the length 6 + 256 k. With
// `report_leaks`, blocks in no chain are reported too (a crash may leave such blocks; they
// cost space, never text). Reads only; never halts.
std::vector<std::string> check_memo_file(MemoFile& memo, const std::vector<MemoChain>& chains,
                                         bool report_leaks = true);

}  // namespace guild::files
