// One operation on a table in a folder shared by several operators: the locks it takes, the
// header compare that tells it what another operator changed, and the finishing of a change
// whose writer died between its commit and the end of its apply.
//
// Locks (lock_bytes.h), in this order: pending, update; a read lock is never turned into a
// write lock while held (a write operation inside a read bracket lets the read lock go first).
//
// Every operation starts with the header compare: the 85 bytes of the data file's header
// against those this operator saw last. Equal: every copy in memory (the file control block,
// key headers and roots, the memo header) is right. Different: they are read again and the
// reading key finds its position again by key value and record number.
#pragma once

#include <cstdint>

#include "files/file_state.h"
#include "files/lock_bytes.h"

namespace guild::files {

enum class OpKind { kRead, kWrite };

// A scoped operation: takes the locks and runs the header compare when it is the outermost
// guard of a shared table; nothing for an unshared one. Guards nest: inner ones take nothing
// (a write guard inside a read guard lets the read lock go and takes the write lock).
class SharedOp {
 public:
  SharedOp(FileState& s, OpKind kind);
  // Ends the operation; after a write operation whose commit took the log past its size,
  // the checkpoint follows (it may halt, as every checkpoint may).
  ~SharedOp() noexcept(false);
  SharedOp(const SharedOp&) = delete;
  SharedOp& operator=(const SharedOp&) = delete;

 private:
  void begin(FileState& s);
  FileState* s_ = nullptr;  // set once the operation has begun
  bool writer_ = false;
};

// The checkpoint of a shared table (write_log.h), under the checkpoint byte.
void checkpoint_shared(FileState& s);

// A batch's write lock, kept from its first change to its commit, let go once it committed.
void release_kept_lock(FileState& s);

// Takes the open byte for writing without waiting: true when nobody else has the table
// open (the caller is then alone until share_again()).
bool try_alone(FileState& s);
void share_again(FileState& s);

// The image of record n as the files hold it now (the buffers are not touched).
RecordImage image_on_disk(FileState& s, std::uint32_t n);
// Keeps the image of the record just read into the buffers (shared tables only).
void keep_image(FileState& s, std::uint32_t n);

// A save's compare, under the write lock: 0 when record n equals `image` (deleted bit, link,
// record and memo bytes); else 74 when it was deleted after the image (deleted now, in the
// delete ring after the image's stamp, or the ring overrun since) or 73, with their version
// kept for theirs().
int compare_with_image(FileState& s, std::uint32_t n, const RecordImage& image);

}  // namespace guild::files
