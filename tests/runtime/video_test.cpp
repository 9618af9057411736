/*
 * Exercises the character-cell video layer: text and attributes go into a 25 by 80 cell store, and
 * the tests read them back as row strings and attribute bytes. That store belongs to the video
 * functions, not to the fixture, so a test starts with a console attached and init_video run, and
 * ends with the console detached. Writes change the store at once, while the console sees them
 * after a flush. Two steps can alter an attribute: the monochrome mapping, applied as a cell is
 * stored, and the translation table, which is queried here on its own.
 */
#include "runtime/video.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/host/memory_console.h"

namespace guild {
namespace {

using video::Cell;

class VideoTest : public ::testing::Test {
 protected:
  // The console is attached before init_video because initialisation takes the display kind from
  // it: a monochrome console switches the attribute mapping on.
  void SetUp() override {
    video::attach(&console_);
    video::init_video();
  }
  // console_ dies with the fixture object, so the pointer to it is dropped here first.
  void TearDown() override { video::attach(nullptr); }

  // The result has no terminating zero. Callers must pass write_cells an explicit count, since
  // count 0 would search for a zero beyond the vector's end.
  static std::vector<std::uint8_t> bytes(std::string_view s) {
    return std::vector<std::uint8_t>(s.begin(), s.end());
  }
  // Fills row 5 with "ABCDEFGHIJ" in attribute 1Eh at columns 1..10.
  static void fill_row() { video::write_text(5, 1, "ABCDEFGHIJ", 0x1E); }

  host::MemoryConsole console_;
};

TEST_F(VideoTest, InitialScreenIsBlankGreyWithUnderlineCursorHome) {
  for (int r = 1; r <= 25; ++r) {
    // ASSERT stops the test at the first wrong cell instead of reporting up to 2000 of them.
    for (int c = 1; c <= 80; ++c) ASSERT_EQ(video::cell(r, c), (Cell{' ', 0x07}));
  }
  EXPECT_EQ(video::cursor_row(), 1);
  EXPECT_EQ(video::cursor_col(), 1);
  EXPECT_EQ(video::cursor_shape(), video::CursorShape::kUnderline);
}

TEST_F(VideoTest, WriteAtColumn75OfTenCharactersWritesSixCells) {
  // Columns 75 to 80 leave room for 80 - 75 + 1 = 6 characters, so "6789" is dropped.
  video::write_text(3, 75, "0123456789", 0x1F);
  EXPECT_EQ(host::row_text(video::cells(), 3, 75, 6), "012345");
  EXPECT_EQ(video::read_attribute(3, 80), 0x1F);
  // Nothing spilled into the next row.
  EXPECT_EQ(video::cell(4, 1), (Cell{' ', 0x07}));
  EXPECT_EQ(host::row_text(video::cells(), 3, 1, 74), std::string(74, ' '));
}

TEST_F(VideoTest, RowsAndColumnsOutsideTheScreenWriteNothing) {
  // auto makes this a copy of the grid, so the writes below cannot change it.
  const auto before = video::cells();
  // One step beyond each of the four edges, and a negative row. A start at column 0 drops the
  // whole string; "YZ" is not clipped into columns 1 and 2.
  for (auto [row, col] :
       std::vector<std::pair<int, int>>{{0, 1}, {26, 1}, {1, 0}, {1, 81}, {-3, 5}}) {
    video::write_text(row, col, "XYZ", 0x4F);
  }
  EXPECT_EQ(video::cells(), before);
}

TEST_F(VideoTest, CountZeroWritesUpToTheTerminator) {
  // The X behind the zero would land in column 14 if the write ran on. Column 13 keeps 07h because
  // the terminator itself takes no cell.
  const std::uint8_t src[] = {'H', 'i', '!', 0, 'X'};
  video::write_cells(2, 10, 0, 0x30, video::kUseAttribute, src);
  EXPECT_EQ(host::row_text(video::cells(), 2, 10, 4), "Hi! ");
  EXPECT_EQ(video::read_attribute(2, 12), 0x30);
  EXPECT_EQ(video::read_attribute(2, 13), 0x07);
}

TEST_F(VideoTest, WithoutUseAttributeCellsKeepTheirAttribute) {
  fill_row();
  const auto src = bytes("xyz");
  // With mode 0 the attribute argument 70h is ignored: three characters change and the 1Eh from
  // fill_row stays.
  video::write_cells(5, 2, 3, 0x70, 0, src.data());
  EXPECT_EQ(host::row_text(video::cells(), 5, 1, 5), "AxyzE");
  for (int c = 1; c <= 5; ++c) EXPECT_EQ(video::read_attribute(5, c), 0x1E) << c;
}

// How a zero source byte is written under each mode; row 5 holds "ABCDEFGHIJ" in 1Eh and the
// source is "a", 0, "b", 0, 0 written at column 2 in attribute 4Fh.
struct ZeroCase {
  // Also the suffix of the generated test's name, so it must be unique and made of letters, digits
  // or underscores.
  const char* name;
  unsigned mode;
  const char* chars;      // columns 1..7 afterwards
  std::uint8_t attrs[7];  // attributes of columns 1..7
};

class ZeroModeTest : public VideoTest, public ::testing::WithParamInterface<ZeroCase> {};

TEST_P(ZeroModeTest, ZeroBytes) {
  const ZeroCase& c = GetParam();
  fill_row();
  // The five bytes cover columns 2 to 6, and columns 1 and 7 show that the neighbours stay
  // untouched. The zeros fall on C, E and F. As the count is 5 and not 0, they do not end the
  // write.
  const std::uint8_t src[] = {'a', 0, 'b', 0, 0};
  video::write_cells(5, 2, 5, 0x4F, c.mode, src);
  EXPECT_EQ(host::row_text(video::cells(), 5, 1, 7), c.chars);
  for (int col = 1; col <= 7; ++col) {
    EXPECT_EQ(video::read_attribute(5, col), c.attrs[col - 1]) << "column " << col;
  }
}

// A is the attribute fill_row leaves and N the one the write passes, so an attrs list shows which
// columns took the new one.
constexpr std::uint8_t A = 0x1E, N = 0x4F;
// Take columns 3, 5 and 6, where the source is zero. Keeping the screen character leaves C, E and
// F but recolours them; transparent leaves their attribute as well; blank stores spaces; repeat
// copies the last source character, giving "aabbb" from column 2. Without kUseAttribute the
// letters a and b keep the old attribute too.
INSTANTIATE_TEST_SUITE_P(
    Modes, ZeroModeTest,
    ::testing::Values(
        ZeroCase{"KeepsScreenChar", video::kUseAttribute, "AaCbEFG", {A, N, N, N, N, N, A}},
        ZeroCase{"Transparent",
                 video::kUseAttribute | video::kZeroTransparent,
                 "AaCbEFG",
                 {A, N, A, N, A, A, A}},
        ZeroCase{
            "Blank", video::kUseAttribute | video::kZeroBlank, "Aa b  G", {A, N, N, N, N, N, A}},
        ZeroCase{
            "Repeat", video::kUseAttribute | video::kZeroRepeat, "AaabbbG", {A, N, N, N, N, N, A}},
        ZeroCase{"TransparentKeepsAttributeToo",
                 video::kZeroTransparent,
                 "AaCbEFG",
                 {A, A, A, A, A, A, A}}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(VideoTest, RepeatWithNoPreviousCharacterKeepsTheScreenCharacter) {
  fill_row();
  // The leading zero has nothing before it to repeat, so A stays. The last zero repeats the q over
  // C.
  const std::uint8_t src[] = {0, 'q', 0};
  video::write_cells(5, 1, 3, 0x2A, video::kUseAttribute | video::kZeroRepeat, src);
  EXPECT_EQ(host::row_text(video::cells(), 5, 1, 4), "AqqD");
}

TEST_F(VideoTest, PairsCarryTheirOwnAttributes) {
  fill_row();
  // The source alternates character and attribute, and the count of 3 means cells, so six bytes
  // are read. The 7Fh argument is unused, as the pairs bring their own attributes.
  const std::uint8_t src[] = {'x', 0x12, 0, 0x34, 'y', 0x56};
  video::write_cells(5, 1, 3, 0x7F, video::kPairs | video::kUseAttribute, src);
  EXPECT_EQ(host::row_text(video::cells(), 5, 1, 4), "xByD");
  EXPECT_EQ(video::read_attribute(5, 1), 0x12);
  EXPECT_EQ(video::read_attribute(5, 2), 0x34);  // character kept, pair attribute taken
  EXPECT_EQ(video::read_attribute(5, 3), 0x56);
  EXPECT_EQ(video::read_attribute(5, 4), 0x1E);
}

TEST_F(VideoTest, PairsWithTransparentZeroLeaveTheCellAlone) {
  fill_row();
  // The middle pair is skipped as a whole: B stays and 34h is not stored.
  const std::uint8_t src[] = {'x', 0x12, 0, 0x34, 'y', 0x56};
  video::write_cells(5, 1, 3, 0, video::kPairs | video::kZeroTransparent, src);
  EXPECT_EQ(host::row_text(video::cells(), 5, 1, 3), "xBy");
  EXPECT_EQ(video::read_attribute(5, 2), 0x1E);
}

TEST_F(VideoTest, PairsWithCountZeroStopAtAZeroCharacter) {
  // With count 0 the character byte of a pair decides the end. The third pair stops the write
  // although its attribute is 23h, so neither that attribute nor the r is stored.
  const std::uint8_t src[] = {'p', 0x21, 'q', 0x22, 0, 0x23, 'r', 0x24};
  video::write_cells(7, 1, 0, 0, video::kPairs, src);
  EXPECT_EQ(host::row_text(video::cells(), 7, 1, 4), "pq  ");
  EXPECT_EQ(video::read_attribute(7, 3), 0x07);
}

TEST_F(VideoTest, NoBackgroundClearsBackgroundBitsOnly) {
  const auto src = bytes("ab");
  // F9h loses bits 4 to 6 and becomes 89h: the blink bit and foreground 9 survive.
  video::write_cells(1, 1, 2, 0xF9, video::kUseAttribute | video::kNoBackground, src.data());
  EXPECT_EQ(video::read_attribute(1, 1), 0x89);
  EXPECT_EQ(video::read_attribute(1, 2), 0x89);
}

TEST_F(VideoTest, ReadCharsAndCellsCopyTheScreen) {
  fill_row();
  std::uint8_t chars[4] = {};
  video::read_chars(5, 3, 4, chars);
  EXPECT_EQ(std::string(chars, chars + 4), "CDEF");
  // read_cells fills two bytes for a cell, so a count of 2 needs a buffer of 4.
  std::uint8_t pairs[4] = {};
  video::read_cells(5, 9, 2, pairs);
  EXPECT_EQ(std::vector<std::uint8_t>(pairs, pairs + 4),
            (std::vector<std::uint8_t>{'I', 0x1E, 'J', 0x1E}));
  // Past the right edge a read gives blanks in 07h instead of the next row.
  video::write_text(6, 1, "Z", 0x40);
  // Three cells from column 80 are the last column and two beyond it. If the read ran on into row
  // 6, edge[2] would hold the Z.
  std::uint8_t edge[6] = {};
  video::read_cells(5, 80, 3, edge);
  EXPECT_EQ(std::vector<std::uint8_t>(edge, edge + 6),
            (std::vector<std::uint8_t>{' ', 0x07, ' ', 0x07, ' ', 0x07}));
}

// The monochrome mapping of stored attributes.
TEST_F(VideoTest, MonochromeMappingExamples) {
  // Switched on by hand, because initialising with the fixture's colour console leaves the mapping
  // off.
  video::set_mono_attributes(true);
  const std::vector<std::pair<std::uint8_t, std::uint8_t>> cases = {
      {0x1F, 0x0F},                              // white on blue: bright normal
      {0x01, 0x01},                              // blue on black: underline, stays
      {0x70, 0x70},                              // black on grey: reverse, stays
      {0x44, 0x00},                              // foreground equals background
      {0x77, 0x00}, {0x00, 0x00}, {0x7E, 0x78},  // bright on grey: reverse with intensity
      {0x1E, 0x0F},                              // yellow on blue
      {0x17, 0x07},                              // grey on blue
      {0x30, 0x70},                              // black on cyan: no foreground, reverse
      {0x9F, 0x8F},                              // blink kept
      {0x81, 0x81},                              // blink with blue on black
      {0x47, 0x07}, {0x71, 0x70},                // blue on grey is reverse, not underline
  };
  // Checks the mapping function by itself and then the attribute a write really stores, which must
  // agree.
  for (auto [in, out] : cases) {
    EXPECT_EQ(video::map_attribute(in), out) << std::hex << int(in);
    video::write_text(1, 1, "m", in);
    EXPECT_EQ(video::read_attribute(1, 1), out) << "stored " << std::hex << int(in);
  }
}

TEST_F(VideoTest, ColourDisplayStoresAttributesUnchanged) {
  EXPECT_FALSE(video::mono_attributes());
  video::write_text(1, 1, "c", 0x1F);
  EXPECT_EQ(video::read_attribute(1, 1), 0x1F);
}

TEST_F(VideoTest, MonochromeDisplayTurnsTheMappingOnAtInit) {
  host::MemoryConsole mono(true);
  video::attach(&mono);
  // The fixture's own init_video ran with the colour console, so it is run again now that the
  // monochrome one is attached.
  video::init_video();
  EXPECT_TRUE(video::mono_attributes());
  video::write_text(1, 1, "c", 0x1F);
  EXPECT_EQ(video::read_attribute(1, 1), 0x0F);
}

TEST_F(VideoTest, TranslationTableStartsAsIdentity) {
  // The index is the foreground colour 0 to 15, plus 16 when the blink bit is set, which makes 32
  // entries.
  for (int i = 0; i < 32; ++i) EXPECT_EQ(video::translation(i), i);
  for (int a : {0x00, 0x1F, 0x4E, 0x70, 0x9C, 0xFF}) EXPECT_EQ(video::translate(a), a);
}

TEST_F(VideoTest, TranslationMapsForegroundBlinkAndBackground) {
  video::set_translation(0x0E, 0x1C);  // yellow -> blinking light red
  video::set_translation(0x01, 0x0B);  // blue background -> 0x0B & 7 = cyan
  video::set_translation(0x1F, 0x02);  // blinking white -> green, no blink
  // Foreground 0Eh gives 1Ch, that is colour 0Ch with blink; background 1 gives 0Bh & 7 = 3.
  // Together 80h + 30h + 0Ch = BCh.
  EXPECT_EQ(video::translate(0x1E), 0xBC);
  EXPECT_EQ(video::translate(0x9F), 0x32);  // background blue -> cyan as well
  EXPECT_EQ(video::translate(0x0E), 0x8C);
  // Initialising again puts the identity table back.
  video::init_video();
  EXPECT_EQ(video::translate(0x1E), 0x1E);
}

TEST_F(VideoTest, FlushPresentsCellsAndCursor) {
  video::write_text(25, 80, "!", 0x4E);
  video::set_cursor(12, 40);
  video::set_cursor_shape(video::CursorShape::kBlock);
  video::flush();
  // A count of one shows that neither init_video nor the writes and cursor calls presented
  // anything themselves.
  EXPECT_EQ(console_.presents(), 1);
  EXPECT_EQ(console_.cell(25, 80), (Cell{'!', 0x4E}));
  EXPECT_EQ(console_.cursor(), (host::CursorState{12, 40, host::CursorShape::kBlock}));
  // Video memory changes reach the display only on the next flush.
  video::write_text(1, 1, "Q", 0x07);
  // row() yields a string indexed from 0, whereas cell() counts rows and columns from 1.
  EXPECT_EQ(console_.row(1)[0], ' ');
  video::flush();
  EXPECT_EQ(console_.row(1)[0], 'Q');
}

TEST_F(VideoTest, RestoreCellsPutsBackASavedScreen) {
  fill_row();
  // Declared as a value, so it holds the old characters and attributes while the store is
  // overwritten.
  const host::CellGrid saved = video::cells();
  video::write_text(5, 1, "##########", 0x70);
  video::restore_cells(saved);
  EXPECT_EQ(host::row_text(video::cells(), 5, 1, 10), "ABCDEFGHIJ");
  EXPECT_EQ(video::read_attribute(5, 1), 0x1E);
}

}  // namespace
}  // namespace guild
