// The data file: an 85-byte self-describing header, the descriptor area copied from the
// declaration, then fixed-length records, each a 5-byte prefix (status, link) and the
// record buffer. All integers are little-endian; record numbers count from 1.
//
// Record n starts at data offset + (n - 1) x record length. Invariants kept after every
// change: records 1 .. record count are all allocated and each is live or on the free
// chain; the free chain is a stack (last deleted at its head) whose length is the deleted
// count; the last and first live record numbers are exact; the file never shrinks; the
// in-memory header (the file control block) equals the one on disk.
//
// Damage: every number read from the file is checked before use (record numbers within
// the record count, chain walks bounded by it, offsets and counts consistent with the
// size). A damaged file halts with 36 "INVALID DATA FILE" (or the code the open checks
// name) with the file's name as context; it never crashes or hangs. A failing host call
// after the open halts with the DOS error and the name followed by " :" and the extended
// error.
//
// Crash safety is the write-ahead log's (write_log.h): the record operations stage every
// write of a change there, and the change reaches the file whole or not at all, so the
// writes below need no order of their own and no flush.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "files/declaration.h"
#include "files/memo_file.h"
#include "files/store_file.h"
#include "runtime/host/file.h"

namespace guild::files {

inline constexpr std::uint16_t kDataSignature = 0x3343;
inline constexpr std::size_t kHeaderSize = 85;
inline constexpr std::size_t kFieldDescriptorSize = 27;
inline constexpr std::size_t kKeyDescriptorSize = 19;
inline constexpr std::size_t kComponentSize = 6;
inline constexpr std::size_t kPrefixSize = 5;

// Status byte bits of a record.
enum RecordStatus : std::uint8_t {
  kStatusAdded = 0x01,
  kStatusRewritten = 0x04,
  kStatusDeleted = 0x10,
  kStatusHeld = 0x40,
};

// The 85-byte header, field by field.
struct Header {
  std::uint16_t signature = kDataSignature;
  std::uint16_t attributes = 0;
  std::uint8_t key_count = 0;
  std::uint32_t record_count = 0;
  std::uint32_t deleted_count = 0;
  std::uint16_t field_count = 0;
  std::uint16_t picture_count = 0;
  std::uint16_t array_count = 0;
  std::uint16_t record_length = 0;  // with the 5-byte prefix
  std::uint32_t data_offset = 0;
  std::uint32_t last_live = 0;
  std::uint32_t first_live = 0;
  std::uint32_t first_free = 0;
  std::array<std::uint8_t, 12> record_name{};
  std::array<std::uint8_t, 12> memo_name{};
  std::array<std::uint8_t, 3> file_prefix{};
  std::array<std::uint8_t, 3> record_prefix{};
  std::uint16_t memo_length = 0;
  std::uint16_t memo_width = 0;
  std::uint32_t lock_word = 0;
  std::uint32_t change_time = 0;
  std::uint32_t change_date = 0;
  std::uint16_t checksum = 0;

  bool operator==(const Header&) const = default;
};

std::array<std::uint8_t, kHeaderSize> encode_header(const Header& header);
Header decode_header(const std::uint8_t* bytes);  // 85 bytes
// The 16-bit sum of the 85 header bytes with the checksum field taken as 0.
std::uint16_t header_checksum(const std::uint8_t* bytes);

// Descriptor bytes from a declaration: the field descriptors, each key descriptor with its
// component entries, then the pictures and arrays (none are declared in this system).
std::vector<std::uint8_t> encode_descriptors(const FileDecl& decl);
// Sum of the component lengths of a key.
std::uint16_t declared_key_length(const FileDecl& decl, const KeyDecl& key);
// The header of a new, empty file of this declaration (not yet stamped).
Header new_header(const FileDecl& decl);

struct RecordPrefix {
  std::uint8_t status = 0;
  std::uint32_t link = 0;
};

// An open data file: the host file, the file control block and its memo file.
struct DataFile {
  FileDecl* decl = nullptr;
  std::string name;  // full name as opened: the context of every halt on this file
  StoreFile file;
  Header header;        // the file control block's header values
  RecordPrefix prefix;  // of the record last read or written
  MemoFile memo;        // open when the file has a memo
  bool read_only = false;
  bool shared = false;
  // The bytes of the record read last (prefix and buffer), so that looking at a record's
  // status and then reading it costs one read. Every record write goes through
  // write_prefix/write_record, which drop it; no other program can write the file, or, in a
  // shared opening, the operation's header compare drops it when another one did.
  std::vector<std::uint8_t> cached;
  std::uint32_t cached_n = 0;
  // The file's bytes mapped for reading (not for a shared open), so that reading a record
  // is a copy from memory.
  guild::host::FileView view;

  bool is_open() const { return file.is_open(); }
  std::uint32_t live_count() const { return header.record_count - header.deleted_count; }
  std::uint64_t record_offset(std::uint32_t n) const {
    return header.data_offset + static_cast<std::uint64_t>(n - 1) * header.record_length;
  }
};

// Creates a data file for `decl` under `full_name` (truncating an existing one): header,
// descriptors, and the memo file when the declaration has one; the file is flushed and
// closed again. Key files are not made here. Returns 0 or the DOS error of creating the data
// file; a failure to create the memo file halts with 45 "INVALID FILENAME"; a later host
// failure halts with its DOS error.
int create_data_file(FileDecl& decl, const std::string& full_name);

// Opens `full_name` for `decl` and runs the open checks in order:
//  1 open read-write with deny-write; failing that, read-only with the same sharing
//    (`read_only` is then set: the caller ends OPEN with 67 when all else succeeds); when
//    both fail the DOS error is returned. Shared: the caller has opened f.file with
//    Share::kShared, and the access it got stands;
//  2 header short or signature not 3343h: halt 36; attribute 02h or 04h unlike the
//    declaration: halt 47;
//  3 attribute 01h or a lock word: wait a second and read again, Ctrl-Break honoured;
//  4 attribute 10h: 27 returned;
//  5 record length, key count, attribute 08h/02h/04h/20h unlike the declaration: halt 47;
//  6 the header becomes the file control block (counts and record numbers that contradict
//    each other: halt 36);
//  7 field descriptors short: halt 47;
//  8 memo length unlike the declaration: halt 47; the memo file opened (its codes returned);
//  9 key descriptors short: halt 38; a key's length or flags 10h/20h/40h unlike the
//    declaration: halt 42 (context: the key file's name);
//    then the records must start after the descriptors and the file must hold every record
//    counted: halt 36;
// 10 the header's create bit 80h made equal to the declaration's (rewritten).
// A returned code leaves everything closed. Halts name `full_name`. The data file and the
// memo file are entered in the run-time's list of open files (and left by close_data_file).
int open_data_file(DataFile& f, FileDecl& decl, const std::string& full_name, bool shared = false);
// Closes the memo file and the data file (nothing when not open).
void close_data_file(DataFile& f);

// read_header: reads and verifies the 85 bytes (halt 36 when short or not a data file) and
// takes them as the file control block.
void read_header(DataFile& f);
// write_header: builds the 85 bytes from the file control block and writes them at 0.
void write_header(DataFile& f);
// read_record: record n's prefix into f.prefix and the rest into the record buffer. A
// number outside 1 .. record count or a short read halts with 36. A deleted record is read
// like any other (callers test kStatusDeleted).
void read_record(DataFile& f, std::uint32_t n);
// Only the 5-byte prefix of record n (same checks).
RecordPrefix read_prefix(DataFile& f, std::uint32_t n);
// Record n's bytes (prefix and buffer) without touching the record buffer (same checks).
std::vector<std::uint8_t> read_record_bytes(DataFile& f, std::uint32_t n);
// write_record: the prefix (status, f.prefix.link) and the record buffer at record n
// (1 .. record count); f.prefix.status becomes `status`.
void write_record(DataFile& f, std::uint32_t n, std::uint8_t status);
// Only the 5-byte prefix of record n.
void write_prefix(DataFile& f, std::uint32_t n, const RecordPrefix& prefix);
// fdatasync of the data file; a failure halts (never retried).
void flush(DataFile& f);

// new_record_number: with the reclaim attribute and a free head whose prefix is deleted,
// that record (the free head moves on to its link, the deleted count drops; `reused` set);
// otherwise record count + 1. Changes only the file control block: the caller writes the
// header (and flushes) before it writes a reused record.
std::uint32_t new_record_number(DataFile& f, bool* reused = nullptr);
// stamp_change: the current standard time and date; never the same stamp twice (when the
// clock gives the stored stamp again the time advances by one hundredth, and within a burst
// of changes that already ran ahead of the clock the stamp keeps advancing). In a shared
// opening strictly increasing: the later of now and the stored stamp plus one hundredth,
// compared as (date, time) and carried over midnight, so that two computers' clocks or a
// clock set back never repeat one (the header compare of shared_op.h relies on it).
void stamp_change(DataFile& f);

// ADD's record part: a new number, the record buffer written with status 01h and
// f.prefix.link, the live numbers updated, stamp, header. Returns the record number.
std::uint32_t add_record(DataFile& f);
// DELETE's record part for record n (live): status with 10h set and 40h cleared, linked to
// the free head; the free head, the deleted count and the live numbers updated; stamp;
// header; then the record's memo chain (its link as stored before the delete) is freed.
// Halts 36 when record n is not live on disk.
void delete_record(DataFile& f, std::uint32_t n);
// PUT's record part: the buffer written in place with 04h added to the status; stamp;
// header.
void rewrite_record(DataFile& f, std::uint32_t n);

// Memo operations with the declaration's memo buffer and the current record's prefix.
void read_memo(DataFile& f);       // after read_record
void write_new_memo(DataFile& f);  // before add_record: sets f.prefix.link

// The checker: the header's counts against the file size, the free chain (acyclic, of the
// deleted count's length, only deleted records on it, every deleted record on it), the
// live numbers exact, and, with a memo, the memo file against the live records' links.
// Returns the problems found; empty for a sound file.
std::vector<std::string> check_data_file(DataFile& f);

}  // namespace guild::files
