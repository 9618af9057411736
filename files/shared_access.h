// A table in a folder shared by several operators, as the forms and browses see it: the
// image a save is compared with, the other operator's version after a refused save, the
// poll that tells a screen the table changed, and holds on a record while a form edits it.
//
// Every call works on a declared file that is open; in an unshared folder they cost nothing
// and say nothing changed (no image is kept, no hold is taken).
#pragma once

#include <cstdint>
#include <memory>

#include "files/declaration.h"
#include "files/record_image.h"

namespace guild::files {

class SharedOp;

// Several statements as one read operation, so that what they read is one moment of the
// table (a browse's page, a listing, an export): the read lock is held from here to the end
// of the scope, and the statements inside take no locks of their own; writers wait
// meanwhile. Nothing when the table is not shared or not open.
class ReadBracket {
 public:
  explicit ReadBracket(FileDecl& file);
  ~ReadBracket();
  ReadBracket(const ReadBracket&) = delete;
  ReadBracket& operator=(const ReadBracket&) = delete;

 private:
  std::unique_ptr<SharedOp> op_;
};

// The image of the record last read into the buffer (empty when the table is not shared or
// nothing was read).
RecordImage image_of_current(FileDecl& file);
// PUT and DELETE compare the record on disk with the image kept by the last read of the
// current record; a form that reads other records of the same file in between keeps its own
// and sets it back before the save. The image's record becomes the current record.
void set_image(FileDecl& file, const RecordImage& image);
// After 73 (changed by another operator): their version, as read in the write operation
// that refused the save (empty before any refusal).
RecordImage theirs(FileDecl& file);
// An image's record bytes (and memo) into the record buffer (and memo buffer).
void load_image_into_buffer(FileDecl& file, const RecordImage& image);

// True when another operator changed the table since this process last asked, or since one
// of its operations saw the change. A read of the header under the read lock; false when
// not shared.
bool changed_by_others(FileDecl& file);
// Whether record n is there and not deleted (false after another operator's delete).
bool record_live(FileDecl& file, std::uint32_t record);
// The operator slot that deleted record n after the image `since` was read, from the ring
// of the last 64 deletes; -1 when unknown (not shared, not deleted since, or too long ago).
int deleted_by_slot(FileDecl& file, std::uint32_t record, const RecordImage& since);
// The time of day of that delete (a standard time number, hundredths since midnight plus
// one), 0 when unknown.
std::uint32_t deleted_at(FileDecl& file, std::uint32_t record, const RecordImage& since);

// Holds: 0, or 43 (RECORD IS ALREADY HELD) when another operator holds record n; never
// waits. A table holds one record at a time: a new hold releases the last.
int hold_record(FileDecl& file, std::uint32_t record);
void release_hold(FileDecl& file);
// The record this process holds in the table, 0 for none.
std::uint32_t held_record(FileDecl& file);

// This table is open in shared mode.
bool shared_open(FileDecl& file);

// This process's operator slot in the operator list, set when it joins (-1: not joined);
// entered with every delete in the ring.
void set_operator_slot(int slot);
int operator_slot();

}  // namespace guild::files
