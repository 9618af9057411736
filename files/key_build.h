// BUILD: writes key files from scratch from the live records of their data file.
//
// One pass over the data file serves every key being built: each record's value for each
// key is appended to that key's sort memory. When the sort memory is full a key's entries
// are sorted and written as a run to the run file (the data file's name with ".KTP"),
// and the runs are merged when the tree is written. Entries are ordered by key value, then
// record number. The tree is packed bottom-up: full leaves (the last with the rest), and
// each upper level made of the greatest entries of the level below; the root is node 1 and
// the leaves take the highest node numbers.
//
// Equal values in a key without the duplicates flag are all entered, and listed in the
// report file (the data file's name with ".BLD"), created on the first duplicate of the
// build; the result is then 40. Each new tree is written to a temporary file, flushed and
// renamed over the old key file, so a crash leaves the old tree or the new one.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "files/data_file.h"
#include "files/key_file.h"
#include "runtime/host/file.h"

namespace guild::files {

// Bytes of sort memory one build may hold (shared by the keys built together); a small
// figure forces sorted runs. The default is a quarter of the machine's memory, from 512 MiB
// (the six member keys of about 1.7 million records) to 4 GiB (of about 13 million), chosen
// from the curve of time and peak against the setting in bench/README.md: sorting in memory
// beats sorting in runs, and a build holds only what its keys need.
void set_build_sort_memory(std::size_t bytes);
std::size_t build_sort_memory();
// Back to the default.
void reset_build_sort_memory();

// Rebuilds `keys` (keys of `data`, in declaration order) from the live records of the open
// data file. Each key file is closed first and opened again afterwards with `access`.
// Returns 0, or 40 when a key without the duplicates flag received equal values. DOS
// failures halt with the DOS error and the key file's name (the report file's name for the
// report); a data file shorter than its header says halts with 36.
int build_keys(DataFile& data, const std::vector<KeyFile*>& keys,
               host::Access access = host::Access::kReadWrite);

// The same for one key.
int build_key(DataFile& data, KeyFile& key, host::Access access = host::Access::kReadWrite);

// What a build cut short left of `keys` (the keys of one data file, in declaration order):
// each key's temporary tree and the run file, those that exist. OPEN removes them with the
// data file held.
std::vector<std::string> build_leftovers(const std::vector<KeyFile*>& keys);
void remove_build_leftovers(const std::vector<KeyFile*>& keys);

}  // namespace guild::files
