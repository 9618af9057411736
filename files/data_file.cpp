/*
 * Keeps a data file: an 85-byte header, the field and key descriptors, then records of one length,
 * each led by a status byte and a four-byte link. open_data_file checks the file against its
 * declaration and fills f.header, the copy in memory that the record operations change and write
 * back with a new stamp. For a live record the link leads to its memo, for a deleted one to the
 * next record of the free chain that starts at first_free. Reads share one cached record, which
 * writes of a record drop. Damage met on the way halts, while check_data_file collects problems as
 * text.
 */
#include "files/data_file.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "files/file_halt.h"
#include "files/little_endian.h"
#include "files/lock_wait.h"
#include "runtime/error.h"
#include "runtime/halt.h"
#include "runtime/host/clock.h"
#include "runtime/long_work.h"
#include "runtime/video.h"

namespace guild::files {
namespace {

using le::get16;
using le::get32;
using le::put16;
using le::put32;

using guild::host::Access;
using guild::host::Share;

// Attributes that must be the same in header and declaration at open. The create bit is not among
// them: open_data_file brings it in line with the declaration instead.
constexpr std::uint16_t kCompareOnOpen = kAttrMemo | kAttrOwner | kAttrScrambled | kAttrReclaim;
// Key descriptor bits compared at open, for keys that are not indexes; differences in other bits
// are let pass.
constexpr std::uint8_t kKeyFlagsCompared = kKeyDuplicates | kKeyNoCase | kKeyBlanks;

// Blank-padded (or cut) copy of a text into n bytes.
void put_text(std::uint8_t* p, const std::string& text, std::size_t n) {
  // Blanks go in first and the text over them. No closing zero is written: "AB" in 3 bytes is A,
  // B, blank.
  std::memset(p, ' ', n);
  std::memcpy(p, text.data(), std::min(n, text.size()));
}

template <std::size_t N>
std::array<std::uint8_t, N> padded(const std::string& text) {
  std::array<std::uint8_t, N> out{};
  put_text(out.data(), text, N);
  return out;
}

// The key file of key number `number` (from 1): the extension ".K" (".I" for an index)
// and two base-36 digits.
std::string key_file_name(const std::string& data_name, int number, bool index) {
  // Number 1 of "data/cust.dat" gives "data/cust.K01"; number 37 gives 37 / 36 = 1 and 37 % 36 =
  // 1, so ".K11".
  static const char kDigits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  auto slash = data_name.rfind('/');
  auto dot = data_name.rfind('.');
  std::string stem = data_name;
  // A dot before the last slash belongs to a directory: "a.b/cust" has no extension to cut and
  // becomes "a.b/cust.K01".
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) {
    stem = data_name.substr(0, dot);
  }
  std::string ext = index ? ".I" : ".K";
  ext += kDigits[(number / 36) % 36];
  ext += kDigits[number % 36];
  return stem + ext;
}

// Days from 1 Jan 1970 of a civil date (proleptic Gregorian).
long days_from_civil(long y, unsigned m, unsigned d) {
  // Years are counted from March, so that a leap day is the last day of its year; January and
  // February belong to the year before.
  y -= m <= 2;
  // Eras of 400 years have 146097 days each. Subtracting 399 makes the division round down for
  // negative years.
  const long era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // Day of the March-based year from 0: 1 March gives 0, 1 January gives (153 * 10 + 2) / 5 = 306.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 719468 moves day 0 to 1 Jan 1970. That date has era 4, year 369 and day 306, so doe is 135080,
  // and 584388 + 135080 - 719468 = 0.
  return era * 146097 + static_cast<long>(doe) - 719468;
}

// The standard date number (4 = 1 Jan 1801) and time number (hundredths + 1) of now.
void standard_now(std::uint32_t& time, std::uint32_t& date) {
  guild::host::LocalTime t = guild::host::now();
  // Midnight is 1 and 23:59:59.99 is 8640000, so a time number of a real clock reading is never 0.
  time = static_cast<std::uint32_t>(t.hour * 360000 + t.minute * 6000 + t.second * 100 +
                                    t.hundredths + 1);
  // Counting from 28 Dec 1800 makes 1 Jan 1801 day 4.
  long days =
      days_from_civil(t.year, static_cast<unsigned>(t.month), static_cast<unsigned>(t.day)) -
      days_from_civil(1800, 12, 28);
  date = static_cast<std::uint32_t>(days);
}

// Does not return, so callers go on after their test without an else branch.
[[noreturn]] void damaged(const DataFile& f) {
  file_halt(f.name, kInvalidDataFile);
}

// Catches failed calls only. A read that ends early is no error here, so callers compare `got`
// themselves.
void check_io(const DataFile& f, int rc) {
  if (rc != 0) halt_dos(f.name, rc);
}

// Reads the 85 header bytes; false when fewer than 85 or not a data file's signature.
bool read_raw_header(DataFile& f, Header& out) {
  // Tests only the length and the signature. The numbers in `out` still need header_numbers_agree
  // and header_fits_file before they are used as counts or offsets.
  std::uint8_t bytes[kHeaderSize];
  std::size_t got = 0;
  check_io(f, f.file.read_at(0, bytes, sizeof bytes, got));
  if (got < kHeaderSize) return false;
  out = decode_header(bytes);
  return out.signature == kDataSignature;
}

// The header's numbers against each other: a record number outside the record count, or
// counts that contradict each other, are damage.
bool header_numbers_agree(const Header& h) {
  // Code elsewhere subtracts the prefix size from the record length, which would wrap for a
  // shorter record.
  if (h.record_length < kPrefixSize) return false;
  if (h.deleted_count > h.record_count) return false;
  if (h.first_free > h.record_count || h.last_live > h.record_count ||
      h.first_live > h.record_count) {
    return false;
  }
  // An empty free chain and a deleted count of zero go together; one without the other is damage.
  if ((h.first_free == 0) != (h.deleted_count == 0)) return false;
  // With 5 records and 5 deleted, or with none at all, first and last live must both be 0;
  // otherwise neither may be.
  bool no_live = h.record_count == h.deleted_count;
  if (no_live != (h.last_live == 0) || no_live != (h.first_live == 0)) return false;
  return no_live || h.first_live <= h.last_live;
}

// The records counted lie after the descriptors and within the file's length.
bool header_fits_file(const Header& h, std::uint64_t file_size) {
  // Only a lower bound, since key descriptors vary in length; open_data_file compares the offset
  // again once it has read them. The 64-bit sums keep a large count times the record length from
  // wrapping.
  if (h.data_offset <
      kHeaderSize + static_cast<std::uint64_t>(h.field_count) * kFieldDescriptorSize) {
    return false;
  }
  std::uint64_t needed =
      h.data_offset + static_cast<std::uint64_t>(h.record_count) * h.record_length;
  return file_size >= needed;
}

}  // namespace

// Each number goes to a fixed byte position, so the layout on disk does not depend on how the
// compiler arranges Header. decode_header must use the same positions. The checksum is copied as
// held; write_header computes it.
std::array<std::uint8_t, kHeaderSize> encode_header(const Header& h) {
  std::array<std::uint8_t, kHeaderSize> b{};
  put16(&b[0], h.signature);
  put16(&b[2], h.attributes);
  b[4] = h.key_count;
  put32(&b[5], h.record_count);
  put32(&b[9], h.deleted_count);
  put16(&b[13], h.field_count);
  put16(&b[15], h.picture_count);
  put16(&b[17], h.array_count);
  put16(&b[19], h.record_length);
  put32(&b[21], h.data_offset);
  put32(&b[25], h.last_live);
  put32(&b[29], h.first_live);
  put32(&b[33], h.first_free);
  std::memcpy(&b[37], h.record_name.data(), 12);
  std::memcpy(&b[49], h.memo_name.data(), 12);
  std::memcpy(&b[61], h.file_prefix.data(), 3);
  std::memcpy(&b[64], h.record_prefix.data(), 3);
  put16(&b[67], h.memo_length);
  put16(&b[69], h.memo_width);
  put32(&b[71], h.lock_word);
  put32(&b[75], h.change_time);
  put32(&b[79], h.change_date);
  put16(&b[83], h.checksum);
  return b;
}

// Expects 85 readable bytes and checks none of them.
Header decode_header(const std::uint8_t* b) {
  Header h;
  h.signature = get16(&b[0]);
  h.attributes = get16(&b[2]);
  h.key_count = b[4];
  h.record_count = get32(&b[5]);
  h.deleted_count = get32(&b[9]);
  h.field_count = get16(&b[13]);
  h.picture_count = get16(&b[15]);
  h.array_count = get16(&b[17]);
  h.record_length = get16(&b[19]);
  h.data_offset = get32(&b[21]);
  h.last_live = get32(&b[25]);
  h.first_live = get32(&b[29]);
  h.first_free = get32(&b[33]);
  std::memcpy(h.record_name.data(), &b[37], 12);
  std::memcpy(h.memo_name.data(), &b[49], 12);
  std::memcpy(h.file_prefix.data(), &b[61], 3);
  std::memcpy(h.record_prefix.data(), &b[64], 3);
  h.memo_length = get16(&b[67]);
  h.memo_width = get16(&b[69]);
  h.lock_word = get32(&b[71]);
  h.change_time = get32(&b[75]);
  h.change_date = get32(&b[79]);
  h.checksum = get16(&b[83]);
  return h;
}

// Sum of the header bytes without the checksum's own two, 83 and 84, so the result does not depend
// on the value stored before. At most 83 * 255 = 21165, which fits 16 bits.
std::uint16_t header_checksum(const std::uint8_t* bytes) {
  std::uint16_t sum = 0;
  for (std::size_t i = 0; i < kHeaderSize; ++i) {
    if (i == 83 || i == 84) continue;
    sum = static_cast<std::uint16_t>(sum + bytes[i]);
  }
  return sum;
}

// Field numbers count from 1, and a number outside the declaration adds nothing. Fields of 4 and
// 10 bytes make a key of 14.
std::uint16_t declared_key_length(const FileDecl& decl, const KeyDecl& key) {
  unsigned length = 0;
  for (int field : key.fields) {
    if (field >= 1 && static_cast<std::size_t>(field) <= decl.fields.size()) {
      length += decl.fields[static_cast<std::size_t>(field) - 1].length;
    }
  }
  return static_cast<std::uint16_t>(length);
}

// All field descriptors come first, then each key descriptor with its components right behind it.
// open_data_file walks the file in this same order, so both must change together.
std::vector<std::uint8_t> encode_descriptors(const FileDecl& decl) {
  std::vector<std::uint8_t> out;
  for (const FieldDecl& field : decl.fields) {
    std::uint8_t d[kFieldDescriptorSize] = {};
    d[0] = field.type_code;
    put_text(d + 1, field.name, 16);
    put16(d + 17, field.offset);
    put16(d + 19, field.length);
    d[21] = field.digits;
    d[22] = field.places;
    out.insert(out.end(), d, d + sizeof d);
  }
  for (const KeyDecl& key : decl.keys) {
    std::uint8_t d[kKeyDescriptorSize] = {};
    // The component count, from which a reader knows how many bytes to take before the next key
    // descriptor.
    d[0] = static_cast<std::uint8_t>(key.fields.size());
    put_text(d + 1, key.name, 16);
    d[17] = key.flags;
    d[18] = static_cast<std::uint8_t>(declared_key_length(decl, key));
    out.insert(out.end(), d, d + sizeof d);
    for (int number : key.fields) {
      std::uint8_t c[kComponentSize] = {};
      // A field number outside the declaration leaves a component of zeros, so the count in d[0]
      // still holds.
      if (number >= 1 && static_cast<std::size_t>(number) <= decl.fields.size()) {
        const FieldDecl& field = decl.fields[static_cast<std::size_t>(number) - 1];
        c[0] = field.type_code;
        put16(c + 1, static_cast<std::uint16_t>(number));
        put16(c + 3, field.offset);
        c[5] = static_cast<std::uint8_t>(field.length);
      }
      out.insert(out.end(), c, c + sizeof c);
    }
  }
  // No pictures and no arrays are declared in this system: nothing follows.
  return out;
}

Header new_header(const FileDecl& decl) {
  Header h;
  h.signature = kDataSignature;
  h.attributes = decl.attributes;
  h.key_count = static_cast<std::uint8_t>(decl.keys.size());
  h.field_count = static_cast<std::uint16_t>(decl.fields.size());
  h.record_length = static_cast<std::uint16_t>(decl.record_size + kPrefixSize);
  // Taken from the encoded descriptors themselves, so the records begin where create_data_file's
  // descriptors end.
  h.data_offset =
      static_cast<std::uint32_t>(kHeaderSize + encode_descriptors(decl).size() + h.picture_count);
  h.record_name = padded<12>(decl.record_name);
  h.memo_name = padded<12>(decl.memo_name);
  h.file_prefix = padded<3>(decl.prefix);
  h.record_prefix = padded<3>("");
  h.memo_length = decl.has_memo() ? decl.memo_size : 0;
  h.memo_width = 0;
  return h;
}

// Gives the header in memory a new change time and date; the caller writes it. The stamp must
// differ from the last one, because a program sharing the file learns of a change by comparing
// headers.
void stamp_change(DataFile& f) {
  std::uint32_t time = 0, date = 0;
  standard_now(time, date);
  Header& h = f.header;
  if (f.shared) {
    constexpr std::uint32_t kLastTimeOfDay = 24u * 360000u;  // 23:59:59.99 is this + 0
    // In a shared file the stamp must move forward even when this clock is behind: stored 500 and
    // clock 498 on the same date give 501.
    if (date < h.change_date || (date == h.change_date && time <= h.change_time)) {
      date = h.change_date;
      time = h.change_time + 1;
      // After 8640000, the last hundredth of a day, comes time 1 of the next date.
      if (time > kLastTimeOfDay) {
        time = 1;
        date += 1;
      }
    }
    h.change_time = time;
    h.change_date = date;
    return;
  }
  // Time number and the low byte of the date in one 32-bit value. A time is at most 8640000, below
  // 1 << 24, so the two do not overlap.
  auto combined = [](std::uint32_t t, std::uint32_t d) { return t + ((d % 256) << 24); };
  // An equal stamp is moved one hundredth on. In the branch below, stored 1050 and clock 1000 give
  // 1051, while a clock 100 or more behind is taken as it is.
  if (combined(time, date) == combined(h.change_time, h.change_date)) {
    time += 1;
  } else if (date == h.change_date && time < h.change_time && h.change_time - time < 100) {
    // A burst of changes already moved the stamp ahead of the clock: keep moving it, so
    // that no two changes of the burst share a stamp.
    time = h.change_time + 1;
  }
  h.change_time = time;
  h.change_date = date;
}

void write_header(DataFile& f) {
  // The checksum is computed over the encoded bytes and then put into them, so encoding comes
  // first. Without the owner attribute the held checksum goes out unchanged.
  std::array<std::uint8_t, kHeaderSize> bytes = encode_header(f.header);
  if ((f.header.attributes & kAttrOwner) != 0) {
    f.header.checksum = header_checksum(bytes.data());
    put16(&bytes[83], f.header.checksum);
  }
  check_io(f, f.file.write_at(0, bytes.data(), bytes.size()));
}

void read_header(DataFile& f) {
  // Reads into a local header, so f.header is replaced only after the numbers have passed the
  // checks.
  Header h;
  if (!read_raw_header(f, h)) damaged(f);
  std::uint64_t size = 0;
  check_io(f, f.file.size(size));
  if (!header_numbers_agree(h) || !header_fits_file(h, size)) damaged(f);
  f.header = h;
}

void flush(DataFile& f) {
  check_io(f, f.file.sync());
}

namespace {
// Record n's bytes, read once and kept until the next read of another record or any write.
const std::vector<std::uint8_t>& record_bytes(DataFile& f, std::uint32_t n) {
  // Record numbers also come from links and header fields in the file, so one outside 1 to the
  // record count is treated as damage.
  if (n == 0 || n > f.header.record_count) damaged(f);
  // Shared too: the header compare of every operation drops it when another program wrote.
  if (f.cached_n == n && f.cached.size() == f.header.record_length) return f.cached;
  // 0 is no record's number. Clearing it before the buffer is touched keeps a half-filled buffer
  // from passing for record n if the read fails.
  f.cached_n = 0;
  f.cached.resize(f.header.record_length);
  const std::uint64_t offset = f.record_offset(n);
  // Through the view unless the log holds writes of the record the file does not have yet.
  if (!f.shared && !f.file.has_staged(offset, f.cached.size())) {
    // Null means the view does not reach the record. It is then told how far the file has been
    // written, next mapped anew, and if it still has nothing the ordinary read below serves.
    const std::uint8_t* bytes = f.view.at(offset, f.cached.size());
    if (bytes == nullptr) {
      f.view.grew_to(f.file.written_end());
      bytes = f.view.at(offset, f.cached.size());
    }
    if (bytes == nullptr && f.view.map(f.file.host()) == 0)
      bytes = f.view.at(offset, f.cached.size());
    if (bytes != nullptr) {
      std::memcpy(f.cached.data(), bytes, f.cached.size());
      f.cached_n = n;
      return f.cached;
    }
  }
  std::size_t got = 0;
  check_io(f, f.file.read_at(offset, f.cached.data(), f.cached.size(), got));
  // The header counts this record, so a file that ends inside it is damaged.
  if (got < f.cached.size()) damaged(f);
  f.cached_n = n;
  return f.cached;
}
}  // namespace

// Returns a copy, since the cached bytes change with the next read of another record.
std::vector<std::uint8_t> read_record_bytes(DataFile& f, std::uint32_t n) {
  return record_bytes(f, n);
}

// Goes through the same cache as read_record, so asking for the prefix and then the whole record
// reads the file once. f.prefix is left alone.
RecordPrefix read_prefix(DataFile& f, std::uint32_t n) {
  const std::vector<std::uint8_t>& bytes = record_bytes(f, n);
  return RecordPrefix{bytes[0], get32(&bytes[1])};
}

// Fills f.prefix and the declared record buffer. Deleted records are read as well; the caller has
// to look at the status.
void read_record(DataFile& f, std::uint32_t n) {
  const std::vector<std::uint8_t>& bytes = record_bytes(f, n);
  f.prefix = RecordPrefix{bytes[0], get32(&bytes[1])};
  // The smaller of the two lengths, so that neither the record buffer nor the bytes read are
  // overrun.
  std::size_t body = std::min<std::size_t>(f.decl->record_size, bytes.size() - kPrefixSize);
  std::memcpy(f.decl->record, bytes.data() + kPrefixSize, body);
}

// Changes the prefix on disk only; the body stays, and f.prefix is the caller's to set.
void write_prefix(DataFile& f, std::uint32_t n, const RecordPrefix& prefix) {
  if (n == 0 || n > f.header.record_count) damaged(f);
  f.cached_n = 0;
  std::uint8_t bytes[kPrefixSize];
  bytes[0] = prefix.status;
  put32(bytes + 1, prefix.link);
  check_io(f, f.file.write_at(f.record_offset(n), bytes, sizeof bytes));
}

// The link is taken from f.prefix, so that must already hold the record's memo link, from
// read_record or write_new_memo.
void write_record(DataFile& f, std::uint32_t n, std::uint8_t status) {
  if (n == 0 || n > f.header.record_count) damaged(f);
  f.cached_n = 0;
  // Starts as zeros, so bytes beyond the declared record are defined.
  std::vector<std::uint8_t> bytes(f.header.record_length, 0);
  bytes[0] = status;
  put32(&bytes[1], f.prefix.link);
  std::size_t body = std::min<std::size_t>(f.decl->record_size, bytes.size() - kPrefixSize);
  std::memcpy(bytes.data() + kPrefixSize, f.decl->record, body);
  check_io(f, f.file.write_at(f.record_offset(n), bytes.data(), bytes.size()));
  f.prefix.status = status;
}

// Changes only the header in memory; the caller has to write the record and the header.
std::uint32_t new_record_number(DataFile& f, bool* reused) {
  if (reused != nullptr) *reused = false;
  Header& h = f.header;
  if ((h.attributes & kAttrReclaim) != 0 && h.first_free != 0) {
    RecordPrefix head = read_prefix(f, h.first_free);  // in range, else 36
    // A chain head that is not marked deleted is left alone, and a new number at the end is used,
    // so no live record is overwritten.
    if ((head.status & kStatusDeleted) != 0) {
      // Checked before the header changes: the link becomes the new chain head, and a deleted
      // count of 0 would wrap.
      if (head.link > h.record_count || h.deleted_count == 0) damaged(f);
      std::uint32_t n = h.first_free;
      // With first_free 7, its link 3 and two deleted records, 7 is handed out, first_free becomes
      // 3 and the count 1.
      h.first_free = head.link;
      h.deleted_count -= 1;
      if ((h.first_free == 0) != (h.deleted_count == 0)) damaged(f);
      if (reused != nullptr) *reused = true;
      return n;
    }
  }
  // One more record would wrap the count to 0.
  if (h.record_count == 0xFFFFFFFFu) damaged(f);
  h.record_count += 1;
  return h.record_count;
}

// Expects the record buffer and f.prefix.link to be ready, so write_new_memo has to run before it.
std::uint32_t add_record(DataFile& f) {
  bool reused = false;
  std::uint32_t n = new_record_number(f, &reused);
  Header& h = f.header;
  // A reused number can lie below the first live one: with live records 5 to 9, taking 4 sets
  // first_live to 4 and leaves last_live at 9.
  const auto count_live = [&h, n] {
    if (n > h.last_live) h.last_live = n;
    if (h.first_live == 0 || n < h.first_live) h.first_live = n;
  };
  count_live();
  stamp_change(f);
  // The record goes out before the header that counts it.
  write_record(f, n, kStatusAdded);
  write_header(f);
  return n;
}

// Builds the new status from f.prefix, so that must be the prefix of record n. The held bit is not
// carried to disk. The header is written too, because its stamp is what shows others the change.
void rewrite_record(DataFile& f, std::uint32_t n) {
  std::uint8_t status =
      static_cast<std::uint8_t>((f.prefix.status | kStatusRewritten) & ~kStatusHeld);
  write_record(f, n, status);
  stamp_change(f);
  write_header(f);
}

void delete_record(DataFile& f, std::uint32_t n) {
  Header& h = f.header;
  RecordPrefix old = read_prefix(f, n);
  if ((old.status & kStatusDeleted) != 0) damaged(f);  // chaining it again would loop
  // The link now leads to the former chain head. The memo link it replaces lives on only in `old`,
  // which is needed at the end.
  RecordPrefix deleted{static_cast<std::uint8_t>((old.status | kStatusDeleted) & ~kStatusHeld),
                       h.first_free};
  write_prefix(f, n, deleted);
  f.prefix = deleted;
  h.first_free = n;
  h.deleted_count += 1;
  // Walks down to the next live record. If 3 goes, 2 is deleted and 1 is live, last_live becomes
  // 1; with none left k ends at 0.
  if (n == h.last_live) {
    std::uint32_t k = n - 1;
    while (k >= 1 && (read_prefix(f, k).status & kStatusDeleted) != 0) --k;
    h.last_live = k;
  }
  // The same upwards; running past the record count means no live record, stored as 0.
  if (n == h.first_live) {
    std::uint32_t k = n + 1;
    while (k <= h.record_count && (read_prefix(f, k).status & kStatusDeleted) != 0) ++k;
    h.first_live = k <= h.record_count ? k : 0;
  }
  if (h.last_live == 0) h.first_live = 0;
  stamp_change(f);
  write_header(f);
  // Freed last, after the record no longer names the chain. A cut before this point leaves blocks
  // in no chain, rather than a live record naming freed blocks.
  if (f.decl->has_memo() && f.memo.is_open() && old.link != 0) f.memo.free_chain(old.link);
}

// Works on f.prefix, so the record is read first. The deleted flag goes along because a deleted
// record's link is a record number, not a memo block.
void read_memo(DataFile& f) {
  if (!f.decl->has_memo() || !f.memo.is_open()) return;
  f.memo.read(f.prefix.link, (f.prefix.status & kStatusDeleted) != 0, f.decl->memo,
              f.decl->memo_size);
}

// Sets the link in f.prefix only; it reaches the file when the record is written. Without an open
// memo file the link is 0.
void write_new_memo(DataFile& f) {
  if (!f.decl->has_memo() || !f.memo.is_open()) {
    f.prefix.link = 0;
    return;
  }
  f.prefix.link = f.memo.write_new(f.decl->memo, f.decl->memo_size);
}

// Returns a code when the data file itself cannot be created, but halts when the memo file cannot,
// since the data file then exists already.
int create_data_file(FileDecl& decl, const std::string& full_name) {
  DataFile f;
  f.decl = &decl;
  f.name = full_name;
  if (int rc = f.file.create(full_name, Share::kDenyWrite); rc != 0) {
    // Code 32 is passed on as 5, with the original code beside it.
    set_dos_error(rc == 32 ? 5 : rc, rc);
    return rc;
  }
  f.header = new_header(decl);
  stamp_change(f);
  write_header(f);
  std::vector<std::uint8_t> descriptors = encode_descriptors(decl);
  check_io(f, f.file.write_at(kHeaderSize, descriptors.data(), descriptors.size()));
  flush(f);
  // Syncing the file does not cover its entry in the directory, so the directory is synced as
  // well.
  check_io(f, guild::host::sync_directory_of(f.file.path()));
  f.file.close();
  if (decl.has_memo()) {
    MemoFile memo;
    if (int rc = memo.create(memo_file_name(full_name)); rc != 0) {
      set_dos_error(rc == 32 ? 5 : rc, rc);
      file_halt("ERROR IN CREATE", kInvalidFilename);
    }
  }
  return 0;
}

// The view is unmapped and the descriptors are unregistered before the files close, while their
// numbers still belong to them. f.header and f.name keep their values.
void close_data_file(DataFile& f) {
  f.cached_n = 0;
  f.view.unmap();
  if (f.memo.is_open()) guild::unregister_open_file(f.memo.file().fd());
  if (f.file.is_open()) guild::unregister_open_file(f.file.fd());
  f.memo.close();
  f.file.close();
  f.read_only = false;
  f.shared = false;
}

namespace {

// The memo links of the live records, the data file read a megabyte at a time.
std::vector<std::uint32_t> live_memo_links(DataFile& f) {
  std::vector<std::uint32_t> links;
  const std::uint32_t length = f.header.record_length;
  // Shorter records have no whole prefix to read, and a length of 0 would divide by zero below.
  if (length < kPrefixSize) return links;
  const std::uint32_t per_read = std::max<std::uint32_t>(1, (1u << 20) / length);
  std::vector<std::uint8_t> piece(static_cast<std::size_t>(per_read) * length);
  for (std::uint32_t first = 1; first <= f.header.record_count; first += per_read) {
    const std::uint32_t n = std::min(per_read, f.header.record_count - first + 1);
    std::size_t got = 0;
    check_io(f, f.file.read_at(f.record_offset(first), piece.data(),
                               static_cast<std::size_t>(n) * length, got));
    if (got < static_cast<std::size_t>(n) * length) damaged(f);
    for (std::uint32_t i = 0; i < n; ++i) {
      const std::uint8_t* r = &piece[static_cast<std::size_t>(i) * length];
      const std::uint32_t link = get32(r + 1);
      // A deleted record's link belongs to the free chain; taken for a memo link, it would name
      // blocks the record does not own.
      if ((r[0] & kStatusDeleted) == 0 && link != 0) links.push_back(link);
    }
  }
  return links;
}

}  // namespace

// Returns 0 or a code for a file that cannot be had now, and halts on damage or a wrong
// declaration. With `shared` the caller must have opened f.file already; this function then does
// only the checks and the memo file.
int open_data_file(DataFile& f, FileDecl& decl, const std::string& full_name, bool shared) {
  if (f.is_open() && !shared) return kFileAlreadyOpen;
  // Forgets the lock noted by an earlier open, so that a name found afterwards belongs to this
  // one.
  note_header_lock("");
  f.cached_n = 0;
  Share share = shared ? Share::kShared : Share::kDenyWrite;

  // 1. Read-write, else read-only with the same sharing.
  bool read_only = false;
  if (shared) {
    if (!f.file.is_open()) return kFileNotOpen;
    read_only = f.file.read_only();
  } else if (int rc = f.file.open(full_name, Access::kReadWrite, share); rc != 0) {
    // If this attempt fails too, its code is the one reported, not that of the first.
    int rc2 = f.file.open(full_name, Access::kReadOnly, share);
    if (rc2 != 0) {
      set_dos_error(rc2 == 32 ? 5 : rc2, rc2);
      return rc2;
    }
    read_only = true;
  }
  f.decl = &decl;
  f.name = full_name;
  f.read_only = read_only;
  f.shared = shared;
  f.file.read_through(&f.view);
  f.prefix = RecordPrefix{};
  // Listed for the dump file from here on, so that a halt shows it.
  guild::register_open_file(f.file.fd(), guild::OpenFileKind::kData, shared ? 4 : 1, false,
                            read_only, full_name);
  // Closes and unregisters what is open so far, so a caller that gets a code has no half-open file
  // left.
  auto fail = [&f](int code) {
    close_data_file(f);
    return code;
  };

  // 2. The header: present, a data file, not scrambled unlike the declaration.
  Header h;
  if (!read_raw_header(f, h)) damaged(f);
  const std::uint16_t scrambling = kAttrOwner | kAttrScrambled;
  if ((h.attributes & scrambling) != (decl.attributes & scrambling)) {
    file_halt(f.name, kInvalidRecordDeclaration);
  }
  // 3. Another program has locked the file: wait for it, a second at a time, saying so on
  // the bottom row; Ctrl-Break brings the program-stop window between the attempts.
  // A job says so in its own way, gives up after its time and stops when asked.
  if ((h.attributes & kAttrLocked) != 0 || h.lock_word != 0) {
    // The noted name stays when the wait ends in a failure, and check_closed_file uses it to say
    // why the open failed.
    const LockWait& wait = lock_wait();
    note_header_lock(f.name);
    const host::CellGrid screen = video::cells();
    if (wait.on_wait != nullptr) {
      wait.on_wait(f.name, wait.give_up_after_seconds);
    } else {
      show_waiting(f.name, "LOCKED BY ANOTHER PROGRAM");
    }
    const auto start = std::chrono::steady_clock::now();
    while ((h.attributes & kAttrLocked) != 0 || h.lock_word != 0) {
      // A negative limit waits without end; 0 gives up at the first test, before any sleep.
      if (wait.give_up_after_seconds >= 0 && std::chrono::steady_clock::now() - start >=
                                                 std::chrono::seconds(wait.give_up_after_seconds)) {
        return fail(kFileLocked);
      }
      // In tenths, so that a job asked to stop stops at once.
      for (int tenth = 0; tenth < 10; ++tenth) {
        if (wait.stop_requested != nullptr && wait.stop_requested()) {
          return fail(kUserAbortedByBreak);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
      check_break_while_waiting();
      // The header is read afresh after each second, and its scrambling bits are compared again
      // because the other program may have rewritten it.
      if (!read_raw_header(f, h)) damaged(f);
      if ((h.attributes & scrambling) != (decl.attributes & scrambling)) {
        file_halt(f.name, kInvalidRecordDeclaration);
      }
    }
    note_header_lock("");
    if (wait.on_wait == nullptr) {
      video::restore_cells(screen);
      long_work::show_now();
    }
  }
  // 4. A file marked as not to be opened.
  if ((h.attributes & kAttrNoOpen) != 0) return fail(kFileMismatch);
  // 5. The record declaration.
  if (h.record_length != decl.record_size + kPrefixSize || h.key_count != decl.keys.size() ||
      (h.attributes & kCompareOnOpen) != (decl.attributes & kCompareOnOpen)) {
    file_halt(f.name, kInvalidRecordDeclaration);
  }
  // 6. The file control block, its numbers checked against each other.
  if (!header_numbers_agree(h)) damaged(f);
  // From here on record offsets and counts come from f.header; whether the file is long enough for
  // them is checked after the descriptors.
  f.header = h;
  // 7. Field descriptors (their contents are not compared).
  std::uint64_t offset = kHeaderSize;
  {
    // Read only to prove that the file holds them all; a short read means the declaration does not
    // fit.
    std::vector<std::uint8_t> fields(static_cast<std::size_t>(h.field_count) *
                                     kFieldDescriptorSize);
    std::size_t got = 0;
    check_io(f, f.file.read_at(offset, fields.data(), fields.size(), got));
    if (got < fields.size()) file_halt(f.name, kInvalidRecordDeclaration);
    offset += fields.size();
  }
  // 8. The memo file.
  if (decl.has_memo()) {
    if (h.memo_length != decl.memo_size) file_halt(f.name, kInvalidRecordDeclaration);
    int rc = f.memo.open(memo_file_name(full_name),
                         read_only ? Access::kReadOnly : Access::kReadWrite, share);
    if (rc != 0) {
      // An invalid memo file is the program's own code, so it is not recorded as a system error.
      if (rc != kInvalidMemoFile) set_dos_error(rc == 32 ? 5 : rc, rc);
      return fail(rc);
    }
    guild::register_open_file(f.memo.file().fd(), guild::OpenFileKind::kMemo, 0, false, read_only,
                              f.memo.name());
    // Runs later, whenever the memo file asks, and reads f as it is then. It holds a reference, so
    // f must stay at its address while the memo file is in use.
    f.memo.set_live_links([&f] { return live_memo_links(f); });
  }
  // 9. Key descriptors, each with its components.
  for (std::size_t i = 0; i < decl.keys.size(); ++i) {
    const KeyDecl& key = decl.keys[i];
    bool index = (key.flags & 0x0F) == kKeyIndex;
    // Halts name the key file, although the descriptor being read lies in the data file.
    std::string context = key_file_name(full_name, static_cast<int>(i + 1), index);
    std::uint8_t d[kKeyDescriptorSize];
    std::size_t got = 0;
    check_io(f, f.file.read_at(offset, d, sizeof d, got));
    if (got < sizeof d) file_halt(context, kInvalidKeyFile);
    offset += sizeof d;
    // The count comes from the file, one byte, so at most 255 components are read.
    std::vector<std::uint8_t> components(static_cast<std::size_t>(d[0]) * kComponentSize);
    check_io(f, f.file.read_at(offset, components.data(), components.size(), got));
    if (got < components.size()) file_halt(context, kInvalidKeyFile);
    offset += components.size();
    // Length and flags of an index are not compared.
    if (!index && (d[18] != declared_key_length(decl, key) ||
                   (d[17] & kKeyFlagsCompared) != (key.flags & kKeyFlagsCompared))) {
      file_halt(context, kInvalidKeyDeclaration);
    }
  }
  // The records start after the descriptors, and the file holds every record counted.
  std::uint64_t size = 0;
  check_io(f, f.file.size(size));
  // `offset` now stands behind the last key descriptor, so records starting before it would
  // overlap the descriptors.
  if (f.header.data_offset < offset) damaged(f);
  if (!header_fits_file(f.header, size)) damaged(f);
  // 10. The create bit follows the declaration (not written while others may read).
  if ((f.header.attributes & kAttrCreate) != (decl.attributes & kAttrCreate) && !read_only &&
      !shared) {
    // Only the create bit is replaced; the other attributes stay as the file has them.
    f.header.attributes = static_cast<std::uint16_t>((f.header.attributes & ~kAttrCreate) |
                                                     (decl.attributes & kAttrCreate));
    write_header(f);
    flush(f);
  }
  return 0;
}

// Works from f.header in memory and returns early where the later steps would have nothing sound
// to work on.
std::vector<std::string> check_data_file(DataFile& f) {
  std::vector<std::string> problems;
  const Header& h = f.header;
  std::uint64_t size = 0;
  if (f.file.size(size) != 0) return {f.name + ": size unreadable"};
  // The record count sizes the prefix list below, so it is first held against the file's length.
  std::uint64_t needed =
      h.data_offset + static_cast<std::uint64_t>(h.record_count) * h.record_length;
  if (size < needed) {
    problems.push_back(f.name + ": " + std::to_string(size) + " bytes hold fewer than the " +
                       std::to_string(h.record_count) + " records counted");
    return problems;
  }
  if (h.deleted_count > h.record_count) {
    problems.push_back(f.name + ": deleted count above the record count");
    return problems;
  }
  // Every prefix, in one pass.
  std::vector<RecordPrefix> prefixes(static_cast<std::size_t>(h.record_count) + 1);
  // Slot 0 stays unused, so prefixes[n] is record n.
  for (std::uint32_t n = 1; n <= h.record_count; ++n) {
    std::uint8_t bytes[kPrefixSize];
    std::size_t got = 0;
    if (f.file.read_at(f.record_offset(n), bytes, sizeof bytes, got) != 0 || got < kPrefixSize) {
      problems.push_back(f.name + ": record " + std::to_string(n) + " unreadable");
      return problems;
    }
    prefixes[n] = RecordPrefix{bytes[0], get32(bytes + 1)};
  }
  // The free chain: acyclic, in range, only deleted records, as long as the deleted count.
  std::vector<bool> on_chain(prefixes.size(), false);
  std::uint64_t length = 0;
  // The range is tested before the number is used as an index. A chain 7, 3, 7 stops at its third
  // step as a loop, with length 2. A live record on the chain is reported, and the walk goes on
  // through its link.
  for (std::uint32_t n = h.first_free; n != 0; n = prefixes[n].link) {
    if (n > h.record_count) {
      problems.push_back(f.name + ": free chain leaves the file at " + std::to_string(n));
      break;
    }
    if (on_chain[n]) {
      problems.push_back(f.name + ": free chain loops at record " + std::to_string(n));
      break;
    }
    on_chain[n] = true;
    ++length;
    if ((prefixes[n].status & kStatusDeleted) == 0) {
      problems.push_back(f.name + ": live record " + std::to_string(n) + " on the free chain");
    }
  }
  // A chain broken off above has counted only the records up to the break, so this text can follow
  // that one.
  if (length != h.deleted_count) {
    problems.push_back(f.name + ": free chain of " + std::to_string(length) +
                       " records, deleted count " + std::to_string(h.deleted_count));
  }
  std::uint32_t first_live = 0, last_live = 0;
  std::vector<MemoChain> chains;
  for (std::uint32_t n = 1; n <= h.record_count; ++n) {
    bool deleted = (prefixes[n].status & kStatusDeleted) != 0;
    if (deleted && !on_chain[n]) {
      problems.push_back(f.name + ": deleted record " + std::to_string(n) +
                         " not on the free chain");
    }
    if (!deleted) {
      if (first_live == 0) first_live = n;
      last_live = n;
      // Each live record is listed, also with link 0, so the memo checker can tie a chain to its
      // record.
      chains.push_back(MemoChain{n, prefixes[n].link});
    }
  }
  // The header's number comes first, then the one found. is_leak looks for the words "first live
  // record", and below for "last live record".
  if (first_live != h.first_live) {
    problems.push_back(f.name + ": first live record " + std::to_string(h.first_live) + ", found " +
                       std::to_string(first_live));
  }
  if (last_live != h.last_live) {
    problems.push_back(f.name + ": last live record " + std::to_string(h.last_live) + ", found " +
                       std::to_string(last_live));
  }
  if (f.decl != nullptr && f.decl->has_memo() && f.memo.is_open()) {
    // The chains are handed over together, since blocks shared by two records show only when all
    // are compared.
    for (std::string& p : check_memo_file(f.memo, chains)) {
      problems.push_back(f.memo.name() + ": " + p);
    }
  }
  return problems;
}

}  // namespace guild::files
