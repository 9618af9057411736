/*
 * Checks the escape sequences that the renderer produces from a cell grid and a cursor state. Some
 * tests compare exact bytes, which pins down how cheaply a change is sent; others replay the bytes
 * on a small terminal model and compare the resulting picture with the grid. The renderer
 * remembers what it last sent, so a test usually draws one frame as a baseline, changes the grid
 * and looks at the next output. For the same reason, output has to reach a terminal model in the
 * order it was produced, starting with a full redraw.
 */
#include "runtime/host/renderer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>
#include <string>
#include <vector>

#include "runtime/host/cp437.h"

namespace guild::host {
namespace {

// Setting and resetting private mode 2026 brackets a frame, so a terminal that supports it shows
// the update in one piece.
const std::string kSyncOn = "\x1b[?2026h";
const std::string kSyncOff = "\x1b[?2026l";

CellGrid blank_grid() {
  CellGrid g;
  g.fill(Cell{' ', 0x07});
  return g;
}

// Row and column count from 1. Nothing is clipped: text beyond column 80 runs on into the next
// row, and text at the end must fit the grid. For example, "end" at 25,78 fills indexes 1997 to
// 1999, the last three.
void put(CellGrid& g, int row, int col, std::string_view text, std::uint8_t attr) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    g[(row - 1) * kCols + (col - 1) + static_cast<int>(i)] =
        Cell{static_cast<std::uint8_t>(text[i]), attr};
  }
}

// A small terminal that understands what the renderer sends (cursor placement and moves,
// CR, LF and BS, SGR in the 16-colour form, clearing, UTF-8 text; no autowrap) and keeps
// each cell's code point and PC attribute.
class MiniTerminal {
 public:
  // The defaults equal a blank cell of the grid after a reset, so a fresh terminal already matches
  // cells that are blank in 0x07.
  struct Shown {
    char32_t cp = U' ';
    std::uint8_t attr = 0x07;
    bool operator==(const Shown&) const = default;
  };
  explicit MiniTerminal(int rows = kRows, int cols = kCols)
      : rows_(rows), cols_(cols), cells(static_cast<std::size_t>(rows * cols)) {}
  int rows_, cols_;
  std::vector<Shown> cells;
  // The cursor counts from 1 while the cells are stored row by row from 0, hence the minus ones at
  // each access. Position, attribute and cursor state carry over from one apply to the next.
  int row = 1, col = 1;
  bool cursor_visible = true;
  int cursor_style = 0;

  // Decodes the bytes one item at a time: escape sequence, movement byte or UTF-8 character. A
  // failed ASSERT here leaves only this function, so the caller goes on with a partly updated
  // terminal.
  void apply(const std::string& s) {
    std::size_t i = 0;
    while (i < s.size()) {
      const auto c = static_cast<unsigned char>(s[i]);
      if (c == 0x1B) {
        ASSERT_LT(i + 1, s.size());
        ASSERT_EQ(s[i + 1], '[') << "only CSI is sent";
        // Bytes below 0x40 belong to the parameters, and the first one from 0x40 up is the final
        // byte that names the command. "\x1b[5;10H" gives "5;10" and 'H'.
        std::size_t j = i + 2;
        std::string params;
        while (j < s.size() && (static_cast<unsigned char>(s[j]) < 0x40)) params += s[j++];
        ASSERT_LT(j, s.size());
        csi(params, s[j]);
        i = j + 1;
        continue;
      }
      if (c == '\r' || c == '\n' || c == '\b') {
        if (c == '\r') col = 1;
        // A line feed keeps the column, so reaching the start of the next row takes CR as well.
        if (c == '\n') {
          ASSERT_LT(row, rows_) << "a line feed on the last row scrolls";
          ++row;
        }
        if (c == '\b' && col > 1) --col;
        ++i;
        continue;
      }
      ASSERT_GE(c, 0x20) << "a control byte in the text";
      char32_t cp = 0;
      // The lead byte tells the length and supplies the top bits; each following byte adds six
      // more. E2 95 94 starts as 2, becomes 0x95 and then 0x2554.
      int len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
      cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
      for (int k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
      i += len;
      ASSERT_TRUE(row >= 1 && row <= rows_ && col >= 1 && col <= cols_) << row << "," << col;
      cells[(row - 1) * cols_ + (col - 1)] = Shown{cp, attr_};
      // In the last column the cursor stays put instead of wrapping, so a writer that relied on
      // autowrap would overwrite column 80 and fail the comparison.
      if (col < cols_) ++col;
    }
  }

 private:
  void csi(const std::string& params, char final) {
    std::vector<int> n;
    int v = 0;
    bool any = false;
    std::string body = params;
    const bool priv = !body.empty() && body[0] == '?';
    if (priv) body.erase(0, 1);
    // Characters other than digits and semicolons are skipped, which lets the blank in "\x1b[3 q"
    // pass and leaves the number 3.
    for (char ch : body) {
      if (ch == ';') {
        n.push_back(v);
        v = 0;
      } else if (ch >= '0' && ch <= '9') {
        v = v * 10 + (ch - '0');
        any = true;
      }
    }
    // Pushed even when there were no digits, so n[0] exists for every command. A zero stands for a
    // missing parameter, which the movements below treat as 1.
    n.push_back(v);
    switch (final) {
      case 'H':
        row = n.size() > 0 && n[0] ? n[0] : 1;
        col = n.size() > 1 && n[1] ? n[1] : 1;
        return;
      case 'G':
        col = n[0] ? n[0] : 1;
        return;
      case 'A':
        // Relative moves stop at the edges instead of failing, and a missing count moves by one:
        // "\x1b[C" is one column to the right.
        row = std::max(1, row - std::max(1, n[0]));
        return;
      case 'B':
        row = std::min(rows_, row + std::max(1, n[0]));
        return;
      case 'C':
        col = std::min(cols_, col + std::max(1, n[0]));
        return;
      case 'D':
        col = std::max(1, col - std::max(1, n[0]));
        return;
      case 'J':
        ASSERT_EQ(n[0], 2);
        // Cleared cells take the attribute in force, so a clear sent without a reset before it
        // would leave coloured blanks. The cursor does not move.
        for (auto& cell : cells) cell = Shown{U' ', attr_};
        return;
      case 'm':
        // Order counts: "0;97;44" first returns to 0x07, then sets the foreground and then the
        // background.
        for (int p : n) sgr(p);
        return;
      case 'h':
      case 'l':
        ASSERT_TRUE(priv);
        // Mode 25 is the cursor's visibility. Other private modes, such as the synchronized-output
        // brackets, are accepted without effect.
        if (n[0] == 25) cursor_visible = final == 'h';
        return;
      case 'q':
        cursor_style = n[0];
        return;
      default:
        FAIL() << "unexpected CSI final " << final << " any=" << any;
    }
  }
  // Rebuilds a PC attribute from the 16-colour codes. "0;91;44;5" goes 0x07, 0x0C, 0x1C, 0x9C.
  // Bold, reverse and true-colour codes fail here, so output of the other colour modes cannot be
  // replayed unless it avoids them.
  void sgr(int p) {
    // Swaps bits 0 and 2, because ANSI keeps red in the lowest bit and the PC keeps blue there.
    // ANSI 4, blue, becomes 1, and ANSI 3 becomes 6.
    auto pc = [](int ansi) { return ((ansi & 1) << 2) | (ansi & 2) | ((ansi & 4) >> 2); };
    if (p == 0) {
      attr_ = 0x07;
    } else if (p >= 30 && p <= 37) {
      // Keeps background and blink but drops the intensity bit, which the bright codes 90 to 97
      // set again.
      attr_ = static_cast<std::uint8_t>((attr_ & 0xF0) | pc(p - 30));
    } else if (p >= 90 && p <= 97) {
      attr_ = static_cast<std::uint8_t>((attr_ & 0xF0) | 8 | pc(p - 90));
    } else if (p >= 40 && p <= 47) {
      // The mask 0x8F keeps blink and the whole foreground and replaces just the three background
      // bits.
      attr_ = static_cast<std::uint8_t>((attr_ & 0x8F) | (pc(p - 40) << 4));
    } else if (p == 5) {
      attr_ |= 0x80;
    } else {
      FAIL() << "unexpected SGR " << p;
    }
  }
  std::uint8_t attr_ = 0x07;
};

// One index serves both sides, so the terminal must have the size of the picture. A mismatch ends
// this helper but not the calling test.
void expect_shows(const MiniTerminal& t, const CellGrid& g) {
  for (int i = 0; i < kRows * kCols; ++i) {
    ASSERT_EQ(t.cells[i], (MiniTerminal::Shown{cp437_to_unicode(g[i].ch), g[i].attr}))
        << "row " << i / kCols + 1 << " column " << i % kCols + 1;
  }
}

TEST(RendererTest, PcColoursMapToAnsiOrder) {
  const int expected[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  for (int pc = 0; pc < 8; ++pc) EXPECT_EQ(ansi_colour(pc), expected[pc]) << pc;
}

TEST(RendererTest, SgrPerColourMode) {
  struct Case {
    ColourMode mode;
    std::uint8_t attr;
    std::string sgr;
  };
  // The low four bits are the foreground, the next three the background and the top bit blink.
  // 0x63 is foreground 3 on background 6, which the ANSI order turns into 36 and 43. With eight
  // colours, intensity becomes bold. In true colour, 0x06 is brown with its green halved to 85.
  // Monochrome maps a 0x70 background to reverse and foreground 1 to underline.
  const std::vector<Case> cases = {
      {ColourMode::kColour16, 0x07, "\x1b[0;37;40m"},
      {ColourMode::kColour16, 0x1F, "\x1b[0;97;44m"},
      {ColourMode::kColour16, 0x4E, "\x1b[0;93;41m"},
      {ColourMode::kColour16, 0x63, "\x1b[0;36;43m"},
      {ColourMode::kColour16, 0x9C, "\x1b[0;91;44;5m"},
      {ColourMode::kColour16, 0x70, "\x1b[0;30;47m"},
      {ColourMode::kBasic8, 0x1F, "\x1b[0;1;37;44m"},
      {ColourMode::kBasic8, 0x21, "\x1b[0;34;42m"},
      {ColourMode::kTrueColour, 0x06, "\x1b[0;38;2;170;85;0;48;2;0;0;0m"},
      {ColourMode::kTrueColour, 0x9F, "\x1b[0;38;2;255;255;255;48;2;0;0;170;5m"},
      {ColourMode::kMono, 0x07, "\x1b[0m"},
      {ColourMode::kMono, 0x0F, "\x1b[0;1m"},
      {ColourMode::kMono, 0x70, "\x1b[0;7m"},
      {ColourMode::kMono, 0x78, "\x1b[0;7;1m"},
      {ColourMode::kMono, 0x01, "\x1b[0;4m"},
      {ColourMode::kMono, 0x09, "\x1b[0;4;1m"},
      {ColourMode::kMono, 0x87, "\x1b[0;5m"},
      {ColourMode::kMono, 0x00, "\x1b[0m"},
  };
  for (const Case& c : cases) {
    Renderer r({c.mode});
    EXPECT_EQ(r.sgr(c.attr), c.sgr) << static_cast<int>(c.mode) << " " << std::hex << int(c.attr);
  }
}

TEST(RendererTest, MonoHidesCellsWithNothingToSee) {
  Renderer mono({ColourMode::kMono});
  // In monochrome, 0x00 yields a plain reset, which would make the character visible, so a blank
  // has to be sent in its place. In colour, black on black hides it and the character can stay.
  EXPECT_EQ(mono.glyph('X', 0x00), " ");
  EXPECT_EQ(mono.glyph('X', 0x07), "X");
  Renderer colour;
  EXPECT_EQ(colour.glyph('X', 0x00), "X");
}

TEST(RendererTest, FirstFrameClearsAndDrawsEverything) {
  Renderer r;
  CellGrid g = blank_grid();
  put(g, 1, 1, "\xc9\xcd\xbb", 0x1F);
  put(g, 25, 78, "end", 0x4E);
  const std::string out = r.frame(g, CursorState{1, 1, CursorShape::kUnderline});
  // Checked first because the subtraction in the second substr would wrap on a shorter string.
  ASSERT_GE(out.size(), kSyncOn.size() + kSyncOff.size());
  EXPECT_EQ(out.substr(0, kSyncOn.size()), kSyncOn);
  EXPECT_EQ(out.substr(out.size() - kSyncOff.size()), kSyncOff);
  MiniTerminal t;
  t.apply(out);
  expect_shows(t, g);
  // Drawing ends at the bottom right, so this shows that the cursor is brought back to its
  // requested place.
  EXPECT_EQ(t.row, 1);
  EXPECT_EQ(t.col, 1);
  EXPECT_TRUE(t.cursor_visible);
  EXPECT_EQ(t.cursor_style, 3);
}

TEST(RendererTest, UnchangedFrameSendsNothing) {
  Renderer r;
  CellGrid g = blank_grid();
  const CursorState cur{3, 4, CursorShape::kUnderline};
  r.frame(g, cur);
  // Not even the synchronized-output brackets may be sent for an unchanged picture.
  EXPECT_EQ(r.frame(g, cur), "");
}

TEST(RendererTest, SecondFrameHoldsOnlyTheChangedRun) {
  Renderer r;
  CellGrid g = blank_grid();
  const CursorState cur{1, 1, CursorShape::kUnderline};
  r.frame(g, cur);
  put(g, 5, 10, "XYZ", 0x1F);
  // After the run the attribute is reset and the visible cursor goes home; "\x1b[H" is the short
  // form of 1;1.
  EXPECT_EQ(r.frame(g, cur), kSyncOn + "\x1b[5;10H\x1b[0;97;44mXYZ\x1b[0m\x1b[H" + kSyncOff);
}

TEST(RendererTest, SeparateRunsArePlacedSeparatelyAndSgrFollowsChanges) {
  Renderer r;
  CellGrid g = blank_grid();
  const CursorState cur{25, 80, CursorShape::kBlock};
  r.frame(g, cur);
  put(g, 2, 1, "ab", 0x1F);
  put(g, 2, 5, "c", 0x1F);
  g[(2 - 1) * kCols + 6].attr = 0x70;  // only the attribute of 2,7 changes
  put(g, 7, 80, "z", 0x1F);
  // After "ab" the cursor is in column 3, and "\x1b[5G" takes it to "c" without an SGR, since 0x1F
  // is still in force. From column 6, "\x1b[C" reaches column 7 in three bytes where the absolute
  // form takes four. Row 7 needs a full placement.
  EXPECT_EQ(r.frame(g, cur), kSyncOn + "\x1b[2H\x1b[0;97;44mab\x1b[5Gc\x1b[C" +
                                 "\x1b[0;30;47m \x1b[7;80H\x1b[0;97;44mz\x1b[0m\x1b[25;80H" +
                                 kSyncOff);
}

TEST(RendererTest, WideGlyphsCannotShiftTheRestOfARun) {
  Renderer r;
  CellGrid g = blank_grid();
  const CursorState hidden{1, 1, CursorShape::kHidden};
  r.frame(g, hidden);
  // The literal is split because a hex escape takes in all hex digits that follow, so the "A"
  // would become part of the escape.
  put(g, 3, 1,
      "\xc9\xcd"
      "A\xbb",
      0x07);
  // A box character that is followed by more of the run gets an absolute column after it, so a
  // terminal that draws it two columns wide still puts the next cell in place. The plain "A" needs
  // none, nor does the last glyph.
  EXPECT_EQ(r.frame(g, hidden), kSyncOn + "\x1b[3H\x1b[0;37;40m\xe2\x95\x94\x1b[2G" +
                                    "\xe2\x95\x90\x1b[3GA\xe2\x95\x97\x1b[0m" + kSyncOff);
}

// Screen pairs whose cheapest bytes are worked out by hand: a changed cell costs its SGR
// (when another is in force) and its glyph; getting to it costs the shortest of CUP, CHA,
// CUF/CUB, CUU/CUD, CR, LF and BS, or the unchanged cells in between written again.
struct ScreenPair {
  const char* name;
  ColourMode mode;
  // Both functions work on the same grid in turn: the first prepares the screen sent as the
  // baseline, the second changes it further.
  void (*before)(CellGrid&);
  void (*after)(CellGrid&);
  std::string cheapest;  // between the synchronized-output brackets; "" for nothing at all
};

// A browse-like window: rows 5-9, columns 1-40, bright white on blue.
CellGrid window_grid() {
  CellGrid g = blank_grid();
  for (int row = 5; row <= 9; ++row) put(g, row, 1, std::string(40, ' '), 0x1F);
  return g;
}

TEST(RendererTest, FixedScreenPairsTakeTheCheapestBytes) {
  // In the page move, CR, LF and two blanks cost four bytes, against six for "\x1b[7;3H". In the
  // single move, column 1 of row 7 is written while 0x1F is still in force, so one blank does the
  // work of a three-byte step. Stepping over "||" costs four bytes, whereas rewriting it would
  // take a ten-byte SGR before it and another after it.
  const std::vector<ScreenPair> pairs = {
      {"page move: a gap of two cells and the next row's first two are written again",
       ColourMode::kColour16,
       [](CellGrid& g) {
         put(g, 6, 3, "Adams, Ann", 0x1F);
         put(g, 7, 3, "Baker, Bob", 0x1F);
       },
       [](CellGrid& g) {
         put(g, 6, 3, "Baker, Bob", 0x1F);
         put(g, 7, 3, "Carter, Cy", 0x1F);
       },
       "\x1b[6;3H\x1b[0;97;44mBaker, Bob\r\n  Carter, Cy\x1b[0m"},
      {"a gap of sixteen cells is jumped with CHA", ColourMode::kColour16, [](CellGrid&) {},
       [](CellGrid& g) {
         put(g, 7, 3, "a", 0x1F);
         put(g, 7, 20, "b", 0x1F);
       },
       "\x1b[7;3H\x1b[0;97;44ma\x1b[20Gb\x1b[0m"},
      {"single move: the bar goes down a row; column 1 of the next row is written again",
       ColourMode::kColour16,
       [](CellGrid& g) {
         put(g, 6, 2, std::string(38, ' '), 0x70);
         put(g, 6, 3, "Adams, Ann", 0x70);
         put(g, 7, 3, "Baker, Bob", 0x1F);
       },
       [](CellGrid& g) {
         put(g, 6, 2, std::string(38, ' '), 0x1F);
         put(g, 6, 3, "Adams, Ann", 0x1F);
         put(g, 7, 2, std::string(38, ' '), 0x70);
         put(g, 7, 3, "Baker, Bob", 0x70);
       },
       "\x1b[6;2H\x1b[0;97;44m Adams, Ann" + std::string(27, ' ') +
           "\r\n \x1b[0;30;47m Baker, Bob" + std::string(27, ' ') + "\x1b[0m"},
      {"cells of another attribute in a short gap are stepped over, not written with two SGRs",
       ColourMode::kColour16, [](CellGrid& g) { put(g, 8, 5, "||", 0x4E); },
       [](CellGrid& g) {
         put(g, 8, 4, "x", 0x1F);
         put(g, 8, 7, "y", 0x1F);
       },
       "\x1b[8;4H\x1b[0;97;44mx\x1b[7Gy\x1b[0m"},
      {"monochrome: attributes that look the same send nothing", ColourMode::kMono,
       [](CellGrid& g) { put(g, 6, 3, "Adams", 0x1F); },
       [](CellGrid& g) { put(g, 6, 3, "Adams", 0x2F); }, ""},
  };
  for (const ScreenPair& p : pairs) {
    SCOPED_TRACE(p.name);
    Renderer r({p.mode});
    // With the cursor hidden, no closing cursor placement gets into the expected bytes.
    const CursorState hidden{1, 1, CursorShape::kHidden};
    CellGrid g = window_grid();
    p.before(g);
    const std::string first = r.frame(g, hidden);
    p.after(g);
    const std::string out = r.frame(g, hidden);
    EXPECT_EQ(out, p.cheapest.empty() ? "" : kSyncOn + p.cheapest + kSyncOff);
    if (p.mode != ColourMode::kMono) {  // the small terminal knows the colour SGRs only
      MiniTerminal t;
      // Both outputs are replayed because the second holds nothing but the differences.
      t.apply(first + out);
      expect_shows(t, g);
    }
  }
}

TEST(RendererTest, FullRedrawJoinsRowsWithCrLf) {
  Renderer r;
  std::string rows;
  // The last row gets no CR LF, as a line feed there would scroll the picture away.
  for (int row = 1; row <= kRows; ++row)
    rows += std::string(kCols, ' ') + (row < kRows ? "\r\n" : "");
  // The reset comes before the clear so that the screen is cleared in default colours. After the
  // rows follow the cursor's place, its shape and then its visibility, so it appears only when it
  // is right.
  EXPECT_EQ(r.frame(blank_grid(), CursorState{1, 1, CursorShape::kUnderline}),
            kSyncOn + "\x1b[0m\x1b[2J\x1b[H\x1b[0;37;40m" + rows +
                "\x1b[0m\x1b[H\x1b[3 q\x1b[?25h" + kSyncOff);
}

TEST(RendererTest, CursorChanges) {
  Renderer r;
  CellGrid g = blank_grid();
  r.frame(g, CursorState{1, 1, CursorShape::kUnderline});
  // Each frame here builds on the one before, so the output must hold just the part of the cursor
  // state that differs.
  EXPECT_EQ(r.frame(g, CursorState{3, 7, CursorShape::kUnderline}),
            kSyncOn + "\x1b[3;7H" + kSyncOff);
  EXPECT_EQ(r.frame(g, CursorState{3, 7, CursorShape::kBlock}), kSyncOn + "\x1b[1 q" + kSyncOff);
  EXPECT_EQ(r.frame(g, CursorState{3, 7, CursorShape::kLowerHalf}),
            kSyncOn + "\x1b[5 q" + kSyncOff);
  EXPECT_EQ(r.frame(g, CursorState{3, 7, CursorShape::kHidden}), kSyncOn + "\x1b[?25l" + kSyncOff);
  EXPECT_EQ(r.frame(g, CursorState{3, 7, CursorShape::kHidden}), "");
  // The terminal's cursor is still at 3,7 although hidden, so CR LF reaches 4,1 in two bytes. The
  // shape is sent again because the last one in force was the lower half.
  EXPECT_EQ(r.frame(g, CursorState{4, 1, CursorShape::kUnderline}),
            kSyncOn + "\r\n\x1b[3 q\x1b[?25h" + kSyncOff);
  // A position off the screen hides the cursor.
  EXPECT_EQ(r.frame(g, CursorState{26, 1, CursorShape::kUnderline}),
            kSyncOn + "\x1b[?25l" + kSyncOff);
}

TEST(RendererTest, LinuxConsoleCursorSizes) {
  // The Linux console sets the cursor size with its own "?…c" sequence. Only the strings are
  // compared, as the small terminal has no case for that final byte.
  Renderer r({ColourMode::kBasic8, CursorControl::kLinuxConsole});
  EXPECT_EQ(r.cursor_shape_sequence(CursorShape::kUnderline), "\x1b[?2c");
  EXPECT_EQ(r.cursor_shape_sequence(CursorShape::kLowerHalf), "\x1b[?4c");
  EXPECT_EQ(r.cursor_shape_sequence(CursorShape::kBlock), "\x1b[?8c");
}

TEST(RendererTest, WithoutSynchronizedOutputNoWrapper) {
  // The third setting turns the brackets off; the rest of the output keeps its usual form.
  Renderer r({ColourMode::kColour16, CursorControl::kDecscusr, false});
  CellGrid g = blank_grid();
  const CursorState hidden{1, 1, CursorShape::kHidden};
  r.frame(g, hidden);
  put(g, 1, 1, "q", 0x07);
  EXPECT_EQ(r.frame(g, hidden), "\x1b[H\x1b[0;37;40mq\x1b[0m");
}

TEST(RendererTest, InvalidateAndBlankForceAFullRedraw) {
  Renderer r;
  CellGrid g = blank_grid();
  put(g, 10, 10, "kept", 0x2F);
  const CursorState cur{1, 1, CursorShape::kUnderline};
  r.frame(g, cur);
  r.invalidate();
  MiniTerminal t;
  // Replayed on a new, blank terminal: had the renderer sent just the differences, "kept" would be
  // missing.
  t.apply(r.frame(g, cur));
  expect_shows(t, g);

  // Blanking clears the real screen behind the remembered picture, so the next frame has to draw
  // all cells again even though the grid is the same.
  const std::string black = r.blank();
  EXPECT_NE(black.find("\x1b[2J"), std::string::npos);
  EXPECT_NE(black.find("\x1b[?25l"), std::string::npos);
  MiniTerminal after;
  after.apply(r.frame(g, cur));
  expect_shows(after, g);
  EXPECT_TRUE(after.cursor_visible);
}

// A terminal larger than the picture shows it centred, the rest blank; a smaller one shows
// the part in view at its top left, and the cursor where that part puts it.
TEST(RendererTest, ViewportCentresAndCrops) {
  CellGrid g = blank_grid();
  put(g, 1, 1, "TOP", 0x1F);
  put(g, 25, 78, "END", 0x4E);
  const CursorState cur{25, 80, CursorShape::kUnderline};

  Renderer big;
  // The picture skips no rows or columns and is placed below 7 rows and right of 20 columns: (40 -
  // 25) / 2 is 7 and (120 - 80) / 2 is 20. It thus fills rows 8 to 32 and columns 21 to 100.
  big.set_viewport({0, 0, 25, 80, 7, 20});
  MiniTerminal wide(40, 120);
  wide.apply(big.frame(g, cur));
  for (int r = 1; r <= 40; ++r) {
    for (int c = 1; c <= 120; ++c) {
      const bool inside = r >= 8 && r <= 32 && c >= 21 && c <= 100;
      const MiniTerminal::Shown want =
          inside ? MiniTerminal::Shown{cp437_to_unicode(g[(r - 8) * kCols + c - 21].ch),
                                       g[(r - 8) * kCols + c - 21].attr}
                 : MiniTerminal::Shown{U' ', 0x07};
      ASSERT_EQ(wide.cells[(r - 1) * 120 + c - 1], want) << r << "," << c;
    }
  }
  EXPECT_EQ(wide.row, 32);
  EXPECT_EQ(wide.col, 100);

  Renderer small;
  // Skipping 2 rows and 10 columns leaves picture rows 3 to 25 and columns 11 to 80 in view, so
  // 25,80 lands on 23,70.
  small.set_viewport({2, 10, 23, 70, 0, 0});
  MiniTerminal narrow(23, 70);
  narrow.apply(small.frame(g, cur));
  EXPECT_EQ(narrow.cells[22 * 70 + 67], (MiniTerminal::Shown{U'E', 0x4E}));  // 25,78 -> 23,68
  EXPECT_EQ(narrow.row, 23);
  EXPECT_EQ(narrow.col, 70);
  EXPECT_TRUE(narrow.cursor_visible);
  // A change out of view sends nothing; the cursor out of view is hidden.
  put(g, 1, 1, "top", 0x1F);
  EXPECT_EQ(small.frame(g, cur), "");
  const std::string hidden = small.frame(g, CursorState{1, 1, CursorShape::kUnderline});
  EXPECT_NE(hidden.find("\x1b[?25l"), std::string::npos);
  // Moving the view redraws it whole.
  small.set_viewport({0, 10, 23, 70, 0, 0});
  MiniTerminal moved(23, 70);
  moved.apply(small.frame(g, cur));
  EXPECT_EQ(moved.cells[0], (MiniTerminal::Shown{U' ', 0x07}));  // column 11 of row 1
  // Row 25 lies below the 23 rows now in view. The new terminal starts with a visible cursor, so
  // the redraw must send the hiding again.
  EXPECT_FALSE(moved.cursor_visible);
}

// Random frames through a viewport, centred and cropped: the terminal shows exactly the part
// in view, at its place, however the writer moves between the changed cells.
TEST(RendererTest, RandomFramesThroughAViewport) {
  struct Case {
    int term_rows, term_cols;
    Viewport view;
  };
  // One centred view, then views cut at the top and left, at the top alone, and at the bottom and
  // right.
  const std::vector<Case> cases = {
      {40, 120, {0, 0, 25, 80, 7, 20}},
      {23, 70, {2, 10, 23, 70, 0, 0}},
      {24, 80, {1, 0, 24, 80, 0, 0}},
      {20, 60, {0, 0, 20, 60, 0, 0}},
  };
  std::mt19937 rng(777);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.term_cols) + " x " + std::to_string(c.term_rows));
    Renderer r;
    r.set_viewport(c.view);
    MiniTerminal t(c.term_rows, c.term_cols);
    CellGrid g = blank_grid();
    for (int frame = 0; frame < 40; ++frame) {
      // Zero writes are possible, which leaves a frame where at most the cursor moves.
      for (int w = std::uniform_int_distribution<int>(0, 10)(rng); w > 0; --w) {
        const int row = std::uniform_int_distribution<int>(1, kRows)(rng);
        const int col = std::uniform_int_distribution<int>(1, kCols)(rng);
        // One to six cells, cut at the right edge so that a run does not spill into the next row:
        // from column 78 at most three remain.
        const int len = std::min(kCols - col + 1, 1 + static_cast<int>(rng() % 6));
        const auto attr = static_cast<std::uint8_t>(rng() & 0x7F);
        for (int i = 0; i < len; ++i) {
          // About two cells in three get a letter and the others any byte, which mixes one-byte
          // glyphs with longer ones.
          g[(row - 1) * kCols + col - 1 + i] =
              Cell{static_cast<std::uint8_t>(rng() % 3 ? 'a' + rng() % 26 : rng()), attr};
        }
      }
      const CursorState cur{std::uniform_int_distribution<int>(1, kRows)(rng),
                            std::uniform_int_distribution<int>(1, kCols)(rng),
                            CursorShape::kUnderline};
      // The same terminal receives all frames of a case, so a cell left wrong by one frame is not
      // hidden by a fresh start.
      t.apply(r.frame(g, cur));
      for (int tr = 1; tr <= c.term_rows; ++tr) {
        for (int tc = 1; tc <= c.term_cols; ++tc) {
          const int pr = tr - c.view.screen_row + c.view.top,
                    pc = tc - c.view.screen_col + c.view.left;
          const bool inside = pr >= c.view.top + 1 && pr <= c.view.top + c.view.rows &&
                              pc >= c.view.left + 1 && pc <= c.view.left + c.view.cols;
          // The grid is read only for positions in view, since pr and pc can lie outside the
          // picture in the blank border.
          const Cell cell = inside ? g[(pr - 1) * kCols + pc - 1] : Cell{' ', 0x07};
          ASSERT_EQ(t.cells[(tr - 1) * c.term_cols + tc - 1],
                    (MiniTerminal::Shown{cp437_to_unicode(cell.ch), cell.attr}))
              << "frame " << frame << " terminal " << tr << "," << tc;
        }
      }
      int sr = 0, sc = 0;
      // Gives the expected terminal position when the cursor is in view. In the centred case it is
      // in view at any picture position; in the cropped ones it may fall outside and must be
      // hidden.
      if (to_screen(c.view, cur.row, cur.col, &sr, &sc)) {
        EXPECT_TRUE(t.cursor_visible);
        EXPECT_EQ(t.row, sr);
        EXPECT_EQ(t.col, sc);
      } else {
        EXPECT_FALSE(t.cursor_visible);
      }
    }
  }
}

TEST(RendererTest, RandomFramesKeepTheTerminalEqualToVideoMemory) {
  std::mt19937 rng(12345);
  Renderer r;
  MiniTerminal t;
  CellGrid g = blank_grid();
  for (int frame = 0; frame < 60; ++frame) {
    const int writes = std::uniform_int_distribution<int>(0, 12)(rng);
    for (int w = 0; w < writes; ++w) {
      const int row = std::uniform_int_distribution<int>(1, kRows)(rng);
      const int col = std::uniform_int_distribution<int>(1, kCols)(rng);
      // Short runs under a few shared attributes, so gaps are sometimes written again.
      const int len = frame % 2 ? std::uniform_int_distribution<int>(1, kCols - col + 1)(rng)
                                : std::min(kCols - col + 1, 1 + static_cast<int>(rng() % 3));
      // Odd frames use long runs with any attribute, blink included, to force many SGR changes.
      // Even frames use short runs in three attributes, where rewriting a gap can be cheaper than
      // a jump.
      const auto attr = frame % 2 ? static_cast<std::uint8_t>(rng())
                                  : std::array<std::uint8_t, 3>{0x07, 0x1F, 0x70}[rng() % 3];
      for (int i = 0; i < len; ++i) {
        // Any byte is allowed, control codes too: they must arrive as glyphs, because the terminal
        // rejects a control byte inside text.
        g[(row - 1) * kCols + col - 1 + i] = Cell{static_cast<std::uint8_t>(rng()), attr};
      }
    }
    const CursorState cur{std::uniform_int_distribution<int>(1, kRows)(rng),
                          std::uniform_int_distribution<int>(1, kCols)(rng),
                          CursorShape::kUnderline};
    t.apply(r.frame(g, cur));
    // The wrapper is needed because a fatal failure inside the helper would otherwise return here
    // and let the remaining frames add follow-on errors.
    ASSERT_NO_FATAL_FAILURE(expect_shows(t, g)) << "frame " << frame;
    EXPECT_EQ(t.row, cur.row);
    EXPECT_EQ(t.col, cur.col);
  }
}

}  // namespace
}  // namespace guild::host
