// Export and import through the program's command line, in process: a roster with accents,
// six-line memos, blank and odd fields exported to CSV and imported into an empty folder
// gives the same members and files that check clean; every kind of wrong row is reported
// with its line and nothing is written unless --partial; the CSV and the vCards byte for byte.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/file_declarations.h"
#include "app/member_columns.h"
#include "app/vcard.h"
#include "files/checker.h"
#include "files/record_ops.h"
#include "organization_fixture.h"
#include "runtime/error.h"
#include "runtime/host/file.h"
#include "runtime/values.h"

namespace guild::app {
namespace {

namespace fs = std::filesystem;

// A member as stored: the record and the memo.
struct Stored {
  // The raw bytes of the record buffer, blanks and binary numbers included, so a comparison also
  // sees fields that no export column shows.
  std::string record;
  std::string memo;
  // Gives members_of() a fixed order to sort by. Records of one file have the same size, so the
  // joined strings compare by record first and by memo on a tie.
  bool operator<(const Stored& o) const { return record + memo < o.record + o.memo; }
  bool operator==(const Stored& o) const { return record == o.record && memo == o.memo; }
};

// Binary mode keeps CR LF pairs and raw bytes as they are. A file that cannot be opened reads as
// an empty string, so comparing two missing files would succeed.
std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Writes code page 437 bytes straight into the field and fills the rest with blanks, with no
// terminating zero. Text longer than the field fails the test before a byte is written, but the
// assertion returns from this helper only, not from its caller.
void put_text(const Var& var, const std::string& cp437) {
  ASSERT_LE(cp437.size(), var.size);
  std::memset(var.data, ' ', var.size);
  std::memcpy(var.data, cp437.data(), cp437.size());
}

// The fixture's folder (with its organization file) is where each command starts; the
// rosters live in folders below it.
class ExportImportTest : public testing::OrganizationTest {
 protected:
  // The commands run in this process and use the same GUILD() and ORGANZTN() files as the fixture,
  // so whatever it left open is closed before a command starts in another folder.
  void SetUp() override {
    OrganizationTest::SetUp();
    files::close_all_files();
    ::unsetenv("GUILD_DATA");
  }

  // Runs the program's command line; standard error in `err`.
  int guild(std::vector<std::string> args, std::string* err = nullptr) {
    // Builds an argument array like main's: program name first, null pointer last. The pointers
    // lead into args, which is taken by value so that the strings stay alive and writable during
    // the call; the null is left out of the count.
    std::vector<char*> argv{const_cast<char*>("guild")};
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::testing::internal::CaptureStderr();
    const int rc = run_command_line(static_cast<int>(argv.size() - 1), argv.data());
    const std::string captured = ::testing::internal::GetCapturedStderr();
    if (err != nullptr) *err = captured;
    // The current folder belongs to the whole process, so a change made by the command must not
    // carry over to the next step.
    EXPECT_EQ(chdir(folder_.c_str()), 0);
    return rc;
  }

  // The roster of the round trip, made through the file layer in `folder`.
  void make_roster(const fs::path& folder) {
    fs::create_directories(folder);
    // The files are found relative to the current folder, so this step decides which roster
    // GUILD() and ORGANZTN() mean. The folder is changed back once they are closed.
    ASSERT_EQ(chdir(folder.c_str()), 0);
    ASSERT_EQ(files::create(GUILD()), 0);
    ASSERT_EQ(files::create(ORGANZTN()), 0);
    clear_organztn_record();
    // \x82 is é in code page 437. A hex escape takes in each hex digit that follows, so a letter
    // from a to f or a digit right after it would change the byte.
    put_text(ORG_ORGANIZATION(), "Soci\x82t\x82 G\x82n\x82rale");
    files::add(ORGANZTN());
    ASSERT_EQ(error_code(), 0);

    // Accents everywhere, quotes, commas, semicolons and a backslash, a full six-line memo.
    clear_guild_record();
    put_text(GLD_LAST(), "M\x81ller");
    put_text(GLD_FIRST(), "Jos\x82");
    // The CSV has no column for this field. The round trip compares whole records, so it succeeds
    // only if the import side fills the field itself.
    put_text(GLD_FIRST_INTL(), "J");
    put_text(GLD_M(), "\xA5");
    put_text(GLD_CLUB(), "Soci\x82t\x82 G\x82n\x82rale");
    put_text(GLD_POSITION(), "Pr\x82sident");
    put_text(GLD_ADDRESS1(), "12, Rue \"Haute\";B");
    put_text(GLD_CITY(), "Z\x81rich");
    put_text(GLD_STATE(), "ZH");
    put_text(GLD_ZIP(), "8001-1234");
    // A telephone number is stored as a number and gets its punctuation on output: 2125551234
    // becomes (212)555-1234. A zero phone is exported as an empty field.
    assign(GLD_HOMEPHON(), Value::of_real(2125551234.0));
    assign(GLD_HIRED(), Value::of(date_number(1, 1, 1801)));
    // Month times 100 plus day: 1231 is exported as 12-31, and 101 below as 01-01.
    assign(GLD_BIRTH(), Value::of(1231));
    put_text(GLD_SPOUSE(), "\x8Fsa");
    const char* memo[] = {"first line, with a comma",
                          "\"quoted\" and ; semicolon",
                          "  two leading blanks",
                          "back\\slash and \x84 \x94 \x81",
                          "12345678901234567890123456789012345",
                          "the sixth line"};
    // Memo elements are counted from 1. The fifth line has exactly 35 characters, the longest that
    // an import accepts.
    for (int i = 0; i < 6; ++i) put_text(GLD_MEMO_LINES().element(i + 1), memo[i]);
    files::add(GUILD());
    ASSERT_EQ(error_code(), 0);

    // Blank but for the birthday the form needs.
    clear_guild_record();
    assign(GLD_BIRTH(), Value::of(101));
    files::add(GUILD());

    // Odd: every field at its width, a leading blank in the last name, the largest phone,
    // the last date, a birthday no calendar has, a memo with empty lines between.
    clear_guild_record();
    // One blank and nineteen letters fill the twenty characters of the field. The leading blank
    // has to survive both export and import, and it sorts this member ahead of Müller.
    put_text(GLD_LAST(), " Abcdefghijklmnopqrs");
    put_text(GLD_FIRST(), "Tuvwxyzabcdefghijklm");
    put_text(GLD_FIRST_INTL(), "T");
    put_text(GLD_M(), "Z");
    // The organization file's club in other letter case. It counts as the same club, which is why
    // the import reports one club added and not two.
    put_text(GLD_CLUB(), "SOCI\x82T\x82 G\x82N\x82RALE");
    put_text(GLD_POSITION(), "123456789012345");
    put_text(GLD_ZIP(), "0123456789");
    // Ten nines do not fit in 32 bits, hence a real number. The work phone of 1 tests the other
    // end: it is padded to (000)000-0001.
    assign(GLD_HOMEPHON(), Value::of_real(9999999999.0));
    assign(GLD_WORKPHON(), Value::of_real(1.0));
    assign(GLD_HIRED(), Value::of(date_number(12, 31, 2099)));
    // Month 99 and day 99 are kept as stored: the CSV shows 99-99, and the vCard gives it as text
    // instead of a date.
    assign(GLD_BIRTH(), Value::of(9999));
    put_text(GLD_SPOUSE(), "=1+1");
    put_text(GLD_MEMO_LINES().element(1), "top");
    put_text(GLD_MEMO_LINES().element(4), "middle");
    files::add(GUILD());
    ASSERT_EQ(error_code(), 0);
    files::close_all_files();
    EXPECT_EQ(chdir(folder_.c_str()), 0);
  }

  // Every live member of the folder, sorted, and the checker's findings.
  std::vector<Stored> members_of(const fs::path& folder, std::vector<std::string>* findings) {
    EXPECT_EQ(chdir(folder.c_str()), 0);
    std::vector<Stored> out;
    EXPECT_EQ(files::open(GUILD()), 0);
    // set() places the reading before the first record, so the first next() delivers that one. The
    // loop stops at the first error code, which is normally the end of the file.
    files::set(GUILD());
    for (files::next(GUILD()); error_code() == 0; files::next(GUILD())) {
      out.push_back({std::string(reinterpret_cast<char*>(GUILD().record), GUILD().record_size),
                     std::string(reinterpret_cast<char*>(GUILD().memo), GUILD().memo_size)});
    }
    // The checks need the files open, so they come before close_all_files(). Passing null skips
    // them when only the members matter.
    if (findings != nullptr) {
      *findings = files::check_file(GUILD());
      EXPECT_EQ(files::open(ORGANZTN()), 0);
      for (const std::string& f : files::check_file(ORGANZTN())) findings->push_back(f);
    }
    files::close_all_files();
    EXPECT_EQ(chdir(folder_.c_str()), 0);
    // The import adds members in the order of the CSV, here by name, while make_roster() added
    // Müller first. Sorting lets two rosters compare equal whatever their record order.
    std::sort(out.begin(), out.end());
    return out;
  }
};

TEST_F(ExportImportTest, CsvRoundTripIntoAnEmptyFolderKeepsEveryField) {
  const fs::path one = folder_ / "one";
  const fs::path two = folder_ / "two";
  make_roster(one);
  const std::string a = (folder_ / "a.csv").string();
  const std::string b = (folder_ / "b.csv").string();
  ASSERT_EQ(guild({"--data", one.string(), "--export", "csv", a}), kJobDone);
  std::string err;
  // The folder "two" does not exist yet; the import makes it along with its files. An export
  // refuses to do so, as WrongHeadersAndFormatsAreRefused checks.
  ASSERT_EQ(guild({"--data", two.string(), "--import", "csv", a, "--add-clubs"}, &err), kJobDone)
      << err;
  EXPECT_EQ(err,
            "guild: 3 members added, 1 club added, 0 rows refused, 0 duplicates skipped, 0 rows "
            "not read\n");

  std::vector<std::string> findings;
  const std::vector<Stored> imported = members_of(two, &findings);
  // The message after << is evaluated only when the expectation fails, so front() is not called on
  // an empty list.
  EXPECT_TRUE(findings.empty()) << findings.front();
  EXPECT_EQ(imported, members_of(one, nullptr));
  ASSERT_EQ(imported.size(), 3u);

  // The export of the imported roster is the same file.
  ASSERT_EQ(guild({"--data", two.string(), "--export", "csv", b}), kJobDone);
  EXPECT_EQ(slurp(b), slurp(a));
}

TEST_F(ExportImportTest, CsvBytesInNameOrderWithBlankNamesFirst) {
  const fs::path one = folder_ / "one";
  make_roster(one);
  const std::string out = (folder_ / "out.csv").string();
  ASSERT_EQ(guild({"--data", one.string(), "--export", "csv", "--bom", out}), kJobDone);
  // Each field is quoted, even an empty one, and a quote inside is doubled. Rows end in CR LF but
  // memo lines are parted by a bare LF. The first three bytes are the UTF-8 byte order mark that
  // --bom asks for.
  const std::string expected =
      "\xEF\xBB\xBF"
      "\"Last name\",\"First name\",\"Middle initial\",\"Club\",\"Office held\",\"Street\","
      "\"City\",\"State\",\"ZIP code\",\"Home phone\",\"Work phone\",\"Date joined\","
      "\"Birthday\",\"Spouse\",\"Memo\"\r\n"
      "\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"01-01\",\"\",\"\"\r\n"
      "\" Abcdefghijklmnopqrs\",\"Tuvwxyzabcdefghijklm\",\"Z\",\"SOCIéTé GéNéRALE\","
      "\"123456789012345\",\"\",\"\",\"\",\"0123456789\",\"(999)999-9999\",\"(000)000-0001\","
      "\"2099-12-31\",\"99-99\",\"=1+1\",\"top\n\n\nmiddle\"\r\n"
      "\"Müller\",\"José\",\"Ñ\",\"Société Générale\",\"Président\","
      "\"12, Rue \"\"Haute\"\";B\",\"Zürich\",\"ZH\",\"8001-1234\",\"(212)555-1234\",\"\","
      "\"1801-01-01\",\"12-31\",\"Åsa\",\"first line, with a comma\n\"\"quoted\"\" and ; "
      "semicolon\n  two leading blanks\nback\\slash and ä ö ü\n"
      "12345678901234567890123456789012345\nthe sixth line\"\r\n";
  EXPECT_EQ(slurp(out), expected);

  // One club, letter case ignored; in birthday order; the organizations.
  ASSERT_EQ(guild({"--data", one.string(), "--export", "csv", "--club", "sociéTé GéNéRALE",
                   "--order", "birthday", out}),
            kJobDone);
  const std::string club = slurp(out);
  // Memo line breaks have no CR, so counting CRs counts rows: the header and the club's two
  // members.
  EXPECT_EQ(std::count(club.begin(), club.end(), '\r'), 3);
  // Birthday order puts 1231 before 9999, the reverse of the name order, so the option must have
  // had its effect.
  EXPECT_LT(club.find("Müller"), club.find("Abcdefghijklmnopqrs"));
  // An empty club name: the members without a club (here the blank one alone).
  ASSERT_EQ(guild({"--data", one.string(), "--export", "csv", "--club", "", out}), kJobDone);
  const std::string none = slurp(out);
  // Skips the header row and its two line-end characters. Comparing all the rest proves that no
  // other member came through.
  EXPECT_EQ(none.substr(none.find("\r\n") + 2),
            "\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"01-01\",\"\",\"\"\r\n");
  ASSERT_EQ(guild({"--data", one.string(), "--export", "csv", "--organizations", out}), kJobDone);
  EXPECT_EQ(slurp(out), "\"Organization\"\r\n\"Société Générale\"\r\n");
}

TEST_F(ExportImportTest, VcardsFoldedAndEscaped) {
  const fs::path one = folder_ / "one";
  make_roster(one);
  const std::string out = (folder_ / "out.vcf").string();
  ASSERT_EQ(guild({"--data", one.string(), "--export", "vcard", "--order", "zip", out}), kJobDone);
  const std::string cards = slurp(out);
  // Commas, semicolons and backslashes in values are escaped, and memo line breaks become \n.
  // Folding counts octets, not letters: the first NOTE line is exactly 75, and the second reaches
  // 75 with its leading blank counted and ä, ö and ü taking two octets each.
  const std::string mueller =
      "BEGIN:VCARD\r\n"
      "VERSION:4.0\r\n"
      "UID:urn:uuid:7946c88e-5e5e-5348-8c9f-941bae925ca0\r\n"
      "FN:José Ñ. Müller\r\n"
      "N:Müller;José;Ñ;;\r\n"
      "ORG:Société Générale\r\n"
      "ROLE:Président\r\n"
      "ADR;TYPE=home:;;12\\, Rue \"Haute\"\\;B;Zürich;ZH;8001-1234;\r\n"
      "TEL;VALUE=text;TYPE=home:(212)555-1234\r\n"
      "BDAY:--1231\r\n"
      "RELATED;TYPE=spouse;VALUE=text:Åsa\r\n"
      "X-GUILD-JOINED;VALUE=date:18010101\r\n"
      "NOTE:first line\\, with a comma\\n\"quoted\" and \\; semicolon\\n  two leading bl\r\n"
      " anks\\nback\\\\slash and ä ö ü\\n12345678901234567890123456789012345\\nthe s\r\n"
      " ixth line\r\n"
      "END:VCARD\r\n";
  EXPECT_NE(cards.find(mueller), std::string::npos) << cards;
  EXPECT_NE(cards.find("BDAY;VALUE=text:99-99\r\n"), std::string::npos);
  // No line longer than 75 octets.
  std::size_t start = 0;
  // The length leaves out the CR LF, and the search goes on two characters past its start.
  // Continuation lines are measured with their leading blank.
  for (std::size_t end; (end = cards.find("\r\n", start)) != std::string::npos; start = end + 2) {
    EXPECT_LE(end - start, 75u) << cards.substr(start, end - start);
  }
}

TEST(MemberUid, OneUuidForEachRecordTheSameEveryTime) {
  const std::string uid = member_uid(7);
  EXPECT_EQ(uid, member_uid(7));
  EXPECT_NE(uid, member_uid(8));
  // 1 and 65536 have the same single bit set, in different halves of the number. A UID that merged
  // the halves without regard to their place would give both the same value.
  EXPECT_NE(member_uid(1), member_uid(1 << 16));
  // urn:uuid: 8-4-4-4-12 hex digits, version 5, the RFC 4122 variant.
  ASSERT_EQ(uid.size(), 45u) << uid;
  EXPECT_EQ(uid.rfind("urn:uuid:", 0), 0u);
  // The prefix takes 9 characters, then come 8 digits, a dash, 4 digits and a dash, so the third
  // group begins at index 23 with the version digit. The fourth begins at 28, where the variant
  // allows 8, 9, a or b.
  EXPECT_EQ(uid[23], '5') << uid;
  EXPECT_NE(std::string("89ab").find(uid[28]), std::string::npos) << uid;
}

TEST(BirthdayOfACalendar, DaysNoYearHasAreText) {
  int month = 0;
  int day = 0;
  // A birthday has no year, so 02-29 must count as a day: leap years have it.
  for (const char* given : {"02-29", "01-31", "12-31", "04-30"})
    EXPECT_TRUE(calendar_month_day(given, month, day)) << given;
  // "0230" is refused for its missing dash; the others have the right form but a month or day
  // outside the calendar.
  for (const char* none : {"02-30", "04-31", "13-01", "00-10", "06-00", "99-99", "0230"})
    EXPECT_FALSE(calendar_month_day(none, month, day)) << none;
}

TEST_F(ExportImportTest, EveryWrongRowReportedWithItsLineAndNothingWritten) {
  const fs::path one = folder_ / "one";
  make_roster(one);
  const std::string csv = (folder_ / "bad.csv").string();
  std::ofstream(csv, std::ios::binary)
      << "Club,Last name,Date joined,Home phone,Birthday,Memo\r\n"
         "Société Générale,Good,2001-02-03,555-1234,07-04,\r\n"   // 2
         "Nowhere,Unknown club,,,07-04,\r\n"                      // 3
         ",Bad date,2001-02-30,,07-04,\r\n"                       // 4
         ",Bad phone,,12-34x,07-04,\r\n"                          // 5
         ",Long phone,,(123)456-78901,07-04,\r\n"                 // 6
         ",A name much longer than twenty,,,07-04,\r\n"           // 7
         ",No birthday,,,,\r\n"                                   // 8, taken
         ",Three-line memo,,,07-04,\"a\r\nb\r\nc\"\r\n"           // 9-11
         ",Euro €,,,07-04,\r\n"                                   // 12
         ",Short row\r\n"                                         // 13
         "\r\n"                                                   // 14, empty
         ",Seven memo lines,,,07-04,\"1\n2\n3\n4\n5\n6\n7\"\r\n"  // 15-21
         ",Good too,,,12-25,\r\n"                                 // 22
         ",\"Broken\"quote,,,07-04,\r\n"                          // 23
         ",Never read,,,07-04,\r\n";
  const std::string before =
      slurp(one / "GUILD.DAT") + slurp(one / "GUILD.K01") + slurp(one / "GUILD.MEM");
  std::string err;
  EXPECT_EQ(guild({"--data", one.string(), "--import", "csv", csv}, &err), kJobFailed);
  const std::string expected_rows =
      "guild: line 3: Club \"Nowhere\" is not in the organization file (--add-clubs adds it)\n"
      "guild: line 4: Date joined \"2001-02-30\" is not a date YYYY-MM-DD between 1801-01-01 and "
      "2099-12-31\n"
      "guild: line 5: Home phone \"12-34x\" is not a telephone number\n"
      "guild: line 6: Home phone \"(123)456-78901\" has more than ten digits\n"
      "guild: line 7: Last name is longer than 20 characters\n"
      "guild: line 12: Last name holds a character the roster cannot store (€ U+20AC)\n"
      "guild: line 13: 2 fields where the header has 6\n"
      "guild: line 15: Memo is longer than six lines of 35 characters\n"
      "guild: line 23: broken quotes (a quote inside an unquoted field, text after a closing "
      "quote, or a quoted field that never ends); the rest of the file was not read\n";
  EXPECT_EQ(err, expected_rows +
                     "guild: nothing written: 8 rows refused, 0 duplicates skipped, the rows from "
                     "line 23 on not read (--partial adds the good rows)\n");
  EXPECT_EQ(slurp(one / "GUILD.DAT") + slurp(one / "GUILD.K01") + slurp(one / "GUILD.MEM"), before);

  // A dry run says the same and writes nothing either.
  EXPECT_EQ(guild({"--data", one.string(), "--import", "csv", csv, "--dry-run"}, &err), kJobFailed);
  EXPECT_EQ(err, expected_rows +
                     "guild: 4 members would be added, 0 clubs added, 8 rows refused, 0 duplicates "
                     "skipped, the rows from line 23 on not read; nothing written (--dry-run)\n");
  EXPECT_EQ(slurp(one / "GUILD.DAT") + slurp(one / "GUILD.K01") + slurp(one / "GUILD.MEM"), before);

  // --partial adds the four good rows (the three-line memo among them), and --add-clubs
  // the missing club with its row; what was never read is said, not passed over.
  EXPECT_EQ(
      guild({"--data", one.string(), "--import", "csv", csv, "--partial", "--add-clubs"}, &err),
      kJobFailed);
  EXPECT_NE(err.find("guild: 5 members added, 1 club added, 7 rows refused, 0 duplicates skipped, "
                     "the rows from line 23 on not read\n"),
            std::string::npos)
      << err;
  std::vector<std::string> findings;
  // Three members from make_roster() and the five added. The checker must also find the key files
  // and the organization file in order.
  EXPECT_EQ(members_of(one, &findings).size(), 8u);
  EXPECT_TRUE(findings.empty()) << findings.front();
}

TEST_F(ExportImportTest, WrongHeadersAndFormatsAreRefused) {
  const fs::path one = folder_ / "one";
  make_roster(one);
  const std::string csv = (folder_ / "h.csv").string();
  // "last_name" names the same column as "Last name": letter case and the underscore make no
  // difference.
  std::ofstream(csv, std::ios::binary) << "Last name,Email,last_name\r\nA,b,c\r\n";
  std::string err;
  EXPECT_EQ(guild({"--data", one.string(), "--import", "csv", csv}, &err), kJobFailed);
  // Both header mistakes are listed before the import gives up, and the data row below gets no
  // message of its own.
  EXPECT_EQ(err,
            "guild: line 1: unknown column \"Email\"\n"
            "guild: line 1: column \"last_name\" is there twice\n"
            "guild: nothing written: the header is wrong\n");
  // An unknown format or order is a mistake in the command line, hence kUsageError and not the
  // kJobFailed of a job that started and could not finish.
  EXPECT_EQ(guild({"--data", one.string(), "--export", "json"}, &err), kUsageError);
  EXPECT_EQ(guild({"--data", one.string(), "--export", "csv", "--order", "age"}, &err),
            kUsageError);
  EXPECT_EQ(err, "guild: unknown order 'age' (name, club, position, zip, joined, birthday)\n");
  // Never over one of the roster's own files, whatever name leads to it.
  const std::string data_file = slurp(one / "GUILD.DAT");
  // The link has a harmless name in another folder, so comparing names would not be enough: the
  // export must recognise the file that the link leads to.
  fs::create_symlink(one / "GUILD.DAT", folder_ / "members.csv");
  EXPECT_EQ(
      guild({"--data", one.string(), "--export", "csv", (folder_ / "members.csv").string()}, &err),
      kJobFailed);
  EXPECT_NE(err.find("is one of the roster's own files: nothing written"), std::string::npos)
      << err;
  EXPECT_EQ(slurp(one / "GUILD.DAT"), data_file);
  // An export neither makes a data folder nor files in an empty one.
  EXPECT_EQ(guild({"--data", (folder_ / "none").string(), "--export", "csv"}, &err), kJobFailed);
  EXPECT_NE(err.find("cannot use the data folder"), std::string::npos) << err;
  EXPECT_FALSE(fs::exists(folder_ / "none"));
  fs::create_directories(folder_ / "empty");
  EXPECT_EQ(guild({"--data", (folder_ / "empty").string(), "--export", "csv"}, &err), kJobFailed);
  EXPECT_NE(err.find("GUILD.DAT: no such file (no roster here)"), std::string::npos) << err;
  EXPECT_TRUE(fs::is_empty(folder_ / "empty"));
}

// The import adds without flushing; the repair mark that covers the key files must reach the
// disk before the first add does, and a clean end takes it away again. The file layer's fault
// hook sees every write and flush, flushes on or off.
struct FileEvent {
  host::FileOp op;
  std::string path;
  bool flushes_on;
};
// The hook is a plain function with no access to the fixture, so the events gather in a static
// list. It outlives a test and must be cleared before recording.
std::vector<FileEvent>& file_events() {
  static std::vector<FileEvent> events;
  return events;
}
// Only records. Returning 0 lets the operation go on, so the import runs as it would without the
// hook. The flush setting is noted at the moment of the event because the import changes it on the
// way.
int record_file_event(host::FileOp op, const std::string& path) {
  file_events().push_back({op, path, host::sync_enabled()});
  return 0;
}

TEST_F(ExportImportTest, ImportLeavesTheRepairMarkOnDiskBeforeItsUnflushedAdds) {
  const fs::path one = folder_ / "one";
  make_roster(one);
  const std::string csv = (folder_ / "m.csv").string();
  std::ofstream(csv, std::ios::binary) << "Last name,Birthday\r\nSMITH,07-04\r\nJONES,12-25\r\n";
  // Recording starts after make_roster(), whose own writes to GUILD.DAT would otherwise be taken
  // for the import's adds.
  file_events().clear();
  host::set_fault_hook(record_file_event);
  std::string err;
  const int rc = guild({"--data", one.string(), "--import", "csv", csv}, &err);
  // The hook comes off before the first ASSERT, which could leave the test early and keep it in
  // place for later tests.
  host::set_fault_hook(nullptr);
  ASSERT_EQ(rc, kJobDone) << err;

  // Compares the tail because the hook may be given a path with folders in front. The length is
  // tested first, since the subtraction would wrap round for a path shorter than the tail.
  const auto ends_with = [](const std::string& path, const char* tail) {
    const std::string t(tail);
    return path.size() >= t.size() && path.compare(path.size() - t.size(), t.size(), t) == 0;
  };
  // The list's size stands for "not found". An index is set only while it still has that value, so
  // each keeps the first match.
  std::size_t mark_flushed = file_events().size();
  std::size_t first_unflushed_add = file_events().size();
  for (std::size_t i = 0; i < file_events().size(); ++i) {
    const FileEvent& e = file_events()[i];
    // A flush event is also reported while flushes are off, when nothing is forced to disk. Only
    // one seen with flushes on proves that the mark got there.
    if (mark_flushed == file_events().size() && e.op == host::FileOp::kSync && e.flushes_on &&
        ends_with(e.path, "GUILD.FIX")) {
      mark_flushed = i;
    }
    if (first_unflushed_add == file_events().size() && e.op == host::FileOp::kWrite &&
        !e.flushes_on && ends_with(e.path, "GUILD.DAT")) {
      first_unflushed_add = i;
    }
  }
  // Without this check an import that flushed every add would leave the index at the list's size,
  // and the order check below could succeed without having tested anything.
  ASSERT_LT(first_unflushed_add, file_events().size()) << "the adds were flushed one by one";
  EXPECT_LT(mark_flushed, first_unflushed_add) << "no mark on disk before the unflushed adds";
  // The organization file took no change: no mark for it; and the clean end removed GUILD's.
  for (const FileEvent& e : file_events()) EXPECT_FALSE(ends_with(e.path, "ORGANZTN.FIX"));
  EXPECT_FALSE(fs::exists(one / "GUILD.FIX"));
  EXPECT_FALSE(fs::exists(one / "ORGANZTN.FIX"));
}

}  // namespace
}  // namespace guild::app
