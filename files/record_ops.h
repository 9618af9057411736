// The file statements the procedures use: open, create, close, position (SET), read in key
// or record order (NEXT, PREVIOUS, SKIP), read one record (GET), write (ADD, PUT, DELETE),
// ask (POINTER, EOF, BOF, DUPLICATE), cache a key and rebuild keys (BUILD).
//
// Every operation works on a declared file and its record buffer. Except EOF, BOF and
// POINTER, each one first sets the error code to 0; expected outcomes only set a code
// (listed per operation), everything else halts with a code and the name of the file (or
// the operation's own text, "ERROR IN NEXT", when the file is not open). SET, GET, ADD,
// DUPLICATE and CACHE open a closed file themselves; when that opening fails they halt.
//
// Durability: when ADD, PUT or DELETE returns, every byte the change wrote to the data, memo
// and key files is durable in the write-ahead log (write_log.h), so a crash or power cut
// leaves the change whole or absent, and the next OPEN replays what the files lack. The
// files are opened deny-write, so a second program on the same folder is refused and never
// writes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "files/declaration.h"

namespace guild::files {

// A key operand: key `index` (0-based, declaration order) of `file`.
struct Key {
  FileDecl* file = nullptr;
  int index = 0;
};
// The key of that name ("GLD:BY_NAME", letter case ignored), of that declaration (one of
// file.keys) or of that number (counted from 1, as in the key file's name); each halts with
// 47 when the file has no such key.
Key key_of(FileDecl& file, std::string_view name);
Key key_of(FileDecl& file, const KeyDecl& key);
Key key_of(FileDecl& file, int number);

// OPEN: 0, or 45, 51, 27, 38, 46, 60, a DOS error (2, 5, 32, ...), or 67 (opened, but read
// only). Halts with 66 for a refused extension and with the damaged-file codes.
int open(FileDecl& file);
// CREATE: 45, 54, 66, a DOS error creating the data file, then what OPEN returns.
int create(FileDecl& file);
// CLOSE: 0, or 37 when the file is not open.
int close(FileDecl& file);
// BUILD: rebuilds every key of the file (or one key) from the data file; 40 when a key
// that allows no duplicates received equal values (listed in the .BLD report), else 0.
int build(FileDecl& file);
int build(const Key& key);

// SET(key): the next NEXT reads the first entry, the next PREVIOUS the last.
void set(const Key& key);
// SET(key, key): positions at the key value the second key builds from the record buffer.
void set(const Key& key, const Key& value_key);
// SET(key, key, n): the same with record number n among equal key values.
void set(const Key& key, const Key& value_key, std::int32_t record);
// SET(file), SET(file, n): record order from the first live record, or from record n.
void set(FileDecl& file);
void set(FileDecl& file, std::int32_t record);
// SET(key, n): key order from the n-th entry.
void set_nth(const Key& key, std::int32_t n);

// NEXT, PREVIOUS: 33 at the end of the sequence (the record buffer is then unchanged).
void next(FileDecl& file);
void previous(FileDecl& file);
// SKIP: moves n entries (negative: backward) without reading.
void skip(FileDecl& file, std::int32_t n);

// GET by record number, by the key value in the record buffer, or the n-th entry of a key:
// 35 when there is no such record.
void get(FileDecl& file, std::int32_t record);
void get(FileDecl& file, const Key& key);
void get_nth(const Key& key, std::int32_t n);

// ADD: 40 when a key without duplicates already has the value (nothing written).
void add(FileDecl& file);
// PUT: 33 without a current record; 40 for a duplicate (nothing written). In a shared
// folder also 73 when another operator changed the record since it was read, 74 when
// another deleted it (nothing written; shared_access.h has their version).
void put(FileDecl& file);
// DELETE: 33 without a current record; shared, 73 and 74 as PUT.
void erase(FileDecl& file);

// Bulk adds (an import): from begin_batch() the changes of the file are committed to its
// log `per_commit` at a time, and end_batch() commits the rest, so a failure or a power cut
// leaves whole batches only. batch_committed() counts the changes of the batch that are in.
// The import's batch (measured in bench/README.md: fewer, larger commits cost less).
inline constexpr std::size_t kAddsPerBatch = 10000;
// In a shared folder a batch holds the table's write lock until its commit: fewer rows.
inline constexpr std::size_t kSharedAddsPerBatch = 1000;
void begin_batch(FileDecl& file, std::size_t per_commit);
void end_batch(FileDecl& file);
std::uint64_t batch_committed(FileDecl& file);

// POINTER: the current record number, 0 when the file is not open or has none.
std::int32_t pointer(FileDecl& file);
// POINTER(key): the current record's position in key order, 0 when absent.
std::int32_t pointer(const Key& key);
// EOF, BOF: 1 when the file is not open or holds no live record, else the flag.
int eof(FileDecl& file);
int bof(FileDecl& file);
// DUPLICATE: 1 when writing the record buffer would duplicate a key that allows none.
int duplicate(const Key& key);
int duplicate(FileDecl& file);
// CACHE: holds the upper nodes of the key's tree in memory (results never change).
void cache(const Key& key, double amount = 1.0);

// Closes every open file (the shutdown step does this at every exit).
void close_all_files();
// Registers close_all_files() as a shutdown step (done once at start-up).
void register_file_shutdown();

// The full name under which an open file was opened, "" when closed.
std::string open_name(FileDecl& file);
// The full names of every file an open file consists of, as opened: the data file, its memo
// file, its key files in declaration order (an index that is not open left out). Empty when
// the file is closed.
std::vector<std::string> open_file_names(FileDecl& file);
// The name rules of OPEN and CREATE: the declared name with trailing blanks removed,
// ".DAT" added when it has no extension, made a full path with its extension upper-cased.
// Returns 0, 45 (not a valid DOS name) or 66 (an extension reserved for the other files).
int full_file_name(const std::string& declared, std::string& full);

// True when the data file of `file` exists and its header counts at least one record, or
// when a file is there whose header cannot be read (such a file is never taken as empty).
// Reads only, without opening the file as OPEN does: start-up asks it before it creates a
// file whose OPEN said 2, which a missing memo file says too.
bool data_file_holds_records(FileDecl& file);

}  // namespace guild::files
