// What a form started from, in a folder shared by several operators: a record as it was
// read (status, link, the record and memo buffers' bytes) and the change stamp of the data
// file's header at that read. A save compares the record on disk with it under the write
// lock, so that nobody saves over a change they were not shown.
#pragma once

#include <cstdint>
#include <vector>

namespace guild::files {

struct RecordImage {
  std::uint32_t number = 0;  // the record number
  std::uint8_t status = 0;
  std::uint32_t link = 0;
  std::vector<std::uint8_t> record;  // the record buffer's bytes
  std::vector<std::uint8_t> memo;    // the memo buffer's bytes (empty without a memo)
  std::uint32_t change_date = 0;     // the header's stamp when it was read
  std::uint32_t change_time = 0;

  bool empty() const { return record.empty(); }
  bool operator==(const RecordImage&) const = default;
};

}  // namespace guild::files
