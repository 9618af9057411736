// The data file: records on disk, new record numbers with the free chain, deletion and the
// live-record walk, the change stamp, the open checks with their codes, halts on damage and
// host failures, the crash-safe write order, sharing, and the checker.
#include "files/data_file.h"

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <map>
#include <random>
#include <set>
#include <thread>

#include "app/file_declarations.h"
#include "data_test_support.h"
#include "runtime/values.h"

namespace guild::files::datatest {
namespace {

// Where record 1 begins in the organization file: 85 header bytes, one field descriptor of 27, one
// key descriptor of 19 and its single component of 6, so 85 + 27 + 19 + 6 = 137.
constexpr std::uint32_t kOrgOffset = 137;
// Five prefix bytes (status byte and four-byte link) followed by the 25-byte name.
constexpr std::uint32_t kOrgLength = 30;

// Fixture around one DataFile, f_, and the global record buffers of the two declarations. Tests
// fill a buffer, act through f_, then compare what f_ holds in memory with the bytes read straight
// from disk, so a change that was not written out shows up.
class DataFileTest : public DataFolder {
 protected:
  // Other tests share the global record buffers: start from blank ones.
  void SetUp() override {
    DataFolder::SetUp();
    app::clear_guild_record();
    app::clear_organztn_record();
  }
  // Runs after tests that closed f_ themselves or ended in a halted open, so close_data_file has
  // to accept a file in those states too.
  void TearDown() override {
    close_data_file(f_);
    app::clear_guild_record();
    app::clear_organztn_record();
    DataFolder::TearDown();
  }

  // A new, open organization file.
  void new_org_file() {
    ASSERT_EQ(create_data_file(app::ORGANZTN(), org_name()), 0);
    ASSERT_EQ(open_data_file(f_, app::ORGANZTN(), org_name()), 0);
  }
  void new_member_file() {
    ASSERT_EQ(create_data_file(app::GUILD(), member_name()), 0);
    ASSERT_EQ(open_data_file(f_, app::GUILD(), member_name()), 0);
  }
  std::string org_name() const { return path("ORGANZTN.DAT"); }
  std::string member_name() const { return path("GUILD.DAT"); }

  static void set_org(const std::string& name) {
    assign(app::ORG_ORGANIZATION(), Value::of_text(name));
  }
  // Clears the link first: f_.prefix still holds what the last read or delete left there, and a
  // record of this file, which has no memo, must be stored with link 0.
  std::uint32_t add_org(const std::string& name) {
    set_org(name);
    f_.prefix.link = 0;
    return add_record(f_);
  }
  // Names the records A, B, C and so on and expects the numbers 1 to n, so it fits only a new file
  // without records.
  void add_orgs(int n) {
    for (int i = 1; i <= n; ++i) ASSERT_EQ(add_org(std::string(1, char('A' + i - 1))), i);
  }
  // Status byte and link of record n as stored in the organization file.
  RecordPrefix stored_org_prefix(std::uint32_t n) const {
    // Reads from disk rather than through f_. Record 3, for example, starts at 137 + 2 * 30 = 197,
    // with its link at 198. Numbers start at 1.
    Bytes b = read_all(org_name());
    std::size_t at = kOrgOffset + (n - 1) * kOrgLength;
    return RecordPrefix{b.at(at), le32(b, at + 1)};
  }
  // Skips the 5 prefix bytes and returns the full 25 characters, trailing blanks included.
  std::string stored_org_name(std::uint32_t n) const {
    Bytes b = read_all(org_name());
    std::size_t at = kOrgOffset + (n - 1) * kOrgLength + 5;
    return std::string(b.begin() + at, b.begin() + at + 25);
  }
  // The header as it stands on disk; comparing it with f_.header shows that a change reached the
  // file.
  Header stored_header(const std::string& name) const {
    return decode_header(read_all(name).data());
  }
  // Needs f_ open. Comparing with an empty list makes a failure print the problems found.
  void expect_clean() { EXPECT_EQ(check_data_file(f_), std::vector<std::string>{}); }

  // Runs `body` and returns the halt it ended in.
  template <typename Body>
  static FileHalted halt_of(Body body) {
    // Relies on the halt hook of the tests, which turns a halt into a FileHalted exception. If the
    // body returns normally, the code -1 makes the caller's comparison of codes fail as well.
    try {
      body();
    } catch (const FileHalted& h) {
      return h;
    }
    ADD_FAILURE() << "no halt";
    return FileHalted{"", -1};
  }

  // May be left half open when an open halts; tests that reuse it afterwards close it first.
  DataFile f_;
};

// Fixes the layout on disk: the first record lies at 652 and takes 5 prefix bytes plus the
// 168-byte buffer, 173 in all. The buffer therefore starts at 657 and the hire date at 657 + 146 =
// 803.
TEST_F(DataFileTest, FirstMemberRecordStartsAt652AndTakes173Bytes) {
  new_member_file();
  assign(app::GLD_LAST(), Value::of_text("SMITH"));
  assign(app::GLD_FIRST(), Value::of_text("ANNA"));
  assign(app::GLD_HIRED(), Value::of(12345));
  // Comes before add_record, because it sets the link in f_.prefix that add_record then stores
  // with the record.
  write_new_memo(f_);
  EXPECT_EQ(f_.prefix.link, 0u);  // a blank memo has no block
  ASSERT_EQ(add_record(f_), 1u);

  Bytes file = read_all(member_name());
  ASSERT_EQ(file.size(), 652u + 173u);
  EXPECT_EQ(file[652], 0x01);
  EXPECT_EQ(le32(file, 653), 0u);
  // Kept as a copy so that it can be compared with the file now and with the buffer again after it
  // has been cleared and read back.
  Bytes buffer(app::GUILD().record, app::GUILD().record + 168);
  EXPECT_EQ(Bytes(file.begin() + 657, file.end()), buffer);
  EXPECT_EQ(std::string(file.begin() + 657, file.begin() + 662), "SMITH");
  EXPECT_EQ(le32(file, 657 + 146), 12345u);
  Header h = stored_header(member_name());
  EXPECT_EQ(h.record_count, 1u);
  EXPECT_EQ(h.last_live, 1u);
  EXPECT_EQ(h.first_live, 1u);
  EXPECT_EQ(h.first_free, 0u);
  EXPECT_EQ(h, f_.header);

  // Read back into a cleared buffer.
  app::clear_guild_record();
  read_record(f_, 1);
  EXPECT_EQ(Bytes(app::GUILD().record, app::GUILD().record + 168), buffer);
  EXPECT_EQ(f_.prefix.status, 0x01);
  expect_clean();
}

// Deleting 3 and then 5 puts 5 at the head, linked to 3, which ends the chain with link 0. Deleted
// records keep their place, so the record count stays 5, while the last live record moves back to
// 4.
TEST_F(DataFileTest, FreeChainIsAStackAndNewRecordsReuseIt) {
  new_org_file();
  add_orgs(5);
  read_record(f_, 3);
  delete_record(f_, 3);
  read_record(f_, 5);
  delete_record(f_, 5);

  Header h = stored_header(org_name());
  EXPECT_EQ(h.first_free, 5u);
  EXPECT_EQ(h.deleted_count, 2u);
  EXPECT_EQ(h.last_live, 4u);
  EXPECT_EQ(h.first_live, 1u);
  EXPECT_EQ(h.record_count, 5u);
  EXPECT_EQ(stored_org_prefix(5).link, 3u);
  // Deletion adds 0x10 to the status and keeps 0x01, giving 0x11.
  EXPECT_EQ(stored_org_prefix(5).status, 0x11);
  EXPECT_EQ(stored_org_prefix(3).link, 0u);
  EXPECT_EQ(stored_org_prefix(3).status, 0x11);
  expect_clean();

  struct Step {
    const char* name;
    std::uint32_t number, first_free, deleted, record_count, last_live;
  };
  // F takes the head, 5, and the head moves on to 3; G takes 3 and empties the chain; H finds no
  // free record and extends the file to 6. Last live rises to 5 with F, stays there with G and
  // goes to 6 with H.
  const Step steps[] = {{"F", 5, 3, 1, 5, 5}, {"G", 3, 0, 0, 5, 5}, {"H", 6, 0, 0, 6, 6}};
  for (const Step& s : steps) {
    EXPECT_EQ(add_org(s.name), s.number) << s.name;
    h = stored_header(org_name());
    EXPECT_EQ(h.first_free, s.first_free) << s.name;
    EXPECT_EQ(h.deleted_count, s.deleted) << s.name;
    EXPECT_EQ(h.record_count, s.record_count) << s.name;
    EXPECT_EQ(h.last_live, s.last_live) << s.name;
    EXPECT_EQ(h.first_live, 1u) << s.name;
    // A reused record starts again from 0x01; the deleted bit must not survive the reuse.
    EXPECT_EQ(stored_org_prefix(s.number).status, 0x01) << s.name;
    EXPECT_EQ(stored_org_name(s.number).substr(0, 1), s.name);
    expect_clean();
  }
  // Three additions have lengthened the file by one record: 137 + 6 * 30 = 317 bytes.
  EXPECT_EQ(read_all(org_name()).size(), kOrgOffset + 6 * kOrgLength);
}

TEST_F(DataFileTest, LiveRecordNumbersWalkPastDeletedRecords) {
  new_org_file();
  add_orgs(5);
  struct Step {
    std::uint32_t deleted, first_live, last_live;
  };
  // Deleting 2 moves neither end. Deleting 1 then takes the first live number past the deleted 2
  // to 3. Deleting 5 and 4 moves the last live number back to 4 and 3, and deleting 3 leaves no
  // live record, shown as 0 at both ends.
  const Step steps[] = {{2, 1, 5}, {1, 3, 5}, {5, 3, 4}, {4, 3, 3}, {3, 0, 0}};
  for (const Step& s : steps) {
    read_record(f_, s.deleted);
    delete_record(f_, s.deleted);
    EXPECT_EQ(f_.header.first_live, s.first_live) << s.deleted;
    EXPECT_EQ(f_.header.last_live, s.last_live) << s.deleted;
    EXPECT_EQ(stored_header(org_name()), f_.header) << s.deleted;
    expect_clean();
  }
  EXPECT_EQ(f_.live_count(), 0u);
  // The last deleted comes back first.
  EXPECT_EQ(add_org("Z"), 3u);
  // The first record added to a file without live ones has to set both ends, not just the last.
  EXPECT_EQ(f_.header.first_live, 3u);
  EXPECT_EQ(f_.header.last_live, 3u);
}

// The file is created and opened with the same changed declaration, since a difference in the
// reclaim bit halts the open with 47. Deletion still builds the free chain; adding leaves it
// alone, so C becomes record 3 and record 1 stays free.
TEST_F(DataFileTest, WithoutReclaimNewRecordsAreAppended) {
  FileDecl decl = app::ORGANZTN();
  decl.attributes = static_cast<std::uint16_t>(decl.attributes & ~kAttrReclaim);
  ASSERT_EQ(create_data_file(decl, org_name()), 0);
  ASSERT_EQ(open_data_file(f_, decl, org_name()), 0);
  add_orgs(2);
  read_record(f_, 1);
  delete_record(f_, 1);
  EXPECT_EQ(f_.header.first_free, 1u);
  EXPECT_EQ(add_org("C"), 3u);
  EXPECT_EQ(f_.header.first_free, 1u);
  EXPECT_EQ(f_.header.deleted_count, 1u);
  expect_clean();
}

// The open succeeds, so it does not look at the status of the free head. add_record does: taking
// record 1 on trust would overwrite the live A, so it appends record 3 instead and leaves the
// broken chain for the checker to report.
TEST_F(DataFileTest, AFreeHeadThatIsNotDeletedIsNotReused) {
  new_org_file();
  add_orgs(2);
  read_record(f_, 1);
  delete_record(f_, 1);
  close_data_file(f_);
  patch(org_name(), kOrgOffset, {0x01});  // record 1 live again, still the free head
  ASSERT_EQ(open_data_file(f_, app::ORGANZTN(), org_name()), 0);
  EXPECT_EQ(add_org("C"), 3u);
  EXPECT_EQ(stored_org_name(1).substr(0, 1), "A");
  std::vector<std::string> problems = check_data_file(f_);
  ASSERT_FALSE(problems.empty());
  EXPECT_NE(problems[0].find("live record 1 on the free chain"), std::string::npos);
}

TEST_F(DataFileTest, ReadingADeletedRecordSucceeds) {
  new_org_file();
  add_orgs(2);
  read_record(f_, 2);
  delete_record(f_, 2);
  // Puts another name in the buffer, so the B found later must have come from disk.
  set_org("X");
  read_record(f_, 2);
  EXPECT_EQ(f_.prefix.status & kStatusDeleted, kStatusDeleted);
  // Zero because record 2 is the one deleted record and so the end of the free chain.
  EXPECT_EQ(f_.prefix.link, 0u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(app::ORGANZTN().record), 1), "B");
}

// Status 0x01 becomes 0x05: rewriting adds 0x04. The 7 letters of CHANGED are padded with 18
// blanks to the field's 25.
TEST_F(DataFileTest, RewriteAddsTheRewrittenBit) {
  new_org_file();
  add_orgs(2);
  read_record(f_, 2);
  set_org("CHANGED");
  rewrite_record(f_, 2);
  EXPECT_EQ(stored_org_prefix(2).status, 0x05);
  EXPECT_EQ(stored_org_name(2), "CHANGED" + std::string(18, ' '));
  EXPECT_EQ(stored_header(org_name()), f_.header);
}

TEST_F(DataFileTest, EveryChangeGetsItsOwnStamp) {
  new_org_file();
  const std::uint32_t date = static_cast<std::uint32_t>(date_number(3, 14, 1991));
  EXPECT_EQ(f_.header.change_time, kTestTimeNumber);  // the creation stamp
  EXPECT_EQ(f_.header.change_date, date);
  // The clock stands still: each change still stores a different stamp.
  std::vector<std::uint32_t> times;
  // With a fixed clock each change finds a stored stamp that is not behind the clock, so it stores
  // the previous time plus one: four additions give + 1 to + 4.
  for (int i = 0; i < 4; ++i) {
    add_org("S" + std::to_string(i));
    times.push_back(stored_header(org_name()).change_time);
  }
  EXPECT_EQ(times, (std::vector<std::uint32_t>{kTestTimeNumber + 1, kTestTimeNumber + 2,
                                               kTestTimeNumber + 3, kTestTimeNumber + 4}));
  // A later clock is taken as it is.
  host::set_fixed_clock(host::LocalTime{1991, 3, 15, 23, 59, 59, 99});
  add_org("T");
  // The time counts hundredths of a second from 1: 23:59:59.99 is 86399 * 100 + 99 = 8639999, plus
  // 1 makes 8640000.
  EXPECT_EQ(f_.header.change_time, 8640000u);
  EXPECT_EQ(f_.header.change_date, date + 1);
}

// Just the low byte of the date takes part in the comparison of stamps. A date 256 days back
// therefore counts as the same day, and with an equal time the new stamp must move on by one to
// differ.
TEST_F(DataFileTest, StampsCompareTheDateModulo256) {
  new_org_file();
  const std::uint32_t date = static_cast<std::uint32_t>(date_number(3, 14, 1991));
  f_.header.change_date = date - 256;  // the same stamp value as today at this time
  f_.header.change_time = kTestTimeNumber;
  stamp_change(f_);
  EXPECT_EQ(f_.header.change_time, kTestTimeNumber + 1);
  EXPECT_EQ(f_.header.change_date, date);
  f_.header.change_date = date - 1;  // another day: the clock's time
  stamp_change(f_);
  // The time stored before this call was one higher. On another day the clock is taken as it is,
  // even when that lowers the time.
  EXPECT_EQ(f_.header.change_time, kTestTimeNumber);
}

// One way to spoil a closed organization file, by overwriting bytes or by cutting it short, with
// the halt code and file name the next open must give.
struct Damage {
  const char* what;
  std::size_t offset;  // patched bytes, or the size to cut the file to when bytes is empty
  Bytes bytes;
  int code;
  const char* context;  // the file named: "" the data file, else this suffix
};

class OrgOpenChecks : public DataFileTest, public ::testing::WithParamInterface<Damage> {};

TEST_P(OrgOpenChecks, DamagedOrForeignFileHalts) {
  const Damage& d = GetParam();
  ASSERT_EQ(create_data_file(app::ORGANZTN(), org_name()), 0);
  {
    // Fills the file through a DataFile of its own and closes it, so the damage is done to a
    // closed file and f_ meets it for the first time. With three records the file is 137 + 90 =
    // 227 bytes long.
    DataFile g;
    ASSERT_EQ(open_data_file(g, app::ORGANZTN(), org_name()), 0);
    for (int i = 0; i < 3; ++i) {
      set_org(std::string(1, char('A' + i)));
      add_record(g);
    }
    close_data_file(g);
  }
  if (d.bytes.empty()) {
    truncate_to(org_name(), d.offset);
  } else {
    patch(org_name(), d.offset, d.bytes);
  }
  // These cases must halt; an open that merely returned a code would fail here.
  FileHalted h = halt_of([&] { open_data_file(f_, app::ORGANZTN(), org_name()); });
  EXPECT_EQ(h.code, d.code) << d.what;
  std::string expected = std::string(d.context).empty() ? org_name() : path(d.context);
  EXPECT_EQ(h.context, expected) << d.what;
}

// Code 36 goes with a header that is cut, foreign or at odds with the file: a count of 4 needs 257
// bytes where there are 227. Code 47 marks a layout unlike the declaration. Codes 38 (descriptor
// cut) and 42 (descriptor different) concern a key and name the key file, though the damaged bytes
// are in the data file. Offsets add up from the 85-byte header, 27 per field and 19 per key
// descriptor.
INSTANTIATE_TEST_SUITE_P(
    Header, OrgOpenChecks,
    ::testing::Values(Damage{"short header", 50, {}, 36, ""}, Damage{"empty file", 0, {}, 36, ""},
                      Damage{"signature", 0, {0x44, 0x33}, 36, ""},
                      Damage{"scrambled records", 2, {0xA4}, 47, ""},
                      Damage{"owner protection", 2, {0xA2}, 47, ""},
                      Damage{"record length", 19, {31, 0}, 47, ""},
                      Damage{"key count", 4, {2}, 47, ""}, Damage{"reclaim bit", 2, {0x80}, 47, ""},
                      Damage{"memo bit", 2, {0xA8}, 47, ""},
                      Damage{"field descriptors cut", 85 + 10, {}, 47, ""},
                      Damage{"key descriptor cut", 85 + 27 + 10, {}, 38, "ORGANZTN.K01"},
                      Damage{"component cut", 85 + 27 + 19 + 2, {}, 38, "ORGANZTN.K01"},
                      Damage{"key length", 85 + 27 + 18, {24}, 42, "ORGANZTN.K01"},
                      Damage{"key allows duplicates", 85 + 27 + 17, {0x30}, 42, "ORGANZTN.K01"},
                      Damage{"key keeps blanks", 85 + 27 + 17, {0x60}, 42, "ORGANZTN.K01"},
                      Damage{"records cut", 137 + 2 * 30 + 4, {}, 36, ""},
                      Damage{"record count beyond the file", 5, {4, 0, 0, 0}, 36, ""},
                      Damage{"free head beyond the records", 33, {9, 0, 0, 0}, 36, ""},
                      Damage{"deleted count without a chain", 9, {1, 0, 0, 0}, 36, ""},
                      Damage{"last live beyond the records", 25, {7, 0, 0, 0}, 36, ""},
                      Damage{"data offset inside the descriptors", 21, {100, 0, 0, 0}, 36, ""},
                      Damage{"data offset beyond the file", 21, {0xFF, 0xFF, 0, 0}, 36, ""}));

// The patch adds 0x10 to the attributes 0xA0. Unlike the other attribute changes tested above,
// this one returns 27 instead of halting.
TEST_F(DataFileTest, ANoOpenFileIsRefusedWithACode) {
  ASSERT_EQ(create_data_file(app::ORGANZTN(), org_name()), 0);
  patch(org_name(), 2, {0xB0});
  EXPECT_EQ(open_data_file(f_, app::ORGANZTN(), org_name()), 27);
  EXPECT_FALSE(f_.is_open());
  // Closed again: another open of the file is not refused by a leftover lock.
  host::File probe;
  EXPECT_EQ(probe.open(org_name(), host::Access::kReadWrite), 0);
}

// Patches the same length byte that halts an ordinary key with 42, and here the open succeeds. The
// descriptor must still be present in full: cut after 5 of its 19 bytes it halts with 38, naming
// the .I01 file.
TEST_F(DataFileTest, AnIndexDescriptorIsNotCompared) {
  FileDecl decl = app::ORGANZTN();
  decl.keys[0].flags = kKeyNoCase | kKeyIndex;
  ASSERT_EQ(create_data_file(decl, org_name()), 0);
  patch(org_name(), 85 + 27 + 18, {7});  // another key length
  EXPECT_EQ(open_data_file(f_, decl, org_name()), 0);
  close_data_file(f_);
  truncate_to(org_name(), 85 + 27 + 5);
  FileHalted h = halt_of([&] { open_data_file(f_, decl, org_name()); });
  EXPECT_EQ(h.code, 38);
  EXPECT_EQ(h.context, path("ORGANZTN.I01"));
}

TEST_F(DataFileTest, MemberFileChecksNameTheKeyFileAndTheMemo) {
  ASSERT_EQ(create_data_file(app::GUILD(), member_name()), 0);
  Bytes pristine = read_all(member_name());
  // Third key descriptor: after 15 fields and the first two keys with their components.
  const std::size_t third = 85 + 15 * 27 + (19 + 3 * 6) + (19 + 6);
  patch(member_name(), third + 18, {14});
  FileHalted h = halt_of([&] { open_data_file(f_, app::GUILD(), member_name()); });
  EXPECT_EQ(h.code, 42);
  EXPECT_EQ(h.context, path("GUILD.K03"));
  // The halt interrupted the open, so f_ is closed before it is used again.
  close_data_file(f_);

  // Restores the sound bytes, so the next halt can come only from the next patch.
  write_all(member_name(), pristine);
  patch(member_name(), 67, {200, 0});
  h = halt_of([&] { open_data_file(f_, app::GUILD(), member_name()); });
  EXPECT_EQ(h.code, 47);
  EXPECT_EQ(h.context, member_name());
}

// Memo trouble at open is returned as a code, not halted on, and both files must be closed again.
// The second case has the right signature but 4 bytes, fewer than the 6 of the memo header.
TEST_F(DataFileTest, MemoFileProblemsAreReturned) {
  ASSERT_EQ(create_data_file(app::GUILD(), member_name()), 0);
  Bytes memo = read_all(path("GUILD.MEM"));
  struct Case {
    const char* what;
    Bytes contents;  // empty: the memo file is missing
    int code;
  };
  const Case cases[] = {
      {"missing", {}, 2},
      {"short", {0x4D, 0x33, 0, 0}, 60},
      {"another signature", {0x4D, 0x34, 0, 0, 0, 0}, 60},
  };
  for (const Case& c : cases) {
    std::filesystem::remove(path("GUILD.MEM"));
    if (!c.contents.empty()) write_all(path("GUILD.MEM"), c.contents);
    EXPECT_EQ(open_data_file(f_, app::GUILD(), member_name()), c.code) << c.what;
    EXPECT_FALSE(f_.is_open()) << c.what;
    EXPECT_FALSE(f_.memo.is_open()) << c.what;
  }
  // With the original memo file back the open succeeds, which also shows that the refused opens
  // left no lock behind.
  write_all(path("GUILD.MEM"), memo);
  EXPECT_EQ(open_data_file(f_, app::GUILD(), member_name()), 0);
  EXPECT_TRUE(f_.memo.is_open());
}

// Bit 0x80 is missing from the stored attributes, yet this is no mismatch: the open sets it from
// the declaration, in memory and on disk. A missing 0x20 halts with 47 instead.
TEST_F(DataFileTest, TheCreateBitFollowsTheDeclaration) {
  ASSERT_EQ(create_data_file(app::ORGANZTN(), org_name()), 0);
  patch(org_name(), 2, {0x20});
  ASSERT_EQ(open_data_file(f_, app::ORGANZTN(), org_name()), 0);
  EXPECT_EQ(stored_header(org_name()).attributes, 0xA0);
  EXPECT_EQ(f_.header.attributes, 0xA0);
}

TEST_F(DataFileTest, ALockedHeaderIsWaitedFor) {
  ASSERT_EQ(create_data_file(app::ORGANZTN(), org_name()), 0);
  patch(org_name(), 71, {1, 0, 0, 0});
  // Lets the other thread skip its patch when the open has already returned. The open blocks this
  // thread, so the lock word at offset 71 has to be cleared from another one.
  std::atomic<bool> opened{false};
  // Another program gives the file up after a while.
  std::thread other([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(1300));
    if (!opened) patch(org_name(), 71, {0, 0, 0, 0});
  });
  int rc = open_data_file(f_, app::ORGANZTN(), org_name());
  opened = true;
  // Joined before the checks: the thread refers to locals of this test and must end before they
  // go.
  other.join();
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(f_.header.lock_word, 0u);
}

TEST_F(DataFileTest, RecordNumbersOutsideTheFileHalt) {
  new_org_file();
  add_orgs(2);
  // Zero, one past the last record and the largest number: record numbers run from 1 to the record
  // count.
  for (std::uint32_t n : {0u, 3u, 0xFFFFFFFFu}) {
    FileHalted h = halt_of([&] { read_record(f_, n); });
    EXPECT_EQ(h.code, 36) << n;
    EXPECT_EQ(h.context, org_name()) << n;
  }
  // The file loses its tail behind our back: the short read halts.
  truncate_to(org_name(), kOrgOffset + kOrgLength + 10);
  FileHalted h = halt_of([&] { read_record(f_, 2); });
  EXPECT_EQ(h.code, 36);
  h = halt_of([&] { read_prefix(f_, 3); });
  EXPECT_EQ(h.code, 36);
}

int g_fail_write_at = 0;  // fail the n-th write from now (1 = the next one)
int g_fail_errno = EACCES;
int g_sync_errno = 0;
// Returns the errno to fail with, or 0 to let the operation go ahead. Syncs follow g_sync_errno
// alone; any other operation that reaches the hook counts g_fail_write_at down and fails when it
// gets to 0. A count of 0 switches this off.
int counting_fault(host::FileOp op, const std::string&) {
  if (op == host::FileOp::kSync) return g_sync_errno;
  if (g_fail_write_at > 0 && --g_fail_write_at == 0) return g_fail_errno;
  return 0;
}

// After a successful open, a failing host call halts instead of returning a code. The errno is
// translated first, EACCES to 5 and EIO to 14, and the number is also appended to the file name in
// the context.
TEST_F(DataFileTest, HostFailuresAfterOpenHaltWithTheDosError) {
  new_org_file();
  add_orgs(1);
  host::set_fault_hook(&counting_fault);
  g_fail_write_at = 1;
  g_fail_errno = EACCES;
  g_sync_errno = 0;
  FileHalted h = halt_of([&] { add_org("B"); });
  EXPECT_EQ(h.code, 5);
  EXPECT_EQ(h.context, org_name() + " :5");
  EXPECT_EQ(last_dos_error(), 5);

  g_fail_write_at = 0;
  g_sync_errno = EIO;
  h = halt_of([&] { flush(f_); });
  EXPECT_EQ(h.code, 14);
  EXPECT_EQ(h.context, org_name() + " :14");
}

// The lock must hold within one process as well as between processes, so a second DataFile here
// and a forked child both get 32.
TEST_F(DataFileTest, ASecondOpenIsRefusedAlsoFromAnotherProcess) {
  new_org_file();
  DataFile second;
  EXPECT_EQ(open_data_file(second, app::ORGANZTN(), org_name()), 32);
  EXPECT_FALSE(second.is_open());
  pid_t pid = fork();
  if (pid == 0) {
    // The child drops the halt hook and leaves through _exit, so it neither returns into its copy
    // of the test run nor performs the teardown. The open's result travels back as the exit
    // status.
    set_halt_hook(nullptr);
    DataFile g;
    int rc = open_data_file(g, app::ORGANZTN(), org_name());
    _exit(rc);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 32);
  close_data_file(f_);
  EXPECT_EQ(open_data_file(second, app::ORGANZTN(), org_name()), 0);
  close_data_file(second);
}

// The reader denies writing, so the open falls back to reading only instead of being refused. The
// memo file follows the data file, although nobody holds it.
TEST_F(DataFileTest, AFileOthersOnlyReadOpensReadOnly) {
  ASSERT_EQ(create_data_file(app::GUILD(), member_name()), 0);
  host::File reader;
  ASSERT_EQ(reader.open(member_name(), host::Access::kReadOnly, host::Share::kDenyWrite), 0);
  ASSERT_EQ(open_data_file(f_, app::GUILD(), member_name()), 0);
  EXPECT_TRUE(f_.read_only);
  EXPECT_TRUE(f_.file.read_only());
  EXPECT_TRUE(f_.memo.file().read_only());
}

TEST_F(DataFileTest, TheCheckerFindsBrokenChainsAndLiveNumbers) {
  struct Case {
    const char* what;
    std::size_t offset;
    Bytes bytes;
    const char* problem;
  };
  // Records 1..5, 2 and 4 deleted: free chain 4 -> 2.
  const std::size_t r4 = kOrgOffset + 3 * kOrgLength;
  // The first three cases change record 4's link: to itself, to 9 when there are 5 records, and to
  // 0, which ends the chain after one record while the header counts two. The last two change the
  // live numbers in the header.
  const Case cases[] = {
      {"loop", r4 + 1, le32_bytes(4), "free chain loops at record 4"},
      {"beyond", r4 + 1, le32_bytes(9), "free chain leaves the file at 9"},
      {"short chain", r4 + 1, le32_bytes(0), "free chain of 1 records, deleted count 2"},
      {"last live", 25, le32_bytes(4), "last live record 4, found 5"},
      {"first live", 29, le32_bytes(3), "first live record 3, found 1"},
  };
  for (const Case& c : cases) {
    // Each case starts from a new file, because the previous one left f_ open on a damaged file.
    close_data_file(f_);
    std::filesystem::remove(org_name());
    new_org_file();
    add_orgs(5);
    read_record(f_, 2);
    delete_record(f_, 2);
    read_record(f_, 4);
    delete_record(f_, 4);
    expect_clean();
    patch(org_name(), c.offset, c.bytes);
    // f_ keeps the header in memory, so a patch within its 85 bytes is unseen until it is loaded
    // again. The links are read from disk and need no reload.
    if (c.offset < 85) f_.header = stored_header(org_name());
    std::vector<std::string> problems = check_data_file(f_);
    bool found = false;
    // Looks through the whole list, since one damaged number can lead to several problems.
    for (const std::string& p : problems) found |= p.find(c.problem) != std::string::npos;
    EXPECT_TRUE(found) << c.what << ": " << ::testing::PrintToString(problems);
  }
}

TEST_F(DataFileTest, DeletingAMemberGivesItsMemoBack) {
  new_member_file();
  std::memset(app::guild_memo(), 'M', 210);
  write_new_memo(f_);
  EXPECT_EQ(f_.prefix.link, 1u);
  ASSERT_EQ(add_record(f_), 1u);
  // Blanks the buffer, so the Ms must come back from the memo file. read_record has to come first,
  // as it loads the link that read_memo follows.
  std::memset(app::guild_memo(), ' ', 210);
  read_record(f_, 1);
  read_memo(f_);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(app::guild_memo()), 210), std::string(210, 'M'));
  expect_clean();
  delete_record(f_, 1);
  // Reads the memo header from the file again, so the free head checked is the one stored there:
  // block 1, just given back.
  f_.memo.read_header();
  EXPECT_EQ(f_.memo.free_head(), 1u);
  Bytes file = read_all(member_name());
  EXPECT_EQ(le32(file, 653), 0u);  // the link now belongs to the free chain
  expect_clean();
  // A deleted record reads back with a blank memo.
  read_record(f_, 1);
  read_memo(f_);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(app::guild_memo()), 210), std::string(210, ' '));
}

// Deleting record 1 twice would link the free head to itself, a loop, and count it twice. The halt
// has to come before the header changes, so the deleted count stays 1.
TEST_F(DataFileTest, DeletingADeletedRecordHalts) {
  new_org_file();
  add_orgs(2);
  read_record(f_, 1);
  delete_record(f_, 1);
  FileHalted h = halt_of([&] { delete_record(f_, 1); });
  EXPECT_EQ(h.code, 36);
  EXPECT_EQ(f_.header.deleted_count, 1u);
}

// Damaged files, made by flipping random bytes of a sound member file and its memo file:
// every outcome is a success, a returned code or a halt with the codes that name damage,
// never a crash, a hang or another code.
TEST_F(DataFileTest, RandomDamageEndsInCodesNeverInACrash) {
  new_member_file();
  // Memos of 0 to 200 bytes, so there are records with and without memo blocks. Deleting 2 and 5
  // afterwards gives the damage a free chain and freed memo blocks to hit as well.
  for (int i = 0; i < 6; ++i) {
    app::clear_guild_record();
    assign(app::GLD_LAST(), Value::of_text("MEMBER" + std::to_string(i)));
    std::memset(app::guild_memo(), 'a' + i, static_cast<std::size_t>(40 * i));
    write_new_memo(f_);
    add_record(f_);
  }
  read_record(f_, 2);
  delete_record(f_, 2);
  read_record(f_, 5);
  delete_record(f_, 5);
  expect_clean();
  close_data_file(f_);
  const Bytes data = read_all(member_name());
  const Bytes memo = read_all(path("GUILD.MEM"));

  // Code 60 is in both sets: a bad memo header is returned by the open, while memo damage met
  // later halts. Code 27 can arise when a flip sets 0x10 in the attributes.
  const std::set<int> halts = {36, 38, 42, 47, 60};
  const std::set<int> returned = {0, 27, 60};
  // A fixed seed, so a failing round can be repeated.
  std::mt19937 random(20260101);
  std::map<int, int> seen;
  for (int round = 0; round < 400; ++round) {
    Bytes d = data, m = memo;
    // Every third round damages the memo file, the others the data file. Each flip changes a
    // single bit.
    Bytes& target = round % 3 == 2 ? m : d;
    int flips = 1 + static_cast<int>(random() % 4);
    for (int k = 0; k < flips; ++k) {
      // Mostly the header and the first records, where the numbers live.
      std::size_t span =
          random() % 2 == 0 ? std::min<std::size_t>(target.size(), 100) : target.size();
      target[random() % span] ^= static_cast<std::uint8_t>(1u << (random() % 8));
    }
    d[2] &= 0xFE;  // a lock set by another program is waited for without end: not damage
    std::fill(d.begin() + 71, d.begin() + 75, 0);
    write_all(member_name(), d);
    write_all(path("GUILD.MEM"), m);
    int outcome = 0;
    try {
      int rc = open_data_file(f_, app::GUILD(), member_name());
      EXPECT_TRUE(returned.count(rc)) << "round " << round << " open gave " << rc;
      if (rc == 0) {
        // The list is ignored: damage is expected here, and what matters is that the checker comes
        // to an end.
        check_data_file(f_);
        for (std::uint32_t n = 1; n <= f_.header.record_count; ++n) {
          read_record(f_, n);
          read_memo(f_);
        }
        std::memset(app::guild_memo(), 'z', 300 % 210);
        write_new_memo(f_);
        add_record(f_);
        std::uint32_t live = f_.header.first_live;
        if (live != 0) {
          read_record(f_, live);
          // A damaged header can name a deleted record as the first live one, and deleting that
          // would halt.
          if ((f_.prefix.status & kStatusDeleted) == 0) delete_record(f_, live);
        }
      }
      outcome = rc;
    } catch (const FileHalted& h) {
      EXPECT_TRUE(halts.count(h.code)) << "round " << round << " halted with " << h.code;
      // Adding 1000 keeps halts apart from returned codes in the tally: a returned 60 stays 60, a
      // halt becomes 1060.
      outcome = 1000 + h.code;
    }
    ++seen[outcome];
    close_data_file(f_);
    // A halt can leave entries in the list of open files, and the next round must start without
    // them.
    clear_open_files();
  }
  // The sweep reached both sound-enough files and damaged ones.
  EXPECT_GT(seen[0], 0);
  // At least four different outcomes must occur; otherwise the flips hardly reach the checks.
  EXPECT_GT(seen.size(), 3u) << ::testing::PrintToString(seen);
}

// Error 32 halts with code 5 and sets the error code to 64, while the context and the extended
// error keep 32. Error 6 passes through unchanged.
TEST_F(DataFileTest, AHeldFileIsReportedAsASharingViolation) {
  FileHalted h = halt_of([] { halt_dos("/data/GUILD.K02", 32); });
  EXPECT_EQ(h.code, 5);
  EXPECT_EQ(h.context, "/data/GUILD.K02 :32");
  EXPECT_EQ(last_dos_error(), 5);
  EXPECT_EQ(last_dos_extended_error(), 32);
  EXPECT_EQ(error_code(), 64);
  // Reset so that the second halt can be seen to leave the error code alone.
  set_error_code(0);
  h = halt_of([] { halt_dos("/data/GUILD.DAT", 6); });
  EXPECT_EQ(h.code, 6);
  EXPECT_EQ(h.context, "/data/GUILD.DAT :6");
  EXPECT_EQ(error_code(), 0);
}

// The data file and its memo file are listed as separate entries, marked FILE and MEMO, and
// closing takes the data file off the list.
TEST_F(DataFileTest, OpenFilesAreListedForTheDumpUntilClosed) {
  new_member_file();
  std::string list = open_files_list();
  EXPECT_NE(list.find(member_name()), std::string::npos) << list;
  EXPECT_NE(list.find(path("GUILD.MEM")), std::string::npos) << list;
  EXPECT_NE(list.find("FILE"), std::string::npos) << list;
  EXPECT_NE(list.find("MEMO"), std::string::npos) << list;
  close_data_file(f_);
  EXPECT_EQ(open_files_list().find(member_name()), std::string::npos);
}

}  // namespace
}  // namespace guild::files::datatest
