// Setting a data file's header right after a run that was cut short.
//
// An add or a delete writes its record and the header and flushes both at once, so a power
// cut in that flush may leave the header on disk without the record, or the record without
// the header. Each change ends its flush before the next one writes, so only the last change
// can be out of step, and a run that changes anything leaves its repair mark first: the
// open after such a run reads every record's prefix and makes the header agree with them.
//  - A header counting records the file does not hold (an add at the end whose record never
//    reached the disk, or reached it as zeros) counts only the records that are there. A
//    record of zeros before the last (an import's unflushed adds reach the disk in any
//    order) is deleted.
//  - The deleted count, the free chain and the live numbers are taken from the records'
//    status bytes. A chain that does not run through exactly the deleted records (a delete
//    or an add into a free record cut in its flush, a leak left by an earlier crash) is
//    linked again, keeping each deleted record's link where it still leads to a deleted
//    record, so the chain the last change started from is found again.
// Live records are never written: the mend writes only the header and the prefixes of
// deleted records (and of records of zeros, which it deletes), so whatever it decides, no
// member is lost or overwritten.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "files/data_file.h"

namespace guild::files {

struct HeaderMend {
  Header header;                                                 // the header as it should be
  std::vector<std::pair<std::uint32_t, RecordPrefix>> prefixes;  // record, its new prefix
  std::vector<std::string> found;                                // what is out of step, in words
  // The first memo block of every live record, from the same pass over the records (for the
  // memo file's free-chain mend).
  std::vector<std::uint32_t> memo_links;
  bool needed() const { return !found.empty(); }
};

// Reads the records of `f` (its header as read from the disk, `file_size` bytes) and plans
// the mend; writes nothing.
HeaderMend plan_header_mend(DataFile& f, std::uint64_t file_size);
// Writes the planned links and the header, and flushes. The header becomes the file control
// block.
void apply_header_mend(DataFile& f, const HeaderMend& mend);

}  // namespace guild::files
