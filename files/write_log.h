// The write-ahead log of a data file (GUILD.DAT: GUILD.WAL), its checkpoint and its
// recovery: what makes every change atomic and durable through a power cut.
//
// A change stages every write it makes to the data, memo and key files (store_file.h). Its
// commit appends each staged byte range to the log as a checksummed frame, then a commit
// frame, and makes them durable with one fdatasync of the log; only then is the change done,
// and only then are the ranges written to the files, which are left unflushed. A checkpoint
// (at a clean close, before a key build, when the log passes its size limit) flushes the
// files and then resets the log; a clean close removes it, so a closed folder holds only the
// files of old. The start after a run cut short replays every committed change in order
// before anything reads a record and ignores an uncommitted or torn tail; it flushes
// nothing and carries on with the log, which the next checkpoint resets: byte images, so a
// second cut during or after the replay replays them again.
//
// Layout (little-endian). The first 4096 bytes are the header page: "GUILDWAL", version 1,
// the offset of the first frame (4096), a 64-bit salt, flags (bit 0: the key files must be
// rebuilt), two 64-bit words and room after them kept zero for a log shared by several
// programs, and an XXH3 checksum of the 56 bytes before it. A frame: "WALF", kind (1 a
// write, 2 a commit), file number (0 the data file, 1 the memo file, 2 + n key n), change
// number, file offset (a commit: the number of writes of its change), length, the checksum
// of the frame before it (the salt for the first), the bytes, and an XXH3 checksum of the
// frame seeded with the salt. A reset writes a new salt, so frames of an earlier generation
// left past the tail never verify, and each frame names its predecessor's checksum, so no
// frame counts unless every frame before it does.
//
// Shared by several programs (shared_op.h), one log serves them all, written only under the
// table's update write lock. A file beside it (GUILD.WAM) then holds the marks a writer reads
// when it takes the lock: the salt of their generation, applied-to (the log's end; every
// frame before it is in the files), applying (the end of a committed delete whose writer has
// not yet written it to the files, 0 for none), the change number and checksum at
// applied-to, and a ring of the last 64 deletes (stamp, record, operator slot). They are not
// in the log: a page of the log written between two commits, even one outside what the next
// commit writes, made that commit's flush a fifth slower. A shared commit makes its frames
// durable with their own write; a writer that finds applying set, or a whole change at
// applied-to, finishes that change from its frames (byte images: idempotent). The marks serve
// a program that died (its writes live on in the page cache) and are never flushed; a power
// cut is recovered from the frames, read from the first as ever. The marks file goes with
// the log.
//
// Damage: a header whose checksum fails, or a frame that fails while a frame of a later
// change verifies after it (the committed part, not a tail cut short), halts with 36
// naming the log.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "files/store_file.h"
#include "runtime/host/file.h"

namespace guild::files {

inline constexpr std::uint8_t kDataFileNumber = 0;
inline constexpr std::uint8_t kMemoFileNumber = 1;
inline constexpr std::uint8_t kFirstKeyFileNumber = 2;
inline constexpr std::uint64_t kLogHeaderPage = 4096;
inline constexpr std::size_t kLogFrameOverhead = 48;

// The log's name for the data file `data_name`, and that of its marks in a shared folder.
std::string log_file_name(const std::string& data_name);
std::string log_marks_name(const std::string& data_name);

// One byte range a change writes to file number `file`.
struct LoggedWrite {
  std::uint8_t file = 0;
  std::uint64_t offset = 0;
  std::vector<std::uint8_t> bytes;
};

// What a log holds, read without writing anything.
struct LogContents {
  bool exists = false;
  bool rebuild_needed = false;
  std::vector<std::vector<LoggedWrite>> changes;  // the committed changes, in order
  // recover_log() could not write them: the log or a file it covers may not be written
  // (read-only files, folder or mount). The opening is then read-only, the changes laid over
  // the files for reading, and the log left for a start that may write.
  bool replay_refused = false;
  std::string damage;  // in words; empty when sound
  // Where the committed part ends, for carrying on with the log: its salt (0: no header on
  // disk), the offset after the last commit frame, that change's number and checksum.
  std::uint64_t salt = 0;
  std::uint64_t end = 0;
  std::uint64_t last_change = 0;
  std::uint64_t chain = 0;
};
LogContents read_log(const std::string& log_name);

// Replays a log left by a run cut short onto the closed files named by file number in
// `file_names` (an empty name, or a file that is not there, is passed over), unflushed: the
// log stays, and the run carries on with it (WriteLog::adopt), so that a cut before the next
// checkpoint replays the same changes again. Returns what the log held; halts with 36 naming
// the log when it is damaged, or with the DOS error of a failing write. Nothing is written when
// the log or a file its changes reach may not be written (replay_refused).
// `shared_data`: in a shared folder, the data file as the first one in holds it (its open
// byte locked for writing); the data file's writes go through it, the other files are
// opened shared, and every file written is flushed before it returns (the first one in
// then makes a new log).
LogContents recover_log(const std::string& data_name, const std::vector<std::string>& file_names,
                        host::File* shared_data = nullptr);

// One entry of a shared log's ring of deletes.
struct LoggedDelete {
  std::uint32_t date = 0;
  std::uint32_t time = 0;
  std::uint32_t record = 0;
  std::int32_t slot = -1;
};
inline constexpr std::size_t kDeleteRing = 64;

class WriteLog {
 public:
  WriteLog() = default;
  WriteLog(const WriteLog&) = delete;
  WriteLog& operator=(const WriteLog&) = delete;
  ~WriteLog() {
    view_.unmap();
    marks_view_.unmap();
    marks_.close();
    file_.close();
  }

  // Names the log after `data_name` and binds the files it covers (by file number; null
  // for none). Nothing is opened: the log is created by the first commit of a run.
  // A log bound for reading only never writes.
  void bind(const std::string& data_name, const std::vector<StoreFile*>& files, bool writable);
  // The log's own file (closed until the first commit of an unshared run), and its marks
  // file (open in a shared run).
  host::File& file() { return file_; }
  host::File& marks_file() { return marks_; }
  const std::string& name() const { return name_; }
  void set_writable(bool writable) { writable_ = writable; }

  // A change: begin() stages every write of the bound files, commit() makes them durable in
  // the log and writes them to the files (a failure halts naming the file), abandon() drops
  // them. Within a batch a commit only counts its change and every `per_commit`-th one, and
  // the batch's end, commit all the changes since the last.
  void begin() { staging_ = true; }
  bool staging() const { return staging_; }
  void commit();
  void abandon();
  void begin_batch(std::size_t per_commit);
  void end_batch();
  bool batching() const { return per_commit_ != 0; }
  // Changes made durable by this run, counting those of batches.
  std::uint64_t committed_changes() const { return committed_; }
  // The bytes of the log in use: the header page and the frames since the last reset (the
  // file itself is written out to the checkpoint size); 0 before the run's first commit.
  std::uint64_t used_bytes() const { return file_.is_open() ? end_ : 0; }

  // Carries on with the log that recover_log() replayed: new changes follow its last commit,
  // and the next checkpoint flushes the files the replay wrote. A log without a header on
  // disk held nothing, and is removed.
  void adopt(const LogContents& contents);

  // The committed changes of a log a reader may not replay (a read-only open, a check),
  // staged over the files so that reads see them as the replay will leave them.
  void stage_for_reading(const LogContents& contents);

  // Flushes the files and resets the log (halts on a failure). Nothing when this run has
  // logged nothing.
  void checkpoint();
  // A clean close: the files flushed and the log removed; nothing halts. The log stays for
  // the next start when a write or flush after a commit failed, or while the key files must
  // be rebuilt.
  void close();

  // Damage in a key file: the log's header says so, durably, until keys_rebuilt().
  void require_rebuild();
  bool rebuild_needed() const { return rebuild_needed_; }
  void keys_rebuilt();

  // The staged writes and the committed ones not yet in the files, for the bound files' reads.
  void stage(std::uint8_t file, std::uint64_t offset, const void* data, std::size_t n);
  bool has_staged(std::uint8_t file) const;
  bool overlaps(std::uint8_t file, std::uint64_t offset, std::size_t n) const;
  std::uint64_t staged_end(std::uint8_t file) const;
  // Lays the staged bytes of [offset, offset + n) over `buffer`, of which the file gave
  // `got` bytes; `got` grows to what the staged writes add.
  void overlay(std::uint8_t file, std::uint64_t offset, std::uint8_t* buffer, std::size_t n,
               std::size_t& got) const;

  // Shared mode. start_shared(): the first program in makes the log of a new generation (the
  // files it replayed flushed first, the ring of deletes kept); a later one opens the log
  // the first one made. Halts with the DOS error naming the log.
  void start_shared(bool first_in, bool rebuild_needed);
  bool shared() const { return shared_; }
  // Under the update write lock, before a change: the header and marks read, and a change a
  // dead writer committed but did not finish written to the files. Halts 36 for damage.
  void enter_write();
  // Under the update lock: whether a committed change waits to be finished (marked
  // applying, or whole at applied-to).
  bool applying_marked();
  // Entered in the ring with the next commit.
  void note_delete(const LoggedDelete& entry);
  // The ring as the log holds it (under the update lock), oldest first, and the number of
  // deletes ever entered.
  std::vector<LoggedDelete> deletes(std::uint64_t* total = nullptr);
  // A shared checkpoint, in two steps so that nobody waits for the long flush: the files
  // flushed without the update lock (flush_shared_files), then under the write lock (after
  // enter_write) checkpoint(): a second, short flush and the log's new generation, when it
  // is still due. checkpoint_due(): this operator's last commit took the log past its size.
  bool checkpoint_due() const;
  void flush_shared_files();
  // On a local disk: the log mapped, so that what every operation reads of it (its header
  // page, the frame at applied-to) takes no system call. Off it a mapping may show a page
  // another client changed, so the log is read.
  void map_for_reading();

  // The log size past which a commit checkpoints.
  static void set_checkpoint_size(std::uint64_t bytes);
  static std::uint64_t checkpoint_size();

 private:
  using Extents = std::map<std::uint64_t, std::vector<std::uint8_t>>;
  static void lay_over(const Extents& extents, std::uint64_t offset, std::uint8_t* buffer,
                       std::size_t n, std::size_t& got);
  // A range of a staged write that differs from the file's bytes (pointing into staged_).
  struct Piece {
    std::uint64_t offset = 0;
    const std::uint8_t* bytes = nullptr;
    std::size_t length = 0;
  };
  void changed_pieces(StoreFile* file, std::uint64_t offset, const std::vector<std::uint8_t>& bytes,
                      std::vector<Piece>& out);
  // Writes a committed change's spans to its file; spans a short gap apart go in one write,
  // the gap filled with the bytes the file has there. 0, or the DOS error.
  int apply_spans(StoreFile& file, const std::vector<Piece>& spans);
  // Shared, each file's header (at its start) goes last: a program opening the file while
  // a dead writer's change waits to be finished finds every record or node its header
  // counts. 0, or the DOS error.
  int apply_header_last(StoreFile& file, const std::vector<Piece>& spans);
  void commit_staged();
  void create_log();
  int make_file(host::Share share);
  void write_header();
  int flush_files();
  // A failed flush keeps the log for the next start, and halts.
  void flush_or_fail();
  // A new salt: frames of the generation before no longer verify.
  void new_generation();
  void write_marks(std::uint64_t applying, bool with_ring);
  // The end of a whole committed change at applied-to (its writer died before it marked it
  // applying), else 0.
  // `chain_after`: the checksum at that end.
  std::uint64_t committed_past(std::uint64_t applied, std::uint64_t change, std::uint64_t chain,
                               std::uint64_t* chain_after = nullptr);
  void reset_shared();
  void leave_shared();
  // A shared log's bytes, from its mapping where it holds them.
  int read_shared(std::uint64_t offset, void* buffer, std::size_t n, std::size_t& got);
  // The first n bytes of its marks: false when they could not be read (`dos_error`, or 0 for
  // a file too short); read_marks_or_halt() halts then, naming the marks file (36 when short).
  bool read_marks(std::uint8_t* out, std::size_t n, int& dos_error);
  void read_marks_or_halt(std::uint8_t* out, std::size_t n);
  [[noreturn]] void fail(const std::string& file_name, int dos_error);

  std::string name_;
  std::string data_name_;    // whose mode and group the log takes when it is made
  std::string failed_name_;  // the file whose flush failed
  std::vector<StoreFile*> files_;
  std::vector<Extents> staged_;
  std::vector<std::uint64_t> staged_end_;  // of each file's staged writes
  std::vector<std::uint8_t> compare_buffer_;
  std::vector<std::uint8_t> apply_buffer_;
  // The committed writes of a log left by a cut run that a reader may not replay
  // (stage_for_reading): laid over the files' bytes, never written.
  std::vector<Extents> unapplied_;
  std::vector<std::uint64_t> unapplied_end_;
  host::File file_;
  host::FileView view_;  // shared, on a local disk (map_for_reading)
  std::string marks_name_;
  host::File marks_;
  host::FileView marks_view_;
  std::uint64_t salt_ = 0;
  std::uint64_t end_ = kLogHeaderPage;
  std::uint64_t change_ = 0;
  std::uint64_t chain_ = 0;
  std::uint64_t committed_ = 0;
  bool writable_ = false;
  bool staging_ = false;
  bool kept_for_replay_ = false;
  bool rebuild_needed_ = false;
  bool read_view_ = false;
  bool shared_ = false;
  std::vector<std::uint8_t> ring_;  // the ring's bytes as read by enter_write()
  std::uint32_t deletes_ = 0;       // deletes ever entered in the ring
  bool ring_changed_ = false;
  std::size_t per_commit_ = 0;
  std::size_t in_batch_ = 0;
};

}  // namespace guild::files
