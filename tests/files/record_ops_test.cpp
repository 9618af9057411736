// Record operations on the organization and member files: positioning, reading in key and
// record order, reading by key and number, writing, and the flags they leave.
#include <sys/stat.h>

#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "files/key_value.h"
#include "record_test_support.h"
#include "runtime/halt.h"
#include "runtime/shutdown.h"

namespace guild::files::recordtest {
namespace {

using app::GUILD;
using app::ORGANZTN;

// One step of a reading script. Ops: S SET(key), V SET(key, key) with `arg` in the buffer,
// F SET(file), N NEXT, P PREVIOUS, K SKIP by std::stoi(arg). `expect` is the name read, or
// "33" for RECORD NOT AVAILABLE (the buffer must then still hold `held`); -1 flags unchecked.
struct Step {
  char op;
  const char* arg;
  // A null `expect` leaves the error code and the buffer unchecked. The S, V, F and K steps use
  // it, since they only move the position and return no record.
  const char* expect;
  // Values are filled in order, so a step that checks only `bof` has to write -1 here first: {'P',
  // "", "CHARLIE", -1, 0} skips `eof` and wants `bof` to be 0.
  int eof = -1;
  int bof = -1;
  // Compared only in steps whose `expect` is "33"; a step that expects a name already checks the
  // whole buffer name.
  const char* held = nullptr;
};

// One row of the reading tables. The order of `records` also fixes their record numbers, counted
// from 1, so the same list gives one sequence by key and another by file.
struct Script {
  const char* name;
  std::vector<std::string> records;  // added in this order
  std::vector<Step> steps;
};

// Plays the steps against one open file. Position, buffer and error code carry over from step to
// step, so after a mismatch the later steps may fail as well: the first failing step in the trace
// is the one to look at.
void run_script(const Script& script) {
  SCOPED_TRACE(script.name);
  for (std::size_t i = 0; i < script.steps.size(); ++i) {
    const Step& st = script.steps[i];
    SCOPED_TRACE("step " + std::to_string(i + 1) + " " + st.op);
    switch (st.op) {
      case 'S':
        set(org_key());
        break;
      case 'V':
        // SET(key, key) takes the value to look for from the record buffer, so it is put there
        // first. SET does not change the buffer, which is why a NEXT that fails after looking for
        // ZULU must still find ZULU in it.
        org(st.arg);
        set(org_key(), org_key());
        break;
      case 'F':
        set(ORGANZTN());
        break;
      case 'K':
        skip(ORGANZTN(), std::stoi(st.arg));
        break;
      case 'N':
        next(ORGANZTN());
        break;
      case 'P':
        previous(ORGANZTN());
        break;
      default:
        // FAIL returns from run_script at once, so an op letter missing from this switch ends its
        // script instead of checking flags left by the step before.
        FAIL() << "unknown op";
    }
    if (st.expect != nullptr) {
      // The text "33" is taken as the code and never as a name, so a script cannot expect a record
      // called "33".
      if (std::string(st.expect) == "33") {
        EXPECT_EQ(error_code(), kRecordNotAvailable);
        if (st.held != nullptr) {
          EXPECT_EQ(org_name(), st.held);
        }
      } else {
        EXPECT_EQ(error_code(), 0);
        EXPECT_EQ(org_name(), st.expect);
      }
    }
    // The flags are checked for the positioning steps too: SKIP by 10 from ALPHA among five
    // entries has no `expect` but wants `eof` 1 and `bof` 0.
    if (st.eof >= 0) {
      EXPECT_EQ(eof(ORGANZTN()), st.eof);
    }
    if (st.bof >= 0) {
      EXPECT_EQ(bof(ORGANZTN()), st.bof);
    }
  }
}

// Joins the file fixture with the script table, so every script starts on freshly created files.
class ReadingScripts : public RecordFiles, public ::testing::WithParamInterface<Script> {};

TEST_P(ReadingScripts, ReturnTheExpectedRecords) {
  create_both();
  add_orgs(GetParam().records);
  run_script(GetParam());
}

// Added out of key order on purpose: CHARLIE is record 1, ALPHA 2 and BRAVO 3. By key the records
// come as 2, 3, 1 and by file as 1, 2, 3, so a mix-up of the two orders shows at the first read.
const std::vector<std::string> kAbc = {"CHARLIE", "ALPHA", "BRAVO"};
// By key this reads ALPHA, BRAVO, CHARLIE, DELTA, ECHO, which are records 2, 5, 4, 3 and 1. Five
// entries leave room for skips that stay inside the file.
const std::vector<std::string> kFive = {"ECHO", "ALPHA", "DELTA", "CHARLIE", "BRAVO"};

// SET leaves the position beside an entry, so NEXT and PREVIOUS both return an exact match. SKIP
// lands on an entry as if it had been read: from ALPHA, 2 lands on CHARLIE and NEXT gives DELTA,
// while 1 right after SET lands on ALPHA. Past the end it stops on ECHO, so PREVIOUS gives DELTA;
// but if a NEXT fails first, the position moves beyond ECHO and PREVIOUS returns ECHO. Test names
// carry only the index; the script's own name is in the trace.
INSTANTIATE_TEST_SUITE_P(
    KeyOrder, ReadingScripts,
    ::testing::Values(
        Script{"forward to the end",
               kAbc,
               {{'S', "", nullptr},
                {'N', "", "ALPHA", 0},
                {'N', "", "BRAVO", 0},
                {'N', "", "CHARLIE", 1},
                {'N', "", "33", 1, -1, "CHARLIE"}}},
        Script{"backward to the start",
               kAbc,
               {{'S', "", nullptr},
                {'P', "", "CHARLIE", -1, 0},
                {'P', "", "BRAVO", -1, 0},
                {'P', "", "ALPHA", -1, 1},
                {'P', "", "33", -1, 1, "ALPHA"}}},
        Script{"turning at the end returns the last record again",
               kAbc,
               {{'S', "", nullptr},
                {'N', "", "ALPHA"},
                {'N', "", "BRAVO"},
                {'N', "", "CHARLIE"},
                {'N', "", "33"},
                {'P', "", "CHARLIE"},
                {'P', "", "BRAVO"}}},
        Script{"turning at the start returns the first record again",
               kAbc,
               {{'S', "", nullptr},
                {'P', "", "CHARLIE"},
                {'P', "", "BRAVO"},
                {'P', "", "ALPHA"},
                {'P', "", "33"},
                {'N', "", "ALPHA"},
                {'N', "", "BRAVO"}}},
        Script{"exact value, then NEXT",
               kAbc,
               {{'V', "BRAVO", nullptr, 0, 0}, {'N', "", "BRAVO"}, {'N', "", "CHARLIE"}}},
        Script{"exact value, then PREVIOUS",
               kAbc,
               {{'V', "BRAVO", nullptr}, {'P', "", "BRAVO"}, {'P', "", "ALPHA"}}},
        Script{"exact value in another letter case",
               kAbc,
               {{'V', "bravo", nullptr}, {'N', "", "BRAVO"}}},
        Script{"value between two entries, then NEXT",
               kAbc,
               {{'V', "BETA", nullptr, 0, 0}, {'N', "", "BRAVO"}, {'N', "", "CHARLIE"}}},
        Script{"value between two entries, then PREVIOUS",
               kAbc,
               {{'V', "BETA", nullptr}, {'P', "", "ALPHA"}, {'P', "", "33"}}},
        Script{"value before the first entry",
               kAbc,
               {{'V', "AARDVARK", nullptr, 0, 1}, {'N', "", "ALPHA", 0, 0}}},
        Script{"value before the first entry, then PREVIOUS",
               kAbc,
               {{'V', "AARDVARK", nullptr}, {'P', "", "33", -1, 1, "AARDVARK"}}},
        Script{"value beyond the last entry",
               kAbc,
               {{'V', "ZULU", nullptr, 1, 0},
                {'N', "", "33", 1, -1, "ZULU"},
                {'P', "", "CHARLIE"},
                {'P', "", "BRAVO"}}},
        Script{"value beyond the last entry, then PREVIOUS",
               kAbc,
               {{'V', "ZULU", nullptr}, {'P', "", "CHARLIE"}, {'N', "", "33"}}},
        Script{"SKIP after reading the first",
               kFive,
               {{'S', "", nullptr}, {'N', "", "ALPHA"}, {'K', "2", nullptr}, {'N', "", "DELTA"}}},
        Script{"SKIP right after SET counts the first entry",
               kFive,
               {{'S', "", nullptr}, {'K', "1", nullptr}, {'N', "", "BRAVO"}}},
        Script{"SKIP past the end stops on the last entry",
               kFive,
               {{'S', "", nullptr},
                {'N', "", "ALPHA"},
                {'K', "10", nullptr, 1, 0},
                {'N', "", "33"},
                {'P', "", "ECHO"}}},
        Script{"SKIP past the end, then PREVIOUS returns the entry before it",
               kFive,
               {{'S', "", nullptr}, {'N', "", "ALPHA"}, {'K', "10", nullptr}, {'P', "", "DELTA"}}},
        Script{"SKIP backward",
               kFive,
               {{'S', "", nullptr},
                {'P', "", "ECHO"},
                {'K', "-2", nullptr, 0, 0},
                {'P', "", "BRAVO"},
                {'N', "", "CHARLIE"}}},
        Script{"SKIP before the start stops on the first entry",
               kFive,
               {{'S', "", nullptr},
                {'N', "", "ALPHA"},
                {'N', "", "BRAVO"},
                {'K', "-5", nullptr, 0, 1},
                {'N', "", "BRAVO"}}},
        Script{"SKIP of 0 changes nothing",
               kFive,
               {{'S', "", nullptr}, {'N', "", "ALPHA"}, {'K', "0", nullptr}, {'N', "", "BRAVO"}}}),
    [](const auto& param) { return "Case" + std::to_string(param.index); });

// Record order: the records in the order they were added.
INSTANTIATE_TEST_SUITE_P(RecordOrder, ReadingScripts,
                         ::testing::Values(Script{"forward",
                                                  kAbc,
                                                  {{'F', "", nullptr},
                                                   {'N', "", "CHARLIE", 0},
                                                   {'N', "", "ALPHA", 0},
                                                   {'N', "", "BRAVO", 1},
                                                   {'N', "", "33", 1, -1, "BRAVO"},
                                                   {'P', "", "BRAVO"}}},
                                           Script{"backward",
                                                  kAbc,
                                                  {{'F', "", nullptr},
                                                   {'P', "", "BRAVO", -1, 0},
                                                   {'P', "", "ALPHA"},
                                                   {'P', "", "CHARLIE", -1, 1},
                                                   {'P', "", "33"},
                                                   {'N', "", "CHARLIE"}}},
                                           Script{"SKIP",
                                                  kFive,
                                                  {{'F', "", nullptr},
                                                   {'N', "", "ECHO"},
                                                   {'K', "2", nullptr},
                                                   {'N', "", "CHARLIE"},
                                                   {'K', "-3", nullptr, 0, 1},
                                                   {'N', "", "ALPHA"}}}),
                         [](const auto& param) { return "Case" + std::to_string(param.index); });

// ----- opening, creating, closing -----------------------------------------------------------

TEST_F(RecordFiles, OpenCloseAndTheirCodes) {
  EXPECT_EQ(open(ORGANZTN()), kFileNotFound);
  EXPECT_EQ(error_code(), kFileNotFound);
  // The open name is empty while a file is closed; other tests use this to tell whether a file is
  // open.
  EXPECT_EQ(open_name(ORGANZTN()), "");
  EXPECT_EQ(close(ORGANZTN()), kFileNotOpen);
  // CREATE leaves the file open, so the OPEN two lines on is refused with kFileAlreadyOpen rather
  // than opening it twice.
  ASSERT_EQ(create(ORGANZTN()), 0);
  EXPECT_EQ(open_name(ORGANZTN()), path("ORGANZTN.DAT"));
  EXPECT_EQ(open(ORGANZTN()), kFileAlreadyOpen);
  EXPECT_EQ(close(ORGANZTN()), 0);
  EXPECT_EQ(error_code(), 0);
  EXPECT_EQ(open(ORGANZTN()), 0);
  // With no records the position is at both ends at once, so both flags are 1, and the pointer is
  // 0 because no record has been read.
  EXPECT_EQ(eof(ORGANZTN()), 1);
  EXPECT_EQ(bof(ORGANZTN()), 1);
  EXPECT_EQ(pointer(ORGANZTN()), 0);
}

TEST_F(RecordFiles, OpenFindsFilesCopiedWithLowerCaseNames) {
  create_both();
  add_org("ROTARY");
  close_all_files();
  // The files are renamed only after the close, so the OPEN has to find them by name. Data and key
  // file are both renamed, and the GET by key below needs both of them.
  std::filesystem::rename(path("ORGANZTN.DAT"), path("organztn.dat"));
  std::filesystem::rename(path("ORGANZTN.K01"), path("organztn.k01"));
  ASSERT_EQ(open(ORGANZTN()), 0);
  org("ROTARY");
  get(ORGANZTN(), org_key());
  EXPECT_EQ(error_code(), 0);
  EXPECT_EQ(pointer(ORGANZTN()), 1);
}

TEST_F(RecordFiles, CreateReplacesAnExistingFileAndClosesItFirst) {
  create_both();
  add_orgs({"A", "B"});
  // The file is still open with two records at this point. CREATE returns 0 all the same, and the
  // failed NEXT shows that the new key is empty.
  ASSERT_EQ(create(ORGANZTN()), 0);
  set(org_key());
  next(ORGANZTN());
  EXPECT_EQ(error_code(), kRecordNotAvailable);
  // These are the sizes of the two files with no records in them: the data file is down to its
  // header.
  EXPECT_EQ(read_bytes(path("ORGANZTN.DAT")).size(), 137u);
  EXPECT_EQ(read_bytes(path("ORGANZTN.K01")).size(), 1024u);
}

TEST_F(RecordFiles, CreateWithoutTheCreateAttributeIsRefused) {
  // A copy of the declaration, so clearing the attribute here does not reach the other tests,
  // which use the shared one. The cast is needed because ~ widens its operand to int.
  FileDecl decl = ORGANZTN();
  decl.attributes &= static_cast<std::uint16_t>(~kAttrCreate);
  EXPECT_EQ(create(decl), kNoCreateAttribute);
  EXPECT_EQ(error_code(), kNoCreateAttribute);
  EXPECT_FALSE(std::filesystem::exists(path("ORGANZTN.DAT")));
}

// Files made beside a data file (its log, rebuilt key files) hold the same members: they
// take the data file's mode, whatever the umask.
TEST_F(RecordFiles, FilesMadeBesideADataFileTakeItsMode) {
  create_both();
  add_member("SMITH", "JOHN", "ROTARY");
  close_all_files();
  namespace fs = std::filesystem;
  // With no umask to strip bits, a file created with a wider default mode would keep its extra
  // bits and fail the comparison below.
  const mode_t old_umask = ::umask(0);
  for (const fs::perms mode : {fs::perms(0600), fs::perms(0640), fs::perms(0660)}) {
    SCOPED_TRACE(static_cast<int>(mode));
    fs::permissions(path("GUILD.DAT"), mode);
    // The clean close before this removed the log, so this add has to make a new GUILD.WAL, and it
    // does so after the data file's mode was changed.
    add_member("JONES", "MARY", "LIONS");
    ASSERT_EQ(error_code(), 0);
    EXPECT_EQ(fs::status(path("GUILD.WAL")).permissions(), mode) << "GUILD.WAL";
    state_of(GUILD()).log.require_rebuild();  // the log stays at the close, so the open builds
    close_all_files();
    EXPECT_EQ(open(GUILD()), kKeyFileMustBeRebuilt);
    // BUILD writes the key files anew after the OPEN has refused the old ones, so the modes
    // checked next belong to files made under the current `mode`.
    ASSERT_EQ(build(GUILD()), 0);
    for (const char* name : {"GUILD.K01", "GUILD.K02", "GUILD.K06"}) {
      EXPECT_EQ(fs::status(path(name)).permissions(), mode) << name;
    }
    close_all_files();
  }
  ::umask(old_umask);
}

TEST_F(RecordFiles, CreateHaltsWhenALogFileExists) {
  // One byte of content is enough to bring about the halt.
  write_bytes(path("ORGANZTN.LOG"), {1});
  try {
    create(ORGANZTN());
    // Reached only if CREATE returns. The halt arrives as a Halted exception, which carries the
    // code and the context checked below.
    FAIL() << "no halt";
  } catch (const Halted& h) {
    EXPECT_EQ(h.code, 59);
    EXPECT_EQ(h.context, "ERROR IN CREATE");
  }
  // The halt has to come before anything is written, so no data file may have been left behind.
  EXPECT_FALSE(std::filesystem::exists(path("ORGANZTN.DAT")));
}

struct NameCase {
  const char* declared;
  int code;
  const char* full;  // relative to the folder, "" when not checked
};

class NameRules : public RecordFiles, public ::testing::WithParamInterface<NameCase> {};

// The full name is compared only for names that are accepted; for a refused name the code alone
// counts and `full` is not looked at.
TEST_P(NameRules, GiveTheFullNameOrTheCode) {
  std::string full;
  EXPECT_EQ(full_file_name(GetParam().declared, full), GetParam().code);
  if (GetParam().code == 0 && *GetParam().full != 0) {
    EXPECT_EQ(full, path(GetParam().full));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, NameRules,
    ::testing::Values(
        NameCase{"GUILD", 0, "GUILD.DAT"}, NameCase{"GUILD.DAT   ", 0, "GUILD.DAT"},
        NameCase{"guild.dat", 0, "guild.DAT"}, NameCase{"GUILD.", 0, "GUILD.DAT"},
        NameCase{"C:GUILD", 0, "GUILD.DAT"}, NameCase{"MEMBERS.OLD", 0, "MEMBERS.OLD"},
        NameCase{"X.K10", 0, "X.K10"}, NameCase{"X.KAB", 0, "X.KAB"},
        NameCase{"GUILD.MEM", kInvalidFileExtension, ""},
        NameCase{"guild.mem", kInvalidFileExtension, ""},
        NameCase{"GUILD.M00", kInvalidFileExtension, ""},
        NameCase{"GUILD.LOG", kInvalidFileExtension, ""},
        NameCase{"GUILD.T00", kInvalidFileExtension, ""},
        NameCase{"GUILD.WAL", kInvalidFileExtension, ""},
        NameCase{"GUILD.K01", kInvalidFileExtension, ""},
        NameCase{"GUILD.K99", kInvalidFileExtension, ""},
        NameCase{"GUILD.I05", kInvalidFileExtension, ""}, NameCase{"", kInvalidFilename, ""},
        NameCase{"   ", kInvalidFilename, ""}, NameCase{"NINECHARS.DAT", kInvalidFilename, ""},
        NameCase{"GUILD.DATA", kInvalidFilename, ""}, NameCase{"GU ILD.DAT", kInvalidFilename, ""},
        NameCase{"GU*LD.DAT", kInvalidFilename, ""}, NameCase{"A.B.C", kInvalidFilename, ""},
        NameCase{".DAT", kInvalidFilename, ""}),
    [](const auto& param) { return "Case" + std::to_string(param.index); });

TEST_F(RecordFiles, AbsoluteNamesKeepTheirFolder) {
  std::string full;
  // The sub folder is not created by this test: the name is only put together, and the missing
  // extension is added without changing the folder or the letter case.
  ASSERT_EQ(full_file_name(dir_ + "/sub/guild", full), 0);
  EXPECT_EQ(full, dir_ + "/sub/guild.DAT");
}

// ----- SET on an empty file ----------------------------------------------------------------

TEST_F(RecordFiles, SetOnAnEmptyFileThenNextGives33) {
  create_both();
  set(org_key());
  EXPECT_EQ(error_code(), 0);
  next(ORGANZTN());
  EXPECT_EQ(error_code(), kRecordNotAvailable);
  EXPECT_EQ(eof(ORGANZTN()), 1);
  EXPECT_EQ(pointer(ORGANZTN()), 0);
  previous(ORGANZTN());
  EXPECT_EQ(error_code(), kRecordNotAvailable);
  // Skipping in an empty file is no error, unlike reading: the code goes from 33 back to 0 while
  // the end flag stays 1.
  skip(ORGANZTN(), 3);
  EXPECT_EQ(error_code(), 0);
  EXPECT_EQ(eof(ORGANZTN()), 1);
}

// ----- SET(key, key, n) among equal values ---------------------------------------------------

TEST_F(RecordFiles, SetWithARecordNumberAmongEqualValues) {
  create_both();
  add_member("A", "", "LIONS");   // 1
  add_member("B", "", "ROTARY");  // 2
  add_member("C", "", "ROTARY");  // 3
  add_member("D", "", "ROTARY");  // 4
  add_member("E", "", "ZONTA");   // 5
  const Key club = key_of(GUILD(), "GLD:BY_CLUB");
  // Entries with equal values stand in record number order, so ROTARY has 2, 3, 4, and SET looks
  // for the pair of value and number. Number 3 is an exact hit, so both directions return C.
  // Number 0 falls before B, giving B forward and A backward. Number 2 is B itself. Number 9 falls
  // after D, giving E forward and D backward.
  struct Case {
    std::int32_t record;
    const char* next;
    const char* previous;
  };
  // Record 3 itself; a number between equal entries; one above them all; one below.
  for (const Case& c :
       {Case{3, "C", "C"}, Case{0, "B", "A"}, Case{2, "B", "B"}, Case{9, "E", "D"}}) {
    SCOPED_TRACE(c.record);
    // The lower case value must find the same entries, as the key compares without regard to case.
    member("", "", "rotary");
    set(club, club, c.record);
    next(GUILD());
    ASSERT_EQ(error_code(), 0);
    EXPECT_EQ(member_last(), c.next);
    // NEXT has just overwritten the buffer with the record it read, so the value is put back
    // before the second SET; otherwise, in the case of 9, it would look for ZONTA.
    member("", "", "ROTARY");
    set(club, club, c.record);
    previous(GUILD());
    ASSERT_EQ(error_code(), 0);
    EXPECT_EQ(member_last(), c.previous);
  }
}

TEST_F(RecordFiles, SetLeavesTheBufferAndTheCurrentRecord) {
  create_both();
  add_orgs({"ALPHA", "BRAVO"});
  org("ALPHA");
  get(ORGANZTN(), org_key());
  ASSERT_EQ(pointer(ORGANZTN()), 1);
  org("BETA");
  set(org_key(), org_key());
  // SET reads the value from the buffer but writes nothing to it. The position now lies between
  // ALPHA and BRAVO, yet ALPHA stays the current record, the one a PUT or DELETE would act on.
  EXPECT_EQ(org_name(), "BETA");
  EXPECT_EQ(pointer(ORGANZTN()), 1);
}

// ----- GET --------------------------------------------------------------------------------

TEST_F(RecordFiles, GetByNumberZeroFindsNothingAndLeavesNoCurrentRecord) {
  create_both();
  add_orgs({"ALPHA", "BRAVO"});
  // A marker that is no stored name: if a failed GET touched the buffer, the text would no longer
  // be there.
  org("KEPT");
  get(ORGANZTN(), 0);
  EXPECT_EQ(error_code(), kRecordNotFound);
  EXPECT_EQ(error_text(), "RECORD NOT FOUND");
  EXPECT_EQ(org_name(), "KEPT");
  EXPECT_EQ(pointer(ORGANZTN()), 0);
  // A failed GET leaves no current record, so PUT and DELETE have nothing to act on and are
  // refused. A caller that ignores the failed GET cannot change the record read before it.
  put(ORGANZTN());
  EXPECT_EQ(error_code(), kRecordNotAvailable);
  erase(ORGANZTN());
  EXPECT_EQ(error_code(), kRecordNotAvailable);
}

TEST_F(RecordFiles, GetByNumberAndByKey) {
  create_both();
  add_orgs({"ALPHA", "BRAVO", "CHARLIE"});
  struct Case {
    std::int32_t record;
    int code;
    const char* name;
  };
  // Records 2 and 3 exist; 4 is one past the last and -1 lies below the range. Both misses must
  // leave the marker in the buffer.
  for (const Case& c :
       {Case{2, 0, "BRAVO"}, Case{3, 0, "CHARLIE"}, Case{4, 35, "KEPT"}, Case{-1, 35, "KEPT"}}) {
    org("KEPT");
    get(ORGANZTN(), c.record);
    EXPECT_EQ(error_code(), c.code) << c.record;
    EXPECT_EQ(org_name(), c.name) << c.record;
  }
  // The lookup ignores case, and the buffer then holds the name as it was stored, in capitals.
  org("charlie");
  get(ORGANZTN(), org_key());
  EXPECT_EQ(error_code(), 0);
  EXPECT_EQ(org_name(), "CHARLIE");
  EXPECT_EQ(pointer(ORGANZTN()), 3);
  // The pointer of a key is the place in key order, not the record number. The two agree here only
  // because the names were added in alphabetical order.
  EXPECT_EQ(pointer(org_key()), 3);
  // GET by key needs the whole value: CHARLI is only the beginning of CHARLIE and finds nothing.
  // The miss also drops the current record, so the pointer falls from 3 to 0.
  org("CHARLI");
  get(ORGANZTN(), org_key());
  EXPECT_EQ(error_code(), kRecordNotFound);
  EXPECT_EQ(pointer(ORGANZTN()), 0);
  get_nth(org_key(), 2);
  EXPECT_EQ(org_name(), "BRAVO");
  get_nth(org_key(), 4);
  EXPECT_EQ(error_code(), kRecordNotFound);
}

TEST_F(RecordFiles, GetOfADeletedRecordFindsNothing) {
  create_both();
  add_orgs({"ALPHA", "BRAVO"});
  get(ORGANZTN(), 1);
  erase(ORGANZTN());
  ASSERT_EQ(error_code(), 0);
  // The deleted record still has its place in the file, so this checks that GET by number refuses
  // it and does not hand out its old contents.
  org("KEPT");
  get(ORGANZTN(), 1);
  EXPECT_EQ(error_code(), kRecordNotFound);
  EXPECT_EQ(org_name(), "KEPT");
}

TEST_F(RecordFiles, GetDoesNotMoveTheSequence) {
  create_both();
  add_orgs({"ALPHA", "BRAVO", "CHARLIE"});
  set(org_key());
  next(ORGANZTN());
  get(ORGANZTN(), 3);
  // Had the GET of record 3 moved the sequence, NEXT would find nothing after CHARLIE. The
  // sequence still stands on ALPHA, so BRAVO follows.
  next(ORGANZTN());
  EXPECT_EQ(org_name(), "BRAVO");
}

// ----- ADD, DUPLICATE ------------------------------------------------------------------------

TEST_F(RecordFiles, AddOfANameInAnotherCaseIsADuplicate) {
  create_both();
  add_orgs({"Rotary Club", "Lions"});
  // Both files are kept byte for byte, to show below that a refused ADD writes nothing at all, not
  // even a header count.
  const Bytes data = read_bytes(path("ORGANZTN.DAT"));
  const Bytes key = read_bytes(path("ORGANZTN.K01"));
  org("ROTARY CLUB");
  EXPECT_EQ(duplicate(org_key()), 1);
  EXPECT_EQ(duplicate(ORGANZTN()), 1);
  add(ORGANZTN());
  EXPECT_EQ(error_code(), kDuplicateKey);
  EXPECT_EQ(error_text(), "CREATES DUPLICATE KEY");
  EXPECT_EQ(read_bytes(path("ORGANZTN.DAT")), data);
  EXPECT_EQ(read_bytes(path("ORGANZTN.K01")), key);
  // The current record unchanged only meets its own entry.
  org("Lions");
  get(ORGANZTN(), org_key());
  ASSERT_EQ(error_code(), 0);
  EXPECT_EQ(duplicate(org_key()), 0);
  org("lions");  // the same key value
  EXPECT_EQ(duplicate(org_key()), 0);
  // The current record is Lions, so this value meets the entry of another record and counts as a
  // duplicate.
  org("Rotary club");
  EXPECT_EQ(duplicate(org_key()), 1);
  org("Kiwanis");
  EXPECT_EQ(duplicate(org_key()), 0);
  // Keys that allow duplicates never report one.
  add_member("SMITH");
  member("SMITH");
  EXPECT_EQ(duplicate(key_of(GUILD(), "GLD:BY_NAME")), 0);
  EXPECT_EQ(duplicate(GUILD()), 0);
}

TEST_F(RecordFiles, PutThatWouldDuplicateAnotherRecordWritesNothing) {
  create_both();
  add_orgs({"ALPHA", "BRAVO"});
  org("BRAVO");
  get(ORGANZTN(), org_key());
  org("alpha");
  // Taken after the GET and just before the PUT, so a difference can only come from the PUT.
  const Bytes data = read_bytes(path("ORGANZTN.DAT"));
  put(ORGANZTN());
  EXPECT_EQ(error_code(), kDuplicateKey);
  EXPECT_EQ(read_bytes(path("ORGANZTN.DAT")), data);
  // Its own value in another case is no duplicate.
  org("Bravo");
  // The refused PUT left record 2 current, so this one needs no new GET. The value changes only in
  // letter case, and the entry it meets is its own.
  put(ORGANZTN());
  EXPECT_EQ(error_code(), 0);
  expect_sound(ORGANZTN());
}

TEST_F(RecordFiles, AddMakesTheNewRecordCurrentWithoutMovingTheSequence) {
  create_both();
  add_orgs({"ALPHA", "CHARLIE"});
  set(org_key());
  next(ORGANZTN());
  add_org("BRAVO");
  // BRAVO is record 3 and current, while the sequence still stands on ALPHA. The new entry sorts
  // right after it, so the next read finds BRAVO although it was added in mid-sequence.
  EXPECT_EQ(pointer(ORGANZTN()), 3);
  next(ORGANZTN());
  EXPECT_EQ(org_name(), "BRAVO");
  next(ORGANZTN());
  EXPECT_EQ(org_name(), "CHARLIE");
  EXPECT_EQ(eof(ORGANZTN()), 1);
}

TEST_F(RecordFiles, AddSetsEofWhenTheSequenceStandsOnTheLastEntry) {
  create_both();
  add_orgs({"ALPHA", "BRAVO"});
  set(org_key());
  next(ORGANZTN());
  next(ORGANZTN());
  ASSERT_EQ(eof(ORGANZTN()), 1);
  add_org("CHARLIE");
  // The sequence stood on BRAVO, the last entry, until CHARLIE was added behind it. The flag is
  // worked out against the key as it is now, not as it was at the last read.
  EXPECT_EQ(eof(ORGANZTN()), 0);
  add_org("AARON");
  EXPECT_EQ(bof(ORGANZTN()), 0);
}

// ----- PUT -----------------------------------------------------------------------------------

std::vector<std::string> g_written;
// A fault hook that only listens: it notes the path of each write and returns 0, which lets the
// operation go ahead. The hook is a plain function and cannot capture, so the paths go into a
// global that each test clears first.
int record_writes(host::FileOp op, const std::string& path) {
  if (op == host::FileOp::kWrite) g_written.push_back(path);
  return 0;
}

TEST_F(RecordFiles, PutOfTheSpouseOnlyTouchesNoKeyFile) {
  create_both();
  add_member("SMITH", "JOHN", "ROTARY");
  add_member("JONES", "MARY", "LIONS");
  member("SMITH", "JOHN");
  get(GUILD(), key_of(GUILD(), "GLD:BY_NAME"));
  ASSERT_EQ(error_code(), 0);
  std::vector<Bytes> keys;
  // The contents of all six key files before the PUT. File k is kept at index k - 1, which the
  // comparison below relies on.
  for (int k = 1; k <= 6; ++k) keys.push_back(read_bytes(path("GUILD.K0" + std::to_string(k))));
  const Bytes memo = read_bytes(path("GUILD.MEM"));
  fill(app::guild_record().spouse, sizeof app::guild_record().spouse, "ANNE");
  g_written.clear();
  // The hook is in place only around the PUT, so the list holds that call's writes and nothing
  // from the setup or the checks.
  host::set_fault_hook(&record_writes);
  put(GUILD());
  host::set_fault_hook(nullptr);
  ASSERT_EQ(error_code(), 0);
  // Without this the loop below would pass on an empty list, for instance if the hook were never
  // called.
  ASSERT_FALSE(g_written.empty());
  for (const std::string& p : g_written) {
    EXPECT_TRUE(p == path("GUILD.DAT") || p == path("GUILD.WAL")) << p;
  }
  for (int k = 1; k <= 6; ++k) {
    EXPECT_EQ(read_bytes(path("GUILD.K0" + std::to_string(k))), keys[k - 1]) << k;
  }
  EXPECT_EQ(read_bytes(path("GUILD.MEM")), memo);
  get(GUILD(), 1);
  EXPECT_EQ(clipped(app::guild_record().spouse, 15), "ANNE");
  const Bytes data = read_bytes(path("GUILD.DAT"));
  // Byte 652 is the status byte of record 1, the first byte after the header of GUILD.DAT. Both
  // bits of 0x05 must be set; other bits are masked out and not checked.
  EXPECT_EQ(data[652] & 0x05, 0x05) << "status: added, then rewritten";
  expect_sound(GUILD());
}

TEST_F(RecordFiles, PutOfAKeyFieldTouchesOnlyThatKeyFile) {
  create_both();
  add_member("SMITH", "JOHN", "ROTARY");
  get(GUILD(), 1);
  // The club is part of one key only, the one kept in GUILD.K02, so the other five key files must
  // not appear in the set of written files.
  fill(app::guild_record().club, sizeof app::guild_record().club, "LIONS");
  g_written.clear();
  host::set_fault_hook(&record_writes);
  put(GUILD());
  host::set_fault_hook(nullptr);
  ASSERT_EQ(error_code(), 0);
  std::set<std::string> touched(g_written.begin(), g_written.end());
  EXPECT_EQ(touched,
            (std::set<std::string>{path("GUILD.DAT"), path("GUILD.K02"), path("GUILD.WAL")}));
  member("", "", "LIONS");
  get(GUILD(), key_of(GUILD(), "GLD:BY_CLUB"));
  EXPECT_EQ(error_code(), 0);
  // The old value must be gone as well: a changed key field means one entry removed and one put
  // in.
  member("", "", "ROTARY");
  get(GUILD(), key_of(GUILD(), "GLD:BY_CLUB"));
  EXPECT_EQ(error_code(), kRecordNotFound);
  expect_sound(GUILD());
}

TEST_F(RecordFiles, MemoIsStoredReadAndFreed) {
  create_both();
  member("SMITH");
  // The memo buffer has a fixed size and is padded with blanks, and an all-blank buffer counts as
  // no memo.
  std::memset(app::guild_memo(), ' ', app::kGuildMemoSize);
  std::memcpy(app::guild_memo(), "LIKES GOLF", 10);
  add(GUILD());
  ASSERT_EQ(error_code(), 0);
  // A 6-byte header and a single block of 256 bytes: a short memo takes one whole block.
  EXPECT_EQ(read_bytes(path("GUILD.MEM")).size(), 6u + 256u);
  // Empties the buffer, so the text compared below must have come from the memo file.
  app::clear_guild_record();
  get(GUILD(), 1);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(app::guild_memo()), 10), "LIKES GOLF");
  // Blanking the memo frees its block and clears the record's link.
  std::memset(app::guild_memo(), ' ', app::kGuildMemoSize);
  put(GUILD());
  ASSERT_EQ(error_code(), 0);
  const Bytes data = read_bytes(path("GUILD.DAT"));
  // The record's link to its memo sits right after the status byte at 652, as a 32-bit
  // little-endian block number; 0 means the record has no memo.
  EXPECT_EQ(le32(data, 653), 0u);
  EXPECT_EQ(le32(read_bytes(path("GUILD.MEM")), 2), 1u) << "block 1 heads the free chain";
  expect_sound(GUILD());
}

// A changed memo is written to a chain of its own before the record points at it; the old
// chain goes back to the free chain, and the next add takes it: no block is lost.
TEST_F(RecordFiles, AChangedMemoTakesANewChainAndItsOldBlockIsReused) {
  create_both();
  // Blanks the whole buffer before copying, so that a shorter text leaves no tail of a longer one
  // before it.
  auto set_memo = [](std::string_view text) {
    std::memset(app::guild_memo(), ' ', app::kGuildMemoSize);
    std::memcpy(app::guild_memo(), text.data(), text.size());
  };
  // Reads the record again and returns its memo without the padding. It uses EXPECT because ASSERT
  // cannot be used in a function that returns a value.
  auto memo_of = [](std::int32_t record) {
    get(GUILD(), record);
    EXPECT_EQ(error_code(), 0);
    return clip(std::string(reinterpret_cast<char*>(app::guild_memo()), app::kGuildMemoSize));
  };
  member("SMITH");
  set_memo("LIKES GOLF");
  add(GUILD());
  ASSERT_EQ(error_code(), 0);
  set_memo("LIKES TENNIS");
  put(GUILD());
  ASSERT_EQ(error_code(), 0);
  Bytes memo = read_bytes(path("GUILD.MEM"));
  // The add wrote block 1 and the PUT wrote block 2 before giving block 1 back, so the file has
  // grown to 518 bytes although only one memo is in use.
  EXPECT_EQ(memo.size(), 6u + 2 * 256u);
  EXPECT_EQ(le32(read_bytes(path("GUILD.DAT")), 653), 2u) << "the record points at the new chain";
  EXPECT_EQ(le32(memo, 2), 1u) << "the old block heads the free chain";
  expect_sound(GUILD());

  member("JONES");
  set_memo("PLAYS CHESS");
  add(GUILD());
  ASSERT_EQ(error_code(), 0);
  memo = read_bytes(path("GUILD.MEM"));
  EXPECT_EQ(memo.size(), 6u + 2 * 256u) << "the add took the freed block";
  // Block 1 was the only free block. With JONES using it the chain is empty again, which is stored
  // as 0.
  EXPECT_EQ(le32(memo, 2), 0u);
  EXPECT_EQ(memo_of(1), "LIKES TENNIS");
  EXPECT_EQ(memo_of(2), "PLAYS CHESS");
  expect_sound(GUILD());
}

// Start-up asks before it creates a file whose OPEN said 2 (a missing memo file says 2 too):
// only a missing or an empty data file may be created anew.
TEST_F(RecordFiles, ADataFileHoldsRecordsUnlessMissingOrEmpty) {
  EXPECT_FALSE(data_file_holds_records(GUILD())) << "missing";
  create_both();
  close_all_files();
  EXPECT_FALSE(data_file_holds_records(GUILD())) << "created empty";
  ASSERT_EQ(open(GUILD()), 0);
  member("SMITH");
  add(GUILD());
  ASSERT_EQ(error_code(), 0);
  close_all_files();
  EXPECT_TRUE(data_file_holds_records(GUILD())) << "one member";
  // The answer comes from the data file alone. A missing memo file must not make a file with
  // members look replaceable.
  std::filesystem::remove(path("GUILD.MEM"));
  EXPECT_TRUE(data_file_holds_records(GUILD())) << "one member, its memo file missing";
  // When the header cannot be read the answer is true, the one that keeps the file from being
  // created anew.
  write_bytes(path("GUILD.DAT"), Bytes(40, 0));
  EXPECT_TRUE(data_file_holds_records(GUILD())) << "a header too short to tell";
}

// ----- DELETE --------------------------------------------------------------------------------

TEST_F(RecordFiles, DeleteThenNextReturnsTheRecordAfterIt) {
  create_both();
  add_orgs({"ALPHA", "BRAVO", "CHARLIE", "DELTA"});
  set(org_key());
  next(ORGANZTN());
  next(ORGANZTN());
  ASSERT_EQ(org_name(), "BRAVO");
  erase(ORGANZTN());
  ASSERT_EQ(error_code(), 0);
  // DELETE drops the current record but keeps the place in the sequence. NEXT must return CHARLIE,
  // the entry behind the gap, and not step over it to DELTA.
  EXPECT_EQ(pointer(ORGANZTN()), 0);
  next(ORGANZTN());
  EXPECT_EQ(org_name(), "CHARLIE");
  next(ORGANZTN());
  EXPECT_EQ(org_name(), "DELTA");
  expect_sound(ORGANZTN());
}

TEST_F(RecordFiles, DeleteThenPreviousReturnsTheRecordBeforeIt) {
  create_both();
  add_orgs({"ALPHA", "BRAVO", "CHARLIE"});
  set(org_key());
  next(ORGANZTN());
  next(ORGANZTN());
  erase(ORGANZTN());
  previous(ORGANZTN());
  EXPECT_EQ(org_name(), "ALPHA");
}

TEST_F(RecordFiles, DeletingTheLastEntrySetsEofOnTheNewLast) {
  create_both();
  add_orgs({"ALPHA", "BRAVO", "CHARLIE"});
  set(org_key());
  next(ORGANZTN());
  next(ORGANZTN());  // BRAVO
  // The GET makes CHARLIE current without moving the sequence, so the DELETE removes an entry
  // other than the one the sequence stands on. BRAVO then becomes the last entry, and the end flag
  // turns to 1 without a read.
  org("CHARLIE");
  get(ORGANZTN(), org_key());
  erase(ORGANZTN());
  EXPECT_EQ(eof(ORGANZTN()), 1);
  next(ORGANZTN());
  EXPECT_EQ(error_code(), kRecordNotAvailable);
}

TEST_F(RecordFiles, DeletedRecordsAreReusedLastDeletedFirst) {
  create_both();
  add_orgs({"A", "B", "C", "D", "E"});
  // Each deleted record goes to the head of the free chain, so after 3 and then 5 the chain runs
  // 5, 3. The adds take from the head: F gets 5, G gets 3, and H, with the chain empty, is
  // appended as 6.
  for (std::int32_t n : {3, 5}) {
    get(ORGANZTN(), n);
    erase(ORGANZTN());
    ASSERT_EQ(error_code(), 0);
  }
  const Bytes data = read_bytes(path("ORGANZTN.DAT"));
  // These are 32-bit little-endian fields of the data file header. The last live record is 4
  // because 5, the highest number in the file, is now deleted.
  EXPECT_EQ(le32(data, 33), 5u) << "first free";
  EXPECT_EQ(le32(data, 9), 2u) << "deleted count";
  EXPECT_EQ(le32(data, 25), 4u) << "last live";
  add_org("F");
  EXPECT_EQ(pointer(ORGANZTN()), 5);
  add_org("G");
  EXPECT_EQ(pointer(ORGANZTN()), 3);
  add_org("H");
  EXPECT_EQ(pointer(ORGANZTN()), 6);
  expect_sound(ORGANZTN());
}

TEST_F(RecordFiles, RecordOrderPassesDeletedRecords) {
  create_both();
  add_orgs({"A", "B", "C", "D"});
  for (std::int32_t n : {1, 3}) {
    get(ORGANZTN(), n);
    erase(ORGANZTN());
  }
  set(ORGANZTN());
  next(ORGANZTN());
  EXPECT_EQ(org_name(), "B");
  // The flag depends on how the record was reached. B is the first live record, but NEXT leaves
  // `bof` at 0, as it does for ALPHA in the script that looks for AARDVARK; only when PREVIOUS
  // comes back to B is it 1.
  EXPECT_EQ(bof(ORGANZTN()), 0);
  next(ORGANZTN());
  EXPECT_EQ(org_name(), "D");
  EXPECT_EQ(eof(ORGANZTN()), 1);
  previous(ORGANZTN());
  EXPECT_EQ(org_name(), "B");
  EXPECT_EQ(bof(ORGANZTN()), 1);
  set(ORGANZTN(), 3);
  // Positioning by number accepts a deleted record: the sequence starts at 3, and NEXT passes on
  // to D, record 4.
  next(ORGANZTN());
  EXPECT_EQ(org_name(), "D");
}

TEST_F(RecordFiles, PurgingWhileReadingVisitsEveryRecordOnce) {
  create_both();
  std::vector<std::string> names;
  for (int i = 0; i < 60; ++i) {
    char name[8];
    // Two digits with a leading zero make the text order equal the number order, so `names` is
    // already the key order expected from the reads.
    std::snprintf(name, sizeof name, "N%02d", i);
    names.push_back(name);
  }
  // A fixed seed, so a failure comes back on the next run with the same order of adds.
  std::mt19937 rng(7);
  std::vector<std::string> shuffled = names;
  std::shuffle(shuffled.begin(), shuffled.end(), rng);
  add_orgs(shuffled);
  std::vector<std::string> seen;
  set(org_key());
  for (;;) {
    next(ORGANZTN());
    // Any code ends the loop, not just the end of the file; a read that fails halfway then shows
    // as a short `seen` in the comparison below.
    if (error_code() != 0) break;
    seen.push_back(org_name());
    // Keeps the third, sixth, ninth name and so on. Of 60 names 20 remain, at the indexes 2, 5, 8
    // and so on, which is the i * 3 + 2 checked below.
    if (seen.size() % 3 != 0) erase(ORGANZTN());
  }
  EXPECT_EQ(seen, names);
  // Only every third remains, in order.
  std::vector<std::string> left;
  set(org_key());
  for (next(ORGANZTN()); error_code() == 0; next(ORGANZTN())) left.push_back(org_name());
  ASSERT_EQ(left.size(), 20u);
  for (std::size_t i = 0; i < left.size(); ++i) EXPECT_EQ(left[i], names[i * 3 + 2]);
  expect_sound(ORGANZTN());
}

TEST_F(RecordFiles, ChangingANonKeyFieldWhileReadingVisitsEveryRecordOnce) {
  create_both();
  // 37 and 40 share no factor, so the 40 names M100 to M139 are all different and are added in
  // scattered order.
  for (int i = 0; i < 40; ++i) add_member("M" + std::to_string(100 + (i * 37) % 40));
  const Key by_name = key_of(GUILD(), "GLD:BY_NAME");
  set(by_name);
  int count = 0;
  std::string last;
  for (next(GUILD()); error_code() == 0; next(GUILD())) {
    // Strictly rising names show that no record is read twice; together with the count of 40, none
    // is missed either.
    EXPECT_LT(last, member_last());
    last = member_last();
    // The spouse is in no key, so the PUT rewrites the record without moving any entry, and the
    // sequence goes on from the same place.
    fill(app::guild_record().spouse, 15, "X");
    put(GUILD());
    ASSERT_EQ(error_code(), 0);
    ++count;
  }
  EXPECT_EQ(count, 40);
}

// ----- EOF, BOF, POINTER on a closed file --------------------------------------------------

TEST_F(RecordFiles, ClosedFileAnswersEndAndNoRecord) {
  EXPECT_EQ(eof(ORGANZTN()), 1);
  EXPECT_EQ(bof(ORGANZTN()), 1);
  EXPECT_EQ(pointer(ORGANZTN()), 0);
  // Puts a code in place beforehand, to show that asking for the end flag does not reset it to 0.
  set_error_code(33);
  EXPECT_EQ(eof(ORGANZTN()), 1);
  EXPECT_EQ(error_code(), 33) << "EOF leaves the code";
  next(ORGANZTN());
  EXPECT_EQ(error_code(), kRecordNotAvailable);
  skip(ORGANZTN(), 1);
  EXPECT_EQ(error_code(), 0);
}

TEST_F(RecordFiles, CacheChangesNoResult) {
  create_both();
  std::vector<std::string> names;
  // 7919 and 200 share no factor, so this gives each of ORG1000 to ORG1199 once, out of order. A
  // repeated name would be refused by the key.
  for (int i = 0; i < 200; ++i) names.push_back("ORG" + std::to_string(1000 + (i * 7919) % 200));
  add_orgs(names);
  cache(org_key(), 0.25);
  EXPECT_EQ(error_code(), 0);
  // Makes sure nodes are really held in memory; otherwise the rest of the test would only repeat
  // the uncached case.
  EXPECT_GT(state_of(ORGANZTN()).keys[0]->cached_nodes(), 0u);
  std::sort(names.begin(), names.end());
  std::vector<std::string> seen;
  set(org_key());
  for (next(ORGANZTN()); error_code() == 0; next(ORGANZTN())) {
    seen.push_back(org_name());
    // Deleting in the middle of the read changes the key while its nodes are cached, so a node
    // left stale would show as a wrong or missing name.
    if (seen.size() % 5 == 0) erase(ORGANZTN());
  }
  EXPECT_EQ(seen, names);
  // Sorts behind every other name, so it goes in at the end of the key while the cache is still
  // on.
  add_org("ORG9999");
  expect_sound(ORGANZTN());
  cache(org_key(), 0.0);
  EXPECT_EQ(error_code(), 0);
}

// ----- Against a model ---------------------------------------------------------------------

// Random adds, changes and deletes of members, checked after each step: the checker finds
// every key sound and matching the records, and reading each key forward and backward gives
// the model's order.
TEST_F(RecordFiles, RandomChangesMatchAModel) {
  create_both();
  std::mt19937 rng(20250);
  // SMITH and smith have the same value in a key that ignores case, and the blank name and club
  // test records a key may leave out. With so few values many entries are equal, so their order by
  // record number gets tested too.
  const char* lasts[] = {"SMITH", "smith", "JONES", "BROWN", "ADAMS", "", "ZED", "MILLER"};
  const char* clubs[] = {"ROTARY", "LIONS", "", "KIWANIS"};
  // Holds for each live record number the whole record as it was last written.
  std::map<std::uint32_t, app::GuildRecord> model;
  auto random_member = [&] {
    member(lasts[rng() % 8], std::to_string(rng() % 5), clubs[rng() % 4]);
    app::GuildRecord& r = app::guild_record();
    fill(r.position, sizeof r.position, rng() % 2 ? "PRESIDENT" : "");
    fill(r.zip, sizeof r.zip, std::to_string(10000 + rng() % 7));
    const std::uint32_t hired = rng() % 3 == 0 ? 0 : 70000 + rng() % 50;
    std::memcpy(r.hired, &hired, 4);
    r.birth[0] = 0;
    r.birth[1] = static_cast<std::uint8_t>(rng() % 3);
    r.birth[2] = 0x0C;
  };
  for (int step = 0; step < 400; ++step) {
    // With fewer than five members the step is always an add. This also keeps the model from being
    // empty where a random member is picked from it by a remainder.
    const unsigned op = model.size() < 5 ? 0 : rng() % 3;
    if (op == 0) {
      random_member();
      add(GUILD());
      ASSERT_EQ(error_code(), 0);
      // The number may be that of a record deleted earlier, as free places are used again; the
      // model dropped its old entry at the delete.
      model[static_cast<std::uint32_t>(pointer(GUILD()))] = app::guild_record();
    } else {
      auto it = model.begin();
      std::advance(it, static_cast<long>(rng() % model.size()));
      get(GUILD(), static_cast<std::int32_t>(it->first));
      ASSERT_EQ(error_code(), 0);
      // Compares every byte of the record, so a field lost or shifted in writing is caught even
      // when no key covers it.
      ASSERT_EQ(std::memcmp(&app::guild_record(), &it->second, sizeof(app::GuildRecord)), 0);
      if (op == 1) {
        // Fills the buffer with new values after the GET. The record read stays current, so the
        // PUT writes them under the same number, possibly moving its entry in several keys.
        random_member();
        put(GUILD());
        ASSERT_EQ(error_code(), 0);
        it->second = app::guild_record();
      } else {
        erase(GUILD());
        ASSERT_EQ(error_code(), 0);
        model.erase(it);
      }
    }
    // The full comparison runs once in 25 steps, first at step 24 and last at 399, which makes 16
    // times in all.
    if (step % 25 != 24) continue;
    expect_sound(GUILD());
    for (int k = 0; k < 6; ++k) {
      const KeyLayout layout = KeyLayout::of(GUILD(), GUILD().keys[k]);
      // Value first and record number second: sorting these pairs gives the key's own order, with
      // equal values in record number order.
      std::vector<std::tuple<std::vector<std::uint8_t>, std::uint32_t>> want;
      for (auto& [n, r] : model) {
        auto v = key_value(layout, reinterpret_cast<const std::uint8_t*>(&r));
        // A record can be left out of a key, as a member with a blank club is from GUILD.K02, so
        // the expected list may be shorter than the model.
        if (belongs_to_key(layout, v.data())) want.emplace_back(v, n);
      }
      std::sort(want.begin(), want.end());
      std::vector<std::uint32_t> forward, backward, expected;
      for (auto& w : want) expected.push_back(std::get<1>(w));
      set(key_of(GUILD(), k + 1));
      for (next(GUILD()); error_code() == 0; next(GUILD())) {
        forward.push_back(static_cast<std::uint32_t>(pointer(GUILD())));
      }
      set(key_of(GUILD(), k + 1));
      for (previous(GUILD()); error_code() == 0; previous(GUILD())) {
        // Puts each record in front, so the list read backward can be compared with the same
        // `expected` as the forward one.
        backward.insert(backward.begin(), static_cast<std::uint32_t>(pointer(GUILD())));
      }
      EXPECT_EQ(forward, expected) << "key " << k + 1 << " step " << step;
      EXPECT_EQ(backward, expected) << "key " << k + 1 << " step " << step;
    }
  }
  // The same after closing and opening again.
  close_all_files();
  ASSERT_EQ(open(GUILD()), 0);
  expect_sound(GUILD());
}

}  // namespace
}  // namespace guild::files::recordtest

namespace guild::files::recordtest {
namespace {

using app::GUILD;
using app::ORGANZTN;

// ----- BUILD and the shutdown step ----------------------------------------------------------

TEST_F(RecordFiles, BuildOfAClosedFileLeavesItOpenWithEveryKey) {
  create_both();
  // 11 and 30 share no factor, so the 30 names are all different, while the club is the same for
  // everyone: the second key holds 30 equal values.
  for (int i = 0; i < 30; ++i) add_member("M" + std::to_string(100 + (i * 11) % 30), "", "C");
  close_all_files();
  const Bytes k02 = read_bytes(path("GUILD.K02"));
  // BUILD has to work with a key file missing, since it makes the keys from the data file.
  std::filesystem::remove(path("GUILD.K01"));
  EXPECT_EQ(build(GUILD()), 0);
  EXPECT_EQ(error_code(), 0);
  EXPECT_NE(open_name(GUILD()), "");
  expect_sound(GUILD());
  // One rebuilt key: its tree is packed (the leaf order of the records does not depend on the
  // order they were added in).
  const Key by_name = key_of(GUILD(), "GLD:BY_NAME");
  set(by_name);
  std::vector<std::string> names;
  for (next(GUILD()); error_code() == 0; next(GUILD())) names.push_back(member_last());
  ASSERT_EQ(names.size(), 30u);
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
  // Builds a single key while the file is open, after the sequence has just been read through it.
  EXPECT_EQ(build(by_name), 0);
  expect_sound(GUILD());
  EXPECT_EQ(read_bytes(path("GUILD.K02")).size(), k02.size());
}

TEST_F(RecordFiles, BuildWhileReadingFindsThePositionAgain) {
  create_both();
  add_orgs({"ALPHA", "BRAVO", "CHARLIE", "DELTA"});
  set(org_key());
  next(ORGANZTN());
  next(ORGANZTN());
  // The sequence stands on BRAVO when BUILD replaces the key. The place is found again, so NEXT
  // gives CHARLIE, but the current record is dropped and must be read again before a PUT or
  // DELETE.
  EXPECT_EQ(build(ORGANZTN()), 0);
  EXPECT_EQ(pointer(ORGANZTN()), 0) << "no current record after BUILD";
  next(ORGANZTN());
  EXPECT_EQ(org_name(), "CHARLIE");
}

TEST_F(RecordFiles, BuildListsNamesThatDifferOnlyInCaseAndEndsWith40) {
  create_both();
  add_orgs({"Rotary", "Lions"});
  // A second Rotary written behind the key's back (as after a lost key file).
  close_all_files();
  std::filesystem::remove(path("ORGANZTN.K01"));
  // Append the record to the data file itself.
  {
    Bytes data = read_bytes(path("ORGANZTN.DAT"));
    // Builds a 30-byte organization record by hand: the status byte, four bytes set to 0, then the
    // name from offset 5, padded with blanks to 25.
    Bytes record(30, ' ');
    record[0] = 0x01;
    std::fill(record.begin() + 1, record.begin() + 5, 0);
    const std::string name = "ROTARY";
    std::copy(name.begin(), name.end(), record.begin() + 5);
    data.insert(data.end(), record.begin(), record.end());
    // Only the low byte of each little-endian field is set, which is enough for a number as small
    // as 3. Both fields must count the appended record, or the file would not own up to it.
    data[5] = 3;   // record count
    data[25] = 3;  // last live
    write_bytes(path("ORGANZTN.DAT"), data);
  }
  // The code reports the duplicates but does not stop the build: the file is left open and the key
  // can be read, with both entries in it.
  EXPECT_EQ(build(ORGANZTN()), kDuplicateKey);
  EXPECT_EQ(error_code(), kDuplicateKey);
  const Bytes report = read_bytes(path("ORGANZTN.BLD"));
  const std::string text(report.begin(), report.end());
  // The report gives the full path of the key file and each record of the pair, the first one
  // included, with a carriage return and line feed after every line.
  EXPECT_EQ(text, "The Following record numbers are duplicates for:\r\n" + path("ORGANZTN.K01") +
                      "\r\n\r\nRECORD NUMBER: 1\r\nRECORD NUMBER: 3\r\n");
  // Both entries are in the key.
  org("rotary");
  set(org_key(), org_key());
  next(ORGANZTN());
  EXPECT_EQ(pointer(ORGANZTN()), 1);
  next(ORGANZTN());
  EXPECT_EQ(pointer(ORGANZTN()), 3);
}

TEST_F(RecordFiles, TheShutdownStepClosesEveryFile) {
  create_both();
  add_org("ROTARY");
  register_file_shutdown();
  const auto names = shutdown_step_names();
  EXPECT_NE(std::find(names.begin(), names.end(), "files"), names.end());
  rearm_shutdown();
  run_shutdown_steps();
  // An empty open name for each file and an empty list show that the step closed both, with no
  // call to close them in this test.
  EXPECT_EQ(open_name(GUILD()), "");
  EXPECT_EQ(open_name(ORGANZTN()), "");
  EXPECT_EQ(open_files_list(), "");
  rearm_shutdown();
  // The files were closed cleanly: they open and check sound.
  ASSERT_EQ(open(ORGANZTN()), 0);
  expect_sound(ORGANZTN());
}

}  // namespace
}  // namespace guild::files::recordtest

namespace guild::files::recordtest {
namespace {

TEST_F(RecordFiles, SetAtTheNthEntryAndThePositionInKeyOrder) {
  create_both();
  // In key order this is ALPHA, BRAVO, CHARLIE, DELTA, which are records 2, 4, 3 and 1, so a place
  // in the key and a record number can be told apart.
  add_orgs({"DELTA", "ALPHA", "CHARLIE", "BRAVO"});
  struct Case {
    std::int32_t n;
    const char* next;      // "33": nothing
    const char* previous;  // after a fresh SET
    int eof;
  };
  // Within the range, both directions return the nth entry itself. Number 9 is past the four
  // entries: the end flag is 1, NEXT finds nothing and PREVIOUS returns DELTA. Number 0 acts like
  // 1.
  for (const Case& c :
       {Case{1, "ALPHA", "ALPHA", 0}, Case{3, "CHARLIE", "CHARLIE", 0},
        Case{4, "DELTA", "DELTA", 0}, Case{9, "33", "DELTA", 1}, Case{0, "ALPHA", "ALPHA", 0}}) {
    SCOPED_TRACE(c.n);
    set_nth(org_key(), c.n);
    EXPECT_EQ(eof(app::ORGANZTN()), c.eof);
    next(app::ORGANZTN());
    if (std::string(c.next) == "33") {
      EXPECT_EQ(error_code(), kRecordNotAvailable);
    } else {
      EXPECT_EQ(org_name(), c.next);
    }
    // The NEXT above has moved the sequence, so the position is set again before the other
    // direction is tried.
    set_nth(org_key(), c.n);
    previous(app::ORGANZTN());
    EXPECT_EQ(org_name(), c.previous);
  }
  org("CHARLIE");
  get(app::ORGANZTN(), org_key());
  EXPECT_EQ(pointer(app::ORGANZTN()), 3);
  EXPECT_EQ(pointer(org_key()), 3) << "third in key order";
  org("DELTA");
  get(app::ORGANZTN(), org_key());
  // DELTA tells the two pointers apart: it is record 1 in the file but fourth in the key. CHARLIE
  // alone would not, being third in both.
  EXPECT_EQ(pointer(app::ORGANZTN()), 1);
  EXPECT_EQ(pointer(org_key()), 4);
}

}  // namespace
}  // namespace guild::files::recordtest

namespace guild::files::recordtest {
namespace {

struct FileCall {
  host::FileOp op;
  std::string path;
};
std::vector<FileCall> g_calls;
// Notes every kind of operation in the order it happens, unlike record_writes, because the check
// below depends on what came before the flush. Returning 0 lets each operation go ahead.
int record_calls(host::FileOp op, const std::string& path) {
  g_calls.push_back({op, path});
  return 0;
}

bool is_log(const std::string& path) {
  // The length is tested first: for a shorter path the subtraction would wrap around, and compare
  // would throw on a start beyond the end.
  return path.size() > 4 && path.compare(path.size() - 4, 4, ".WAL") == 0;
}

// A change flushes its log once (and the folder after the log's first commit of the run),
// nothing else, and writes its files only after that flush.
void expect_one_log_flush(const std::string& what) {
  // Walks the recorded calls in order, so g_calls must hold those of exactly one change. The first
  // flush of a log marks the commit; from then on other files may be touched.
  std::size_t log_flushes = 0;
  bool committed = false;
  for (const FileCall& c : g_calls) {
    if (c.op == host::FileOp::kSync) {
      if (is_log(c.path)) {
        ++log_flushes;
        committed = true;
      } else {
        // A folder path ends with a slash, so any other flushed path is a data, key or memo file,
        // which should wait for the close.
        EXPECT_EQ(c.path.back(), '/') << what << ": flushed: " << c.path;
      }
    } else if (!is_log(c.path)) {
      EXPECT_TRUE(committed) << what << ": written before the commit: " << c.path;
    }
  }
  EXPECT_EQ(log_flushes, 1u) << what;
}

TEST_F(RecordFiles, EveryFileAChangeWroteIsFlushedAndNoOther) {
  create_both();
  add_member("SMITH", "JOHN", "ROTARY");
  struct Case {
    const char* name;
    std::function<void()> change;
    std::set<std::string> files;
  };
  // The cases run in this order and build on each other: the first adds JONES as record 2, with a
  // memo, and the delete removes that record. The blank club keeps GUILD.K02 out of both lists,
  // and the memo brings GUILD.MEM into both.
  const std::vector<Case> cases = {
      {"add with a memo and a blank club",
       [] {
         member("JONES", "MARY");
         std::memcpy(app::guild_memo(), "NOTE", 4);
         add(app::GUILD());
       },
       {"GUILD.DAT", "GUILD.MEM", "GUILD.K01", "GUILD.K06"}},
      {"put of the club",
       [] {
         get(app::GUILD(), 1);
         fill(app::guild_record().club, 25, "LIONS");
         put(app::GUILD());
       },
       {"GUILD.DAT", "GUILD.K02"}},
      {"put of the memo only",
       [] {
         get(app::GUILD(), 1);
         std::memcpy(app::guild_memo(), "CHANGED", 7);
         put(app::GUILD());
       },
       {"GUILD.DAT", "GUILD.MEM"}},
      {"delete",
       [] {
         get(app::GUILD(), 2);
         erase(app::GUILD());
       },
       {"GUILD.DAT", "GUILD.MEM", "GUILD.K01", "GUILD.K06"}},
      {"add of an organization",
       [] {
         org("ROTARY");
         add(app::ORGANZTN());
       },
       {"ORGANZTN.DAT", "ORGANZTN.K01"}},
  };
  std::set<std::string> logged = {"GUILD.WAL"};  // logs this run already made
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_calls.clear();
    host::set_fault_hook(&record_calls);
    c.change();
    host::set_fault_hook(nullptr);
    ASSERT_EQ(error_code(), 0);
    expect_one_log_flush(c.name);
    std::set<std::string> touched;
    // Keeps what follows the last slash. A folder path ends in one and so becomes the empty
    // string, which is how the flushed folder appears in the set.
    for (const FileCall& f : g_calls) touched.insert(f.path.substr(f.path.rfind('/') + 1));
    // The set is sorted and DAT comes before K01 and MEM, so its first name is the data file. Its
    // log has the same name with WAL in place of DAT: GUILD.DAT gives GUILD.WAL.
    const std::string data = *c.files.begin();
    const std::string log = data.substr(0, data.find('.')) + ".WAL";
    std::set<std::string> expected = c.files;
    expected.insert(log);
    // The first commit of a run creates the log: the folder is flushed after it.
    if (logged.insert(log).second) expected.insert("");
    EXPECT_EQ(touched, expected);
    // The log outlives the change it belongs to and goes only at the close, as checked at the end
    // of this test.
    EXPECT_TRUE(std::filesystem::exists(path(log)));
  }
  expect_sound(app::GUILD());
  // A clean close flushes every file written, then removes the logs.
  g_calls.clear();
  host::set_fault_hook(&record_calls);
  close_all_files();
  host::set_fault_hook(nullptr);
  std::set<std::string> synced;
  for (const FileCall& f : g_calls) synced.insert(f.path.substr(f.path.rfind('/') + 1));
  // These are the key files the cases above changed; each must turn up among the calls made during
  // the close.
  for (const char* key : {"GUILD.K01", "GUILD.K02", "GUILD.K06", "ORGANZTN.K01"}) {
    EXPECT_TRUE(synced.count(key)) << key;
  }
  EXPECT_FALSE(std::filesystem::exists(path("GUILD.WAL")));
  EXPECT_FALSE(std::filesystem::exists(path("ORGANZTN.WAL")));
  EXPECT_EQ(open(app::GUILD()), 0) << "a clean close leaves no rebuild";
  expect_sound(app::GUILD());
}

}  // namespace
}  // namespace guild::files::recordtest
