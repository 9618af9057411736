// The built-in options block byte for byte, and OPTIONS.CTL found, short, with the wrong
// header, and changing string comparison through its collating sequence.
#include "runtime/options.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "runtime/values.h"

namespace guild {
namespace {

namespace fs = std::filesystem;
using options::Block;

// The layout of the block: every text at its offset, zero bytes everywhere else.
Block expected_built_in() {
  Block b{};
  // The first 256 bytes hold the sort weights. In the built-in block each weight equals its own
  // character code, so comparing by weight gives the same order as comparing by code.
  for (int c = 0; c < 256; ++c) b[static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(c);
  // Copies the characters only. The zero that ends a text comes from the zeroed block, as long as
  // the next text starts at least one byte further on.
  const auto put = [&b](std::size_t offset, std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i)
      b[offset + i] = static_cast<std::uint8_t>(text[i]);
  };
  put(256, "ABCDEFGHIJKLMNOPQRSTUVWXYZ");
  put(307, "abcdefghijklmnopqrstuvwxyz");
  const char* abbr[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                        "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
  const char* names[] = {"January", "February", "March",     "April",   "May",      "June",
                         "July",    "August",   "September", "October", "Novenber", "December"};
  // Month slots have a fixed width: 4 bytes for an abbreviation (3 letters and a zero) and 13 for
  // a name. Twelve of each run from 358 to 405 and from 406 to 561, so the next text can start at
  // 562.
  for (std::size_t m = 0; m < 12; ++m) {
    put(358 + 4 * m, abbr[m]);
    put(406 + 13 * m, names[m]);
  }
  put(562, "Action:");
  put(570, " during ");
  put(583, "read");
  put(594, "write");
  put(605, "Error on disk ");
  put(631, "Error on ");
  const char* critical[] = {"General failure",
                            "Printer off-line",
                            "File allocation table",
                            "Memory image corrupt",
                            "Write to write protected disk",
                            "Device not ready",
                            "CRC data error",
                            "Sector not found",
                            "Printer out of paper"};
  // Each description has a slot of 50 bytes. The ninth starts at 672 + 400 = 1072 and its slot
  // ends just before 1122, where the answer texts begin.
  for (std::size_t i = 0; i < 9; ++i) put(672 + 50 * i, critical[i]);
  put(1122, "(A)bort  - End this program!");
  put(1158, "(I)gnore - Error is not important");
  put(1194, "(R)etry  - After correcting error");
  put(1230, "(F)ail   - Return error to program");
  // These four letters fill 1266 to 1269 and the next text starts at 1270, so no zero byte ends
  // them. A reader has to stop after four letters.
  put(1266, "ARIF");
  put(1270, "No help is available");
  put(1291, "Help file cannot be found");
  put(1317, "No help for this topic can be found");
  put(1353, "AM");
  put(1356, "PM");
  return b;
}

// Gives each test its own temporary folder and puts back the process-wide state that the tests
// change: the options block, the current folder and PATH.
class OptionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    options::reset();
    char pattern[] = "/tmp/guild_options_XXXXXX";
    // mkdtemp writes the final name over the X characters, which is why the pattern is a writable
    // array and not a pointer to a literal.
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    old_cwd_ = fs::current_path();
    if (const char* p = std::getenv("PATH")) old_path_ = p;
  }
  void TearDown() override {
    options::reset();
    // Leave the temporary folder before it is deleted, because several tests make it or a folder
    // inside it the current one.
    fs::current_path(old_cwd_);
    // An unset PATH is kept apart from an empty one, so a variable that did not exist before is
    // removed again.
    if (old_path_) {
      setenv("PATH", old_path_->c_str(), 1);
    } else {
      unsetenv("PATH");
    }
    fs::remove_all(dir_);
  }

  // Writes header + the first `count` bytes of `block` to `path`.
  static void write_file(const fs::path& path, const Block& block, std::size_t count,
                         std::vector<std::uint8_t> header = {0x86, 0xA7, 0x00, 0x00}) {
    // Callers name files in subfolders that do not exist yet, and opening a stream does not create
    // folders.
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    // The default header is two 16-bit words, low byte first: 0xA786 and then zero. Tests pass
    // other bytes, or none at all, to make a header that must be refused.
    out.write(reinterpret_cast<const char*>(header.data()),
              static_cast<std::streamsize>(header.size()));
    out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(count));
  }

  // A block that differs from the built-in one: other AM/PM texts and case-blind weights.
  static Block custom_block() {
    // Starting from the built-in block keeps every other text equal, so a comparison of whole
    // blocks shows exactly the changes made here.
    Block b = expected_built_in();
    for (int c = 'a'; c <= 'z'; ++c)
      b[static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(c - 32);
    // The new texts are as long as the old ones, so the zero bytes at 1355 and 1358 still end
    // them.
    b[1353] = 'v';
    b[1354] = 'm';
    b[1356] = 'n';
    b[1357] = 'm';
    return b;
  }

  fs::path dir_;
  fs::path old_cwd_;
  std::optional<std::string> old_path_;
};

TEST_F(OptionsTest, BuiltInBlockByteForByte) {
  EXPECT_EQ(options::block(), expected_built_in());
  EXPECT_FALSE(options::loaded());
}

TEST_F(OptionsTest, BuiltInTexts) {
  EXPECT_EQ(options::upper_alphabet(), "ABCDEFGHIJKLMNOPQRSTUVWXYZ");
  EXPECT_EQ(options::lower_alphabet(), "abcdefghijklmnopqrstuvwxyz");
  EXPECT_EQ(options::month_abbreviation(1), "JAN");
  EXPECT_EQ(options::month_abbreviation(12), "DEC");
  EXPECT_EQ(options::month_name(9), "September");
  EXPECT_EQ(options::month_name(11), "Novenber");
  // Months outside 1 to 12 give an empty text. By the slot arithmetic month 0 would fall among the
  // abbreviations and month 13 on the text at 562.
  EXPECT_EQ(options::month_name(0), "");
  EXPECT_EQ(options::month_name(13), "");
  EXPECT_EQ(options::action_text(), "Action:");
  EXPECT_EQ(options::during_text(), " during ");
  EXPECT_EQ(options::read_text(), "read");
  EXPECT_EQ(options::write_text(), "write");
  EXPECT_EQ(options::error_on_disk_text(), "Error on disk ");
  EXPECT_EQ(options::error_on_text(), "Error on ");
  EXPECT_EQ(options::critical_description(0), "General failure");
  EXPECT_EQ(options::critical_description(4), "Write to write protected disk");
  EXPECT_EQ(options::critical_description(8), "Printer out of paper");
  EXPECT_EQ(options::critical_description(9), "");
  EXPECT_EQ(options::critical_answer(0), "(A)bort  - End this program!");
  EXPECT_EQ(options::critical_answer(1), "(I)gnore - Error is not important");
  EXPECT_EQ(options::critical_answer(2), "(R)etry  - After correcting error");
  EXPECT_EQ(options::critical_answer(3), "(F)ail   - Return error to program");
  EXPECT_EQ(options::answer_letters(), "ARIF");
  EXPECT_EQ(options::no_help_text(), "No help is available");
  EXPECT_EQ(options::help_file_missing_text(), "Help file cannot be found");
  EXPECT_EQ(options::no_help_topic_text(), "No help for this topic can be found");
  EXPECT_EQ(options::am_text(), "AM");
  EXPECT_EQ(options::pm_text(), "PM");
  for (int c = 0; c < 256; ++c) EXPECT_EQ(options::weight(static_cast<std::uint8_t>(c)), c);
}

TEST_F(OptionsTest, LoadsAWholeFile) {
  const Block custom = custom_block();
  write_file(dir_ / "OPTIONS.CTL", custom, custom.size());
  EXPECT_TRUE(options::load_from((dir_ / "OPTIONS.CTL").string()));
  EXPECT_TRUE(options::loaded());
  EXPECT_EQ(options::block(), custom);
  EXPECT_EQ(options::am_text(), "vm");
  EXPECT_EQ(options::pm_text(), "nm");
  // The weight of 'q' (113) was stored as 113 - 32 = 81, the code of 'Q'.
  EXPECT_EQ(options::weight('q'), 'Q');

  options::reset();
  EXPECT_FALSE(options::loaded());
  EXPECT_EQ(options::block(), expected_built_in());
}

TEST_F(OptionsTest, BadFilesLeaveTheBuiltInBlock) {
  const Block custom = custom_block();
  struct Row {
    const char* what;
    std::size_t count;
    std::vector<std::uint8_t> header;
  };
  // Each row breaks one thing about the length or the header. The rows with a wrong header carry
  // the complete block, so only the header can be the reason for refusing them.
  const std::vector<Row> rows = {
      {"one byte short", custom.size() - 1, {0x86, 0xA7, 0x00, 0x00}},
      {"header only", 0, {0x86, 0xA7, 0x00, 0x00}},
      {"short header", 0, {0x86, 0xA7}},
      {"empty file", 0, {}},
      {"second word not zero", custom.size(), {0x86, 0xA7, 0x01, 0x00}},
      {"words swapped", custom.size(), {0x00, 0x00, 0x86, 0xA7}},
      {"big-endian word", custom.size(), {0xA7, 0x86, 0x00, 0x00}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const fs::path file = dir_ / "bad.ctl";
    // The same name is written again in each round. Opening for output empties the file first, so
    // no bytes of a longer earlier row remain.
    write_file(file, custom, row.count, row.header);
    EXPECT_FALSE(options::load_from(file.string()));
    EXPECT_FALSE(options::loaded());
    // A refused file must not leave part of its bytes behind, so the whole block is compared and
    // not just the result of the call.
    EXPECT_EQ(options::block(), expected_built_in());
  }
  EXPECT_FALSE(options::load_from((dir_ / "missing.ctl").string()));
  EXPECT_FALSE(options::load_from(dir_.string()));  // a folder, not a file
  EXPECT_FALSE(options::loaded());
}

TEST_F(OptionsTest, ExtraBytesAfterTheBlockAreIgnored) {
  Block custom = custom_block();
  const fs::path file = dir_ / "OPTIONS.CTL";
  write_file(file, custom, custom.size());
  // Append mode keeps the header and block already written. Without it the stream would empty the
  // file and leave only these eight bytes.
  std::ofstream(file, std::ios::binary | std::ios::app) << "trailing";
  EXPECT_TRUE(options::load_from(file.string()));
  EXPECT_EQ(options::block(), custom);
}

TEST_F(OptionsTest, FoundInTheCurrentFolderFirst) {
  const Block custom = custom_block();
  write_file(dir_ / "work" / "OPTIONS.CTL", custom, custom.size());
  Block other = expected_built_in();
  // This file would give "XM" for the morning text, so the "vm" expected below proves which of the
  // two was loaded.
  other[1353] = 'X';
  write_file(dir_ / "bin" / "OPTIONS.CTL", other, other.size());
  fs::current_path(dir_ / "work");
  setenv("PATH", (dir_ / "bin").c_str(), 1);
  EXPECT_TRUE(options::load_options_file());
  EXPECT_EQ(options::am_text(), "vm");
}

TEST_F(OptionsTest, FoundThroughPath) {
  const Block custom = custom_block();
  fs::create_directories(dir_ / "work");
  fs::create_directories(dir_ / "empty");
  write_file(dir_ / "bin" / "OPTIONS.CTL", custom, custom.size());
  fs::current_path(dir_ / "work");
  // The search has to pass two empty entries and a folder without the file before it reaches the
  // fourth entry, whose trailing slash must do no harm.
  const std::string path = "::" + (dir_ / "empty").string() + ":" + (dir_ / "bin").string() + "/";
  setenv("PATH", path.c_str(), 1);
  EXPECT_TRUE(options::load_options_file());
  EXPECT_TRUE(options::loaded());
  EXPECT_EQ(options::block(), custom);
}

TEST_F(OptionsTest, FileNamedInLowerCaseIsFound) {
  const Block custom = custom_block();
  write_file(dir_ / "options.ctl", custom, custom.size());
  fs::current_path(dir_);
  // With PATH gone only the current folder can supply the file, and the search must also cope with
  // the variable being absent.
  unsetenv("PATH");
  EXPECT_TRUE(options::load_options_file());
  EXPECT_EQ(options::block(), custom);
}

TEST_F(OptionsTest, TheFirstFileThatOpensDecides) {
  const Block custom = custom_block();
  write_file(dir_ / "first" / "OPTIONS.CTL", custom, 100);  // short
  write_file(dir_ / "second" / "OPTIONS.CTL", custom, custom.size());
  fs::create_directories(dir_ / "work");
  fs::current_path(dir_ / "work");
  const std::string path = (dir_ / "first").string() + ":" + (dir_ / "second").string();
  setenv("PATH", path.c_str(), 1);
  // The short file in the first folder opens and is refused, which ends the search. The good file
  // in the second folder is never used.
  EXPECT_FALSE(options::load_options_file());
  EXPECT_FALSE(options::loaded());
  EXPECT_EQ(options::block(), expected_built_in());
}

TEST_F(OptionsTest, NoFileAnywhere) {
  fs::current_path(dir_);
  setenv("PATH", (dir_ / "nowhere").c_str(), 1);
  EXPECT_FALSE(options::load_options_file());
  EXPECT_FALSE(options::loaded());
}

TEST_F(OptionsTest, LoadedCollatingSequenceChangesCompare) {
  const Value lower = Value::of_text("smith");
  const Value upper = Value::of_text("SMITH");
  const Value upper_longer = Value::of_text("SMITHA");
  EXPECT_EQ(compare(lower, upper), 1);  // plain codes: lower case above upper case

  const Block custom = custom_block();
  write_file(dir_ / "OPTIONS.CTL", custom, custom.size());
  ASSERT_TRUE(options::load_from((dir_ / "OPTIONS.CTL").string()));
  // Both 's' and 'S' now weigh 83, and the other letters pair up in the same way, so the texts are
  // equal.
  EXPECT_EQ(compare(lower, upper), 0);
  // The first five characters tie, and the extra 'A' makes the longer text the greater one.
  EXPECT_EQ(compare(lower, upper_longer), -1);

  // A loaded identity block weighs like plain codes.
  options::reset();
  const Block identity = expected_built_in();
  write_file(dir_ / "IDENTITY.CTL", identity, identity.size());
  ASSERT_TRUE(options::load_from((dir_ / "IDENTITY.CTL").string()));
  EXPECT_EQ(compare(lower, upper), 1);
}

TEST_F(OptionsTest, WeightsAreUsedOnlyOnceTheFileIsLoaded) {
  // Reversed weights: a loaded block turns every order around.
  Block reversed = expected_built_in();
  // 'A' (65) gets weight 190 and 'B' (66) gets 189, so 'A' sorts above 'B' once this block is
  // loaded.
  for (int c = 0; c < 256; ++c)
    reversed[static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(255 - c);
  EXPECT_EQ(compare(Value::of_text("A"), Value::of_text("B")), -1);
  write_file(dir_ / "OPTIONS.CTL", reversed, reversed.size());
  ASSERT_TRUE(options::load_from((dir_ / "OPTIONS.CTL").string()));
  EXPECT_EQ(compare(Value::of_text("A"), Value::of_text("B")), 1);
  // The rest of a longer text is judged by plain codes, not by weights.
  EXPECT_EQ(compare(Value::of_text("A"), Value::of_text("A  B")), -1);
  // After the tie on 'A' the rest is compared with blanks. Code 1 is below a blank (32), so the
  // longer text is the smaller one; by the reversed weights, 254 against 223, it would be the
  // greater.
  EXPECT_EQ(compare(Value::of_text("A"), Value::of_text("A \x01")), 1);
  // Trailing blanks add nothing, so texts that differ only in them are equal.
  EXPECT_EQ(compare(Value::of_text("A"), Value::of_text("A   ")), 0);
}

}  // namespace
}  // namespace guild
