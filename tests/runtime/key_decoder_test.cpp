#include "runtime/host/key_decoder.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "runtime/keys.h"

namespace guild::host {

void PrintTo(const KeyEvent& e, std::ostream* os) {
  static const char* const kKinds[] = {"key",         "break",        "refused",
                                       "kitty-flags", "device-attrs", "terminal-id",
                                       "modify-keys", "mode-report",  "cursor-style"};
  *os << kKinds[e.kind] << "(" << e.value << "," << e.detail << ")";
}

namespace {

using Events = std::vector<KeyEvent>;

KeyEvent K(int code) {
  return {KeyEvent::kKey, code};
}
const KeyEvent kBreakEvent{KeyEvent::kBreak, 0};
const KeyEvent kRefusedEvent{KeyEvent::kRefused, 0};

struct Case {
  std::string bytes;
  Events expected;
};

std::string printable(const std::string& bytes) {
  std::string out;
  for (unsigned char c : bytes) {
    if (c == 0x1B) {
      out += "ESC ";
    } else if (c < 0x20 || c >= 0x7F) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "<%02X>", c);
      out += buf;
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out;
}

// Feeds the chunks one after another with no time passing, then lets the Esc wait run out.
Events decode_chunks(const std::vector<std::string>& chunks, KeyDecoderOptions options = {}) {
  long long now = 1000;
  KeyDecoder decoder(std::move(options), [&now] { return now; });
  for (const auto& chunk : chunks) decoder.feed(chunk);
  now += 100;
  decoder.expire();
  EXPECT_FALSE(decoder.waiting());
  Events out;
  while (decoder.has_event()) out.push_back(decoder.take());
  return out;
}

// Every case must decode the same whole, byte by byte, and split in two at every point.
void check_table(const std::vector<Case>& table, const KeyDecoderOptions& options = {}) {
  for (const Case& c : table) {
    SCOPED_TRACE(printable(c.bytes));
    EXPECT_EQ(decode_chunks({c.bytes}, options), c.expected) << "whole";
    std::vector<std::string> bytes;
    for (char ch : c.bytes) bytes.emplace_back(1, ch);
    EXPECT_EQ(decode_chunks(bytes, options), c.expected) << "byte by byte";
    for (std::size_t at = 1; at < c.bytes.size(); ++at) {
      EXPECT_EQ(decode_chunks({c.bytes.substr(0, at), c.bytes.substr(at)}, options), c.expected)
          << "split at " << at;
    }
  }
}

TEST(KeyDecoderTest, ControlBytes) {
  check_table({
      {"\r", {K(key::kEnter)}},
      {"\n", {K(key::kCtrlEnter)}},
      {"\t", {K(key::kTab)}},
      {"\x7f", {K(key::kBackspace)}},
      {"\x08", {K(key::kCtrlBackspace)}},
      {std::string(1, '\0'), {K(key::kCtrlSpace)}},
      {"\x01", {K(key::ctrl('A'))}},
      {"\x11", {K(key::ctrl('Q'))}},
      {"\x13", {K(key::ctrl('S'))}},
      {"\x1a", {K(key::ctrl('Z'))}},
      {"\x1c", {K(key::ctrl('\\'))}},
      {"\x1d", {K(key::ctrl(']'))}},
      {"\x1f", {K(key::ctrl('-'))}},
      {"\x03", {kBreakEvent}},
      {"aZ 9~", {K('a'), K('Z'), K(' '), K('9'), K('~')}},
  });
}

TEST(KeyDecoderTest, BackspaceFollowsTheEraseCharacter) {
  KeyDecoderOptions options;
  options.erase = 0x08;
  check_table({{"\x08", {K(key::kBackspace)}}, {"\x7f", {K(key::kBackspace)}}}, options);
}

TEST(KeyDecoderTest, EscAndAlt) {
  check_table({
      {"\x1b", {K(key::kEsc)}},
      {"\x1b\x1b", {K(key::kEsc), K(key::kEsc)}},
      {"\x1b"
       "a",
       {K(key::alt('A'))}},
      {"\x1bZ", {K(key::alt('Z'))}},
      {"\x1b"
       "5",
       {K(key::alt('5'))}},
      {"\x1b"
       "0",
       {K(key::alt('0'))}},
      {"\x1b-", {K(key::alt('-'))}},
      {"\x1b=", {K(key::alt('='))}},
      {"\x1b\t", {K(key::kShiftTab)}},
      {"\x1bO", {K(key::alt('O'))}},
      // Alt with keys the PC gives no code: never delivered.
      {"\x1b\r", {}},
      {"\x1b\x7f", {}},
      {"\x1b;", {}},
      {"\x1b[", {}},
      {"\x1b\xc3\xa9", {}},
      {"\x1b "
       "x",
       {K(' '), K('x')}},
  });
}

TEST(KeyDecoderTest, CtrlCaretPrefixGivesTheNextKeyWithCtrl) {
  check_table({
      {"\x1e\r", {K(key::kCtrlEnter)}},
      {"\x1e\x1b", {K(key::kCtrlEsc)}},
      {"\x1e"
       "a",
       {K(key::ctrl('A'))}},
      {"\x1e"
       "C",
       {K(key::ctrl('C'))}},
      {"\x1e\x7f", {K(key::kCtrlBackspace)}},
      {"\x1e ", {K(key::kCtrlSpace)}},
      {"\x1e\x1b[H", {K(key::kCtrlHome)}},
      {"\x1e\x1b[F", {K(key::kCtrlEnd)}},
      {"\x1e\x1b[D", {K(key::kCtrlLeft)}},
      {"\x1e\x1b[C", {K(key::kCtrlRight)}},
      {"\x1e\x1b[5~", {K(key::kCtrlPgUp)}},
      {"\x1e\x1b[6~", {K(key::kCtrlPgDn)}},
      {"\x1e\x1bOP", {K(key::ctrl_f(1))}},
      {"\x1e\x1b[24~", {K(key::ctrl_f(12))}},
      {"\x1e\\", {K(key::ctrl('\\'))}},
      {"\x1e-", {K(key::ctrl('-'))}},
      {"\x1e*", {K(key::kCtrlPrtSc)}},
      {"\x1e\x1e", {K(key::ctrl('6'))}},
      // Ctrl with the keypad plus and minus has no code: the prefix gives the Shift forms,
      // also from the main keyboard's + and _ (Shift with = and minus).
      {"\x1e\x1bOk", {K(key::kShiftPadPlus)}},
      {"\x1e\x1bOm", {K(key::kShiftPadMinus)}},
      {"\x1e+", {K(key::kShiftPadPlus)}},
      {"\x1e_", {K(key::kShiftPadMinus)}},
      // Keys without a Ctrl form come through unchanged.
      {"\x1e\t", {K(key::kTab)}},
      {"\x1e\xc3\xa9", {K(0x82)}},
      // The prefix holds for one key only, and survives a Ctrl-Break.
      {"\x1e"
       "ab",
       {K(key::ctrl('A')), K('b')}},
      {"\x1e\x03x", {kBreakEvent, K(key::ctrl('X'))}},
  });
}

TEST(KeyDecoderTest, CsiCursorAndEditingKeys) {
  check_table({
      {"\x1b[A", {K(key::kUp)}},
      {"\x1b[B", {K(key::kDown)}},
      {"\x1b[C", {K(key::kRight)}},
      {"\x1b[D", {K(key::kLeft)}},
      {"\x1b[H", {K(key::kHome)}},
      {"\x1b[F", {K(key::kEnd)}},
      {"\x1b[1;5H", {K(key::kCtrlHome)}},
      {"\x1b[1;5F", {K(key::kCtrlEnd)}},
      {"\x1b[1;5D", {K(key::kCtrlLeft)}},
      {"\x1b[1;5C", {K(key::kCtrlRight)}},
      {"\x1b[1;2C", {K(key::kRight)}},
      {"\x1b[1;6D", {K(key::kCtrlLeft)}},
      {"\x1b[1;3C", {}},  // Alt with a grey key: no PC code
      {"\x1b[1;5A", {}},  // Ctrl-Up: no PC code
      {"\x1b[1~", {K(key::kHome)}},
      {"\x1b[7~", {K(key::kHome)}},
      {"\x1b[4~", {K(key::kEnd)}},
      {"\x1b[8~", {K(key::kEnd)}},
      {"\x1b[2~", {K(key::kIns)}},
      {"\x1b[3~", {K(key::kDel)}},
      {"\x1b[5~", {K(key::kPgUp)}},
      {"\x1b[6~", {K(key::kPgDn)}},
      {"\x1b[5;5~", {K(key::kCtrlPgUp)}},
      {"\x1b[6;5~", {K(key::kCtrlPgDn)}},
      {"\x1b[2;2~", {K(key::kIns)}},
      {"\x1b[3;5~", {}},
      {"\x1b[7^", {K(key::kCtrlHome)}},
      {"\x1b[8^", {K(key::kCtrlEnd)}},
      {"\x1b[5^", {K(key::kCtrlPgUp)}},
      {"\x1b[Z", {K(key::kShiftTab)}},
      {"\x1b[E", {}},  // keypad 5 without Num Lock
      {"\x1b[A\x1b[B\r", {K(key::kUp), K(key::kDown), K(key::kEnter)}},
  });
}

TEST(KeyDecoderTest, FunctionKeys) {
  std::vector<Case> table = {
      {"\x1bOP", {K(key::f(1))}},           {"\x1bOQ", {K(key::f(2))}},
      {"\x1bOR", {K(key::f(3))}},           {"\x1bOS", {K(key::f(4))}},
      {"\x1b[11~", {K(key::f(1))}},         {"\x1b[14~", {K(key::f(4))}},
      {"\x1b[15~", {K(key::f(5))}},         {"\x1b[17~", {K(key::f(6))}},
      {"\x1b[18~", {K(key::f(7))}},         {"\x1b[19~", {K(key::f(8))}},
      {"\x1b[20~", {K(key::f(9))}},         {"\x1b[21~", {K(key::f(10))}},
      {"\x1b[23~", {K(key::f(11))}},        {"\x1b[24~", {K(key::f(12))}},
      {"\x1b[[A", {K(key::f(1))}},          {"\x1b[[E", {K(key::f(5))}},
      {"\x1b[1;2P", {K(key::shift_f(1))}},  {"\x1b[1;5Q", {K(key::ctrl_f(2))}},
      {"\x1b[1;3R", {K(key::alt_f(3))}},    {"\x1b[1;7S", {K(key::alt_f(4))}},
      {"\x1b[15;2~", {K(key::shift_f(5))}}, {"\x1b[24;5~", {K(key::ctrl_f(12))}},
      {"\x1b[24;3~", {K(key::alt_f(12))}},  {"\x1b[13;6~", {K(key::ctrl_f(3))}},
      {"\x1bO2P", {K(key::shift_f(1))}},    {"\x1b[11^", {K(key::ctrl_f(1))}},
  };
  check_table(table);
}

TEST(KeyDecoderTest, Ss3Keys) {
  check_table({
      {"\x1bOA", {K(key::kUp)}},
      {"\x1bOB", {K(key::kDown)}},
      {"\x1bOH", {K(key::kHome)}},
      {"\x1bOF", {K(key::kEnd)}},
      {"\x1bOD", {K(key::kCtrlLeft)}},
      {"\x1bOC", {K(key::kCtrlRight)}},
      {"\x1bOj", {K(key::kPadStar)}},
      {"\x1bOk", {K(key::kPadPlus)}},
      {"\x1bOm", {K(key::kPadMinus)}},
      {"\x1bOM", {K(key::kEnter)}},
      {"\x1bOo", {K('/')}},
      {"\x1bOn", {K('.')}},
      {"\x1bOp", {K('0')}},
      {"\x1bOy", {K('9')}},
      {"\x1bOE", {}},
      {"\x1bOc", {K(key::kCtrlRight)}},
      {"\x1bOd", {K(key::kCtrlLeft)}},
  });
}

TEST(KeyDecoderTest, KittyKeys) {
  check_table({
      {"\x1b[27u", {K(key::kEsc)}},
      {"\x1b[27;5u", {K(key::kCtrlEsc)}},
      {"\x1b[27;2u", {K(key::kShiftEsc)}},
      {"\x1b[27;3u", {}},  // Alt-Esc is never delivered
      {"\x1b[13;5u", {K(key::kCtrlEnter)}},
      {"\x1b[13;2u", {K(key::kShiftEnter)}},
      {"\x1b[9;2u", {K(key::kShiftTab)}},
      {"\x1b[9;5u", {}},
      {"\x1b[127;5u", {K(key::kCtrlBackspace)}},
      {"\x1b[127;2u", {K(key::kShiftBackspace)}},
      {"\x1b[32;5u", {K(key::kCtrlSpace)}},
      {"\x1b[32;2u", {K(key::kShiftSpace)}},
      {"\x1b[97;5u", {K(key::ctrl('A'))}},
      {"\x1b[97;6u", {K(key::ctrl('A'))}},
      {"\x1b[97;3u", {K(key::alt('A'))}},
      {"\x1b[97;2u", {K('A')}},
      {"\x1b[92;5u", {K(key::ctrl('\\'))}},
      {"\x1b[49;3u", {K(key::alt('1'))}},
      {"\x1b[50;5u", {K(key::ctrl('2'))}},
      {"\x1b[45;5u", {K(key::ctrl('-'))}},
      {"\x1b[61;3u", {K(key::alt('='))}},
      {"\x1b[59;3u", {}},
      {"\x1b[99;5u", {kBreakEvent}},
      {"\x1b[57362;5u", {kBreakEvent}},
      {"\x1b[57362u", {}},
      {"\x1b[57411u", {K(key::kPadStar)}},
      {"\x1b[57413u", {K(key::kPadPlus)}},
      {"\x1b[57412u", {K(key::kPadMinus)}},
      {"\x1b[57412;2u", {K(key::kShiftPadMinus)}},
      {"\x1b[57413;2u", {K(key::kShiftPadPlus)}},
      {"\x1b[57414u", {K(key::kEnter)}},
      {"\x1b[57414;5u", {K(key::kCtrlEnter)}},
      {"\x1b[57399u", {K('0')}},
      {"\x1b[57441u", {}},   // a modifier key on its own
      {"\x1b[57376u", {}},   // F13
      {"\x1b[97;5:3u", {}},  // a release
      {"\x1b[97;5:1u", {K(key::ctrl('A'))}},
      {"\x1b[97:65;5u", {K(key::ctrl('A'))}},
      {"\x1b[97;69u", {K(key::ctrl('A'))}},  // Caps Lock reported along: ignored
      {"\x1b[233u", {K(0x82)}},
  });
}

TEST(KeyDecoderTest, ModifyOtherKeys) {
  check_table({
      {"\x1b[27;5;13~", {K(key::kCtrlEnter)}},
      {"\x1b[27;2;13~", {K(key::kShiftEnter)}},
      {"\x1b[27;5;27~", {K(key::kCtrlEsc)}},
      {"\x1b[27;2;32~", {K(key::kShiftSpace)}},
      {"\x1b[27;5;9~", {}},
      {"\x1b[27;5;97~", {K(key::ctrl('A'))}},
      {"\x1b[27;3;97~", {K(key::alt('A'))}},
      {"\x1b[27;5;127~", {K(key::kCtrlBackspace)}},
  });
}

TEST(KeyDecoderTest, RepliesGiveNoKey) {
  check_table({
      {"\x1b[?1u", {{KeyEvent::kKittyFlags, 1}}},
      {"\x1b[?0u", {{KeyEvent::kKittyFlags, 0}}},
      {"\x1b[?62;22c", {{KeyEvent::kDeviceAttrs, 62}}},
      {"\x1b[?1u\x1b[?64;1;2;6;9;15;18;21;22c",
       {{KeyEvent::kKittyFlags, 1}, {KeyEvent::kDeviceAttrs, 64}}},
      {"\x1b[?2026;2$y", {{KeyEvent::kModeReport, 2026, 2}}},
      {"\x1b[?1049;0$y", {{KeyEvent::kModeReport, 1049, 0}}},
      {"\x1b[>41;354;0c", {{KeyEvent::kTerminalId, 41, 354}}},
      {"\x1b[>84;0;0c", {{KeyEvent::kTerminalId, 84, 0}}},
      {"\x1b[>4;2m", {{KeyEvent::kModifyOtherKeys, 2}}},
      {"\x1b[>4m", {{KeyEvent::kModifyOtherKeys, 0}}},
      {"\x1b[12;40R", {}},  // a cursor position report is not F3
      {"\x1b[?62c"
       "a",
       {{KeyEvent::kDeviceAttrs, 62}, K('a')}},
      // Status strings: the cursor style answer, by ST or BEL; others dropped whole.
      {"\x1bP1$r2 q\x1b\\", {{KeyEvent::kCursorStyle, 2}}},
      {"\x1bP1$r0 q\x07", {{KeyEvent::kCursorStyle, 0}}},
      {"\x1bP0$r\x1b\\", {}},
      {"\x1bP>|xterm(390)\x1b\\x", {K('x')}},
      {"\x1bP1$r2 q\x1b\\\x1b[?62c", {{KeyEvent::kCursorStyle, 2}, {KeyEvent::kDeviceAttrs, 62}}},
      // Alt-P is not a status string.
      {"\x1bP", {K(key::alt('P'))}},
      {"\x1bPx", {K(key::alt('P')), K('x')}},
  });
}

TEST(KeyDecoderTest, GarbageIsDroppedWhole) {
  check_table({
      {"\x1b[99999999999999999999z", {}},
      {"\x1b[1;2;3;4;5X", {}},
      {"\x1b[" + std::string(100, '1') + "A" + "b", {K('b')}},
      {"\x1b[" + std::string(200, ';') + "~\r", {K(key::kEnter)}},
      {"\x1b[1\x1b[A", {K(key::kUp)}},
      {"\x1b[12\x03", {kBreakEvent}},
      {"\x1b[5y", {}},
      {"\x1b[200~", {}},
      {"\x1b[2$", {}},
      {"\x1bO12345678901P", {}},
      {"\x1bO12345678901Px", {K('x')}},
      // A status string far too long: dropped up to its terminator.
      {"\x1bP1" + std::string(600, 'z') + "\x1b\\y", {K('y')}},
      {"\x1bP1$r2 q\r", {K(key::kEnter)}},
  });
}

TEST(KeyDecoderTest, Utf8TextBecomesCp437) {
  check_table({
      {"\xc3\xa9", {K(0x82)}},  // e acute
      {"\xc3\x87\xc3\xbc", {K(0x80), K(0x81)}},
      {"\xe2\x96\x91", {K(0xB0)}},        // light shade
      {"\xc3\x9f", {K(0xE1)}},            // sharp s
      {"\xce\xb2", {K(0xE1)}},            // beta, the same glyph
      {"\xc2\xa0", {K(0xFF)}},            // no-break space
      {"\xe2\x98\xba", {K(0x01)}},        // smiling face
      {"\xe2\x82\xac", {kRefusedEvent}},  // euro sign: not in the set
      {"\xc3\x98", {kRefusedEvent}},      // O with stroke: not phi
      {"\xc3\xb8", {kRefusedEvent}},
      {"\xf0\x9f\x98\x80", {kRefusedEvent}},
      {"\xa9", {kRefusedEvent}},  // a stray continuation byte
      {"\xc3", {kRefusedEvent}},  // cut short
      {"\xc3(", {kRefusedEvent, K('(')}},
      {"\xed\xa0\x80", {kRefusedEvent}},  // a surrogate
      {"\xe0\x80\xaf", {kRefusedEvent}},  // overlong
      {"\xff", {kRefusedEvent}},
  });
}

// What each terminal sends for the keys of the README's key table, in the modes the roster
// asks for (application keypad, Alt as an Esc prefix; xterm: modifyOtherKeys 2 with
// formatOtherKeys 1; kitty: every key as a sequence with its text). The fallbacks (Ctrl-J,
// the Ctrl-^ prefix, and the prefix with + and _ for Shift with the keypad plus and minus)
// must work in the form each terminal sends them.
TEST(KeyDecoderTest, XtermWithModifyOtherKeysLevel2) {
  check_table({
      {"\r", {K(key::kEnter)}},
      {"\x1b[13;5u", {K(key::kCtrlEnter)}},
      {"\x1b[13;2u", {K(key::kShiftEnter)}},
      {"\x1b", {K(key::kEsc)}},
      {"\x1b[27;5u", {K(key::kCtrlEsc)}},
      {"\x1b[27;2u", {K(key::kShiftEsc)}},
      {"\t", {K(key::kTab)}},
      {"\x1b[Z", {K(key::kShiftTab)}},
      {"\x7f", {K(key::kBackspace)}},
      {"\x08", {K(key::kCtrlBackspace)}},
      {"\x1b[127;2u", {K(key::kShiftBackspace)}},
      {"\x1b[32;5u", {K(key::kCtrlSpace)}},
      {"\x1b[32;2u", {K(key::kShiftSpace)}},
      {"\x1b[106;5u", {K(key::kCtrlEnter)}},   // Ctrl-J
      {"\x1b[54;5u\r", {K(key::kCtrlEnter)}},  // Ctrl-6, then Enter
      {"\x1b[94;6u\x1b", {K(key::kCtrlEsc)}},  // Ctrl-^ (Ctrl-Shift-6), then Esc
      {"\x1b[54;5u+", {K(key::kShiftPadPlus)}},
      {"\x1b[54;5u_", {K(key::kShiftPadMinus)}},
      {"\x1b[97;5u", {K(key::ctrl('A'))}},
      {"\x1b[92;5u", {K(key::ctrl('\\'))}},
      {"\x1b[99;5u", {kBreakEvent}},
      {"\x1b"
       "a",
       {K(key::alt('A'))}},
      {"\x1b[97;3u", {K(key::alt('A'))}},
      {"\x1b[61;3u", {K(key::alt('='))}},
      {"A", {K('A')}},
      {"!", {K('!')}},
      {"\x1bOP", {K(key::f(1))}},
      {"\x1b[1;2P", {K(key::shift_f(1))}},
      {"\x1b[1;5P", {K(key::ctrl_f(1))}},
      {"\x1b[1;3P", {K(key::alt_f(1))}},
      {"\x1b[24;5~", {K(key::ctrl_f(12))}},
      {"\x1b[H", {K(key::kHome)}},
      {"\x1b[1;5H", {K(key::kCtrlHome)}},
      {"\x1b[1;5F", {K(key::kCtrlEnd)}},
      {"\x1b[1;5D", {K(key::kCtrlLeft)}},
      {"\x1b[5;5~", {K(key::kCtrlPgUp)}},
      {"\x1b[2~", {K(key::kIns)}},
      {"\x1b[3~", {K(key::kDel)}},
      {"\x1bOj", {K(key::kPadStar)}},
      {"\x1bOk", {K(key::kPadPlus)}},
      {"\x1bOm", {K(key::kPadMinus)}},
      {"\x1bOM", {K(key::kEnter)}},
      // The same keys in formatOtherKeys 0, where that is in force.
      {"\x1b[27;5;13~", {K(key::kCtrlEnter)}},
      {"\x1b[27;5;27~", {K(key::kCtrlEsc)}},
      {"\x1b[27;2;27~", {K(key::kShiftEsc)}},
      {"\x1b[27;5;106~", {K(key::kCtrlEnter)}},
      {"\x1b[27;5;54~\x1b", {K(key::kCtrlEsc)}},
      {"\x1b[27;6;94~\r", {K(key::kCtrlEnter)}},
  });
}

// VTE terminals (xfce4-terminal, GNOME Terminal) and GNU screen report no modifiers for
// Enter, Esc and Space: the fallbacks are the way. Under screen, Alt with a letter comes as
// the letter with its top bit set, that is an accented letter (the README says how to set
// the terminal up instead).
TEST(KeyDecoderTest, VteAndGnuScreen) {
  check_table({
      {"\r", {K(key::kEnter)}},
      {"\n", {K(key::kCtrlEnter)}},  // Ctrl-J
      {"\x1e\r", {K(key::kCtrlEnter)}},
      {"\x1e\x1b", {K(key::kCtrlEsc)}},
      {"\x1e+", {K(key::kShiftPadPlus)}},
      {"\x1e\x1bOk", {K(key::kShiftPadPlus)}},
      {"\x1e\x1bOm", {K(key::kShiftPadMinus)}},
      {"\x1e\x7f", {K(key::kCtrlBackspace)}},
      {"\x1e*", {K(key::kCtrlPrtSc)}},
      {"\x1e\x1e", {K(key::ctrl('6'))}},
      {"\x1eJ", {K(key::ctrl('J'))}},
      {"\x08", {K(key::kCtrlBackspace)}},
      {std::string(1, '\0'), {K(key::kCtrlSpace)}},
      {"\x1b[Z", {K(key::kShiftTab)}},
      {"\x1bOP", {K(key::f(1))}},
      {"\x1b[1;2P", {K(key::shift_f(1))}},
      {"\x1b[1;5P", {K(key::ctrl_f(1))}},
      {"\x1b[1~", {K(key::kHome)}},  // screen's Home and End
      {"\x1b[4~", {K(key::kEnd)}},
      {"\x1b[1;5H", {K(key::kCtrlHome)}},
      {"\x1b[5;5~", {K(key::kCtrlPgUp)}},
      {"\x1bOj", {K(key::kPadStar)}},
      {"\x1b"
       "a",
       {K(key::alt('A'))}},
      {"\xc3\xa1", {K(0xA0)}},  // Alt-a through screen without an Esc prefix: a-acute
      {"\x1c", {K(key::ctrl('\\'))}},
      {"\x03", {kBreakEvent}},
  });
}

// kitty with flags 1, 4, 8 and 16: every key a sequence, text keys with their text.
TEST(KeyDecoderTest, KittyReportingEveryKey) {
  check_table({
      {"\x1b[13u", {K(key::kEnter)}},
      {"\x1b[13;5u", {K(key::kCtrlEnter)}},
      {"\x1b[27u", {K(key::kEsc)}},
      {"\x1b[27;5u", {K(key::kCtrlEsc)}},
      {"\x1b[9u", {K(key::kTab)}},
      {"\x1b[9;2u", {K(key::kShiftTab)}},
      {"\x1b[127u", {K(key::kBackspace)}},
      {"\x1b[127;5u", {K(key::kCtrlBackspace)}},
      {"\x1b[32;;32u", {K(' ')}},
      {"\x1b[32;2;32u", {K(key::kShiftSpace)}},
      {"\x1b[97;;97u", {K('a')}},
      {"\x1b[97:65;2;65u", {K('A')}},
      {"\x1b[49:33;2;33u", {K('!')}},  // Shift-1: the text, not the key
      {"\x1b[49:33;2u", {K('!')}},     // without the text: the shifted key
      {"\x1b[233;;233u", {K(0x82)}},
      {"\x1b[8364;;8364u", {kRefusedEvent}},  // the euro sign: not in the character set
      {"\x1b[104;;104:105u", {K('h'), K('i')}},
      {"\x1b[106;5u", {K(key::kCtrlEnter)}},          // Ctrl-J
      {"\x1b[54;5u\x1b[13u", {K(key::kCtrlEnter)}},   // Ctrl-6, then Enter
      {"\x1b[54:94;6u\x1b[27u", {K(key::kCtrlEsc)}},  // Ctrl-^, then Esc
      {"\x1b[54;5u\x1b[106;;106u", {K(key::ctrl('J'))}},
      {"\x1b[97;5u", {K(key::ctrl('A'))}},
      {"\x1b[97;3u", {K(key::alt('A'))}},
      {"\x1b[99;5u", {kBreakEvent}},
      {"\x1b[57411;;42u", {K(key::kPadStar)}},
      {"\x1b[57413;;43u", {K(key::kPadPlus)}},
      {"\x1b[57412;;45u", {K(key::kPadMinus)}},
      {"\x1b[57413;2;43u", {K(key::kShiftPadPlus)}},
      {"\x1b[57412;2;45u", {K(key::kShiftPadMinus)}},
      {"\x1b[57414u", {K(key::kEnter)}},
      {"\x1b[57404;129;53u", {K('5')}},  // keypad 5 with Num Lock
      {"\x1b[57441;2u", {}},             // Shift on its own
      {"\x1b[57442;5u", {}},             // Ctrl on its own
      {"\x1b[P", {K(key::f(1))}},
      {"\x1b[1;2P", {K(key::shift_f(1))}},
      {"\x1b[15~", {K(key::f(5))}},
      {"\x1b[H", {K(key::kHome)}},
      {"\x1b[1;5H", {K(key::kCtrlHome)}},
      {"\x1b[2~", {K(key::kIns)}},
  });
}

// kitty reports Shift, Ctrl and the lock keys pressed on their own (with flag 8): such an
// event is part of the next keystroke and leaves a pending Ctrl-^ prefix for that keystroke,
// in the kitty form and in xterm's modifyOtherKeys form of Ctrl-6 alike.
TEST(KeyDecoderTest, ModifierKeysOnTheirOwnLeaveTheCtrlPrefixPending) {
  const std::string ctrl_down = "\x1b[57442;5u", shift_down = "\x1b[57441;2u";
  const std::string ctrl_6 = "\x1b[54;5u", ctrl_shift_6 = "\x1b[54:94;6u";
  check_table({
      // Ctrl-6, then * typed with Shift: Ctrl-PrtSc.
      {ctrl_down + ctrl_6 + shift_down + "\x1b[56:42;2;42u", {K(key::kCtrlPrtSc)}},
      {ctrl_down + ctrl_6 + "\x1b[57447;2u\x1b[56:42;2;42u", {K(key::kCtrlPrtSc)}},  // right
      // Ctrl-6, then + and _ typed with Shift: Shift with the keypad plus and minus.
      {ctrl_6 + shift_down + "\x1b[61:43;2;43u", {K(key::kShiftPadPlus)}},
      {ctrl_6 + shift_down + "\x1b[45:95;2;95u", {K(key::kShiftPadMinus)}},
      // Ctrl-6 twice, Ctrl pressed again between: Ctrl-^.
      {ctrl_down + ctrl_6 + ctrl_down + ctrl_6, {K(key::ctrl('6'))}},
      {ctrl_down + ctrl_6 + "\x1b[57448;5u" + ctrl_6, {K(key::ctrl('6'))}},
      // Ctrl-Shift-6 is the prefix too: then Enter, Esc.
      {ctrl_down + "\x1b[57441;6u" + ctrl_shift_6 + "\x1b[13u", {K(key::kCtrlEnter)}},
      {ctrl_down + "\x1b[57441;6u" + ctrl_shift_6 + "\x1b[27u", {K(key::kCtrlEsc)}},
      // Releases, Alt, AltGr (ISO Level 3), the lock keys: still pending.
      {ctrl_6 + "\x1b[57442;1:3u\x1b[57443;3u\x1b[57453u\x1b[57358;65u\x1b[57360u\x1b[13u",
       {K(key::kCtrlEnter)}},
      // modifyOtherKeys' Ctrl-6, Shift pressed before the key.
      {"\x1b[27;5;54~" + shift_down + "\x1b[56:42;2;42u", {K(key::kCtrlPrtSc)}},
      // The byte of Ctrl-^, as kitty sends without flag 8.
      {"\x1e" + shift_down + "*", {K(key::kCtrlPrtSc)}},
      // A real key that has no code still uses the prefix up: F13, then Enter is Enter.
      {ctrl_6 + "\x1b[57376u\x1b[13u", {K(key::kEnter)}},
  });
}

// tmux passes plain bytes unless `extended-keys on`; then modified keys come as CSI u.
TEST(KeyDecoderTest, TmuxWithAndWithoutExtendedKeys) {
  check_table({
      {"\r", {K(key::kEnter)}},
      {"\n", {K(key::kCtrlEnter)}},
      {"\x1e\x1b", {K(key::kCtrlEsc)}},
      {"\x1b[Z", {K(key::kShiftTab)}},
      {"\x1bOP", {K(key::f(1))}},
      {"\x1b[1;2P", {K(key::shift_f(1))}},
      {"\x1b[1;5H", {K(key::kCtrlHome)}},
      {"\x1bOk", {K(key::kPadPlus)}},
      {"\x1b"
       "a",
       {K(key::alt('A'))}},
      // extended-keys on
      {"\x1b[13;5u", {K(key::kCtrlEnter)}},
      {"\x1b[27;5u", {K(key::kCtrlEsc)}},
      {"\x1b[127;5u", {K(key::kCtrlBackspace)}},
      {"\x1b[9;5u", {}},
      {"\x1b[106;5u", {K(key::kCtrlEnter)}},
      {"\x1b[54;5u\r", {K(key::kCtrlEnter)}},
  });
}

// Random byte strings rich in sequence bytes: however they are cut into reads, they decode to
// the same events, and nothing is left waiting once the wait has run out.
TEST(KeyDecoderTest, RandomInputDecodesTheSameHoweverItIsSplit) {
  std::mt19937 rng(2024);
  const std::string alphabet =
      "\x1b\x1b\x1b[[[O;;;0123456789~uABCDHPZ?<>$ :\r\n\x03\x1e\x7f"
      "\xc3\xa9\xe2\x96\x91\xff\x80"
      "az";
  for (int round = 0; round < 3000; ++round) {
    std::string bytes;
    const int len = std::uniform_int_distribution<int>(1, round % 10 == 0 ? 150 : 24)(rng);
    for (int i = 0; i < len; ++i) {
      bytes.push_back(
          alphabet[std::uniform_int_distribution<std::size_t>(0, alphabet.size() - 1)(rng)]);
    }
    SCOPED_TRACE(printable(bytes));
    const Events whole = decode_chunks({bytes});
    std::vector<std::string> single;
    for (char ch : bytes) single.emplace_back(1, ch);
    ASSERT_EQ(decode_chunks(single), whole);
    const std::size_t at = std::uniform_int_distribution<std::size_t>(0, bytes.size())(rng);
    ASSERT_EQ(decode_chunks({bytes.substr(0, at), bytes.substr(at)}), whole);
  }
}

TEST(KeyDecoderTest, LoneEscWaitsForTheRestOfASequence) {
  long long now = 0;
  KeyDecoder decoder({}, [&now] { return now; });
  decoder.feed("\x1b");
  EXPECT_TRUE(decoder.waiting());
  EXPECT_EQ(decoder.wait_ms(), 25);
  now = 10;
  decoder.expire();
  EXPECT_FALSE(decoder.has_event());
  EXPECT_EQ(decoder.wait_ms(), 15);
  // The rest arrives within the wait: one key, no Esc.
  decoder.feed("[A");
  ASSERT_TRUE(decoder.has_event());
  EXPECT_EQ(decoder.take(), K(key::kUp));
  EXPECT_FALSE(decoder.has_event());
  EXPECT_EQ(decoder.wait_ms(), -1);
}

TEST(KeyDecoderTest, EscAfterTheWaitIsEscAndLaterBytesAreKeys) {
  long long now = 0;
  KeyDecoder decoder({}, [&now] { return now; });
  decoder.feed("\x1b");
  now = 24;
  decoder.expire();
  EXPECT_FALSE(decoder.has_event());
  now = 25;
  decoder.expire();
  ASSERT_TRUE(decoder.has_event());
  EXPECT_EQ(decoder.take(), K(key::kEsc));
  decoder.feed("[A");
  EXPECT_EQ(decoder.take(), K('['));
  EXPECT_EQ(decoder.take(), K('A'));
}

TEST(KeyDecoderTest, TheWaitCountsFromTheLastByte) {
  long long now = 0;
  KeyDecoder decoder({}, [&now] { return now; });
  decoder.feed("\x1b[");
  now = 20;
  decoder.feed("1;");
  now = 40;
  decoder.expire();
  EXPECT_FALSE(decoder.has_event());
  EXPECT_EQ(decoder.wait_ms(), 5);
  decoder.feed("5H");
  EXPECT_EQ(decoder.take(), K(key::kCtrlHome));
  // An incomplete sequence is dropped whole when the wait runs out.
  decoder.feed("\x1b[1;5");
  now = 100;
  decoder.expire();
  EXPECT_FALSE(decoder.has_event());
  EXPECT_FALSE(decoder.waiting());
}

TEST(KeyDecoderTest, ClearKeysKeepsReplies) {
  KeyDecoder decoder;
  decoder.feed("ab\x1b[?1uc");
  decoder.clear_keys();
  ASSERT_TRUE(decoder.has_event());
  EXPECT_EQ(decoder.take(), (KeyEvent{KeyEvent::kKittyFlags, 1}));
  EXPECT_FALSE(decoder.has_event());
}

// The Linux console reports modifiers only through its shift state.
struct ConsoleCase {
  int shift_state;
  std::string bytes;
  Events expected;
};

TEST(KeyDecoderTest, LinuxConsoleShiftState) {
  const std::vector<ConsoleCase> table = {
      {kConsoleShift, "\r", {K(key::kShiftEnter)}},
      {kConsoleCtrl, "\r", {K(key::kCtrlEnter)}},
      {kConsoleShift, "\x1b", {K(key::kShiftEsc)}},
      {kConsoleCtrl, "\x1b", {K(key::kCtrlEsc)}},
      {kConsoleShift, "\x7f", {K(key::kShiftBackspace)}},
      {kConsoleCtrl, "\x7f", {K(key::kCtrlBackspace)}},
      {kConsoleShift, " ", {K(key::kShiftSpace)}},
      {kConsoleCtrl, " ", {K(key::kCtrlSpace)}},
      {kConsoleShift, "\x1bOS", {K(key::kShiftPadMinus)}},
      {kConsoleShift, "\x1bOl", {K(key::kShiftPadPlus)}},
      {kConsoleCtrl, "\x1bOS", {}},
      {kConsoleShift, "\x1bOM", {K(key::kShiftEnter)}},
      {0, "\x1bOR", {K(key::kPadStar)}},
      {0, "\x1bOQ", {K('/')}},
      {0, "\r", {K(key::kEnter)}},
      {kConsoleAlt, "\r", {K(key::kEnter)}},
      {kConsoleShift | kConsoleCtrl, "\x1b", {K(key::kEsc)}},
      {0x10 | kConsoleShift, " ", {K(key::kShiftSpace)}},  // left Shift bit along
      {kConsoleShift, "a", {K('a')}},
      {kConsoleShift, "\x1b\t", {K(key::kShiftTab)}},
      {kConsoleShift, "\x1b[[B", {K(key::f(2))}},
  };
  for (const ConsoleCase& c : table) {
    KeyDecoderOptions options;
    options.linux_console = true;
    options.shift_state = [s = c.shift_state] { return s; };
    SCOPED_TRACE("shift state " + std::to_string(c.shift_state));
    check_table({{c.bytes, c.expected}}, options);
  }
}

TEST(KeyDecoderTest, LinuxConsoleShiftStateIgnoredForKeysTypedAhead) {
  KeyDecoderOptions options;
  options.linux_console = true;
  options.shift_state = [] { return kConsoleShift; };
  // Only the last key of a read owns the live shift state.
  EXPECT_EQ(decode_chunks({"\r\r"}, options), (Events{K(key::kEnter), K(key::kShiftEnter)}));
  EXPECT_EQ(decode_chunks({"\x1b\x1b"}, options), (Events{K(key::kEsc), K(key::kShiftEsc)}));
}

// The Linux console reports modifiers only in its shift state: the editing, cursor and
// function keys take it too; Shift-F1 and Shift-F2 arrive as F11 and F12.
TEST(KeyDecoderTest, LinuxConsoleKeysWithTheShiftState) {
  const std::vector<ConsoleCase> table = {
      {0, "\x1b[[A", {K(key::f(1))}},
      {kConsoleShift, "\x1b[23~", {K(key::shift_f(1))}},
      {kConsoleShift, "\x1b[24~", {K(key::shift_f(2))}},
      {0, "\x1b[23~", {K(key::f(11))}},
      {kConsoleShift, "\x1b[25~", {K(key::shift_f(3))}},
      {kConsoleShift, "\x1b[34~", {K(key::shift_f(10))}},
      {kConsoleCtrl, "\x1b[[A", {K(key::ctrl_f(1))}},
      {kConsoleCtrl, "\x1b[1~", {K(key::kCtrlHome)}},
      {kConsoleCtrl, "\x1b[4~", {K(key::kCtrlEnd)}},
      {kConsoleCtrl, "\x1b[5~", {K(key::kCtrlPgUp)}},
      {kConsoleCtrl, "\x1b[D", {K(key::kCtrlLeft)}},
      {kConsoleCtrl, "\x1b[C", {K(key::kCtrlRight)}},
      {kConsoleShift, "\x1b[1~", {K(key::kHome)}},
      {0, "\x1b[2~", {K(key::kIns)}},
      {kConsoleCtrl, "\r", {K(key::kCtrlEnter)}},
      {kConsoleCtrl, "\x1b", {K(key::kCtrlEsc)}},
      {0, "\n", {K(key::kCtrlEnter)}},
      {0, "\x1e\x1b", {K(key::kCtrlEsc)}},
  };
  for (const ConsoleCase& c : table) {
    KeyDecoderOptions options;
    options.linux_console = true;
    options.shift_state = [s = c.shift_state] { return s; };
    SCOPED_TRACE("shift state " + std::to_string(c.shift_state));
    check_table({{c.bytes, c.expected}}, options);
  }
}

TEST(KeyDecoderTest, ShiftStateIsNotAskedOutsideTheConsole) {
  KeyDecoderOptions options;
  options.shift_state = [] { return kConsoleShift; };
  EXPECT_EQ(decode_chunks({"\r"}, options), (Events{K(key::kEnter)}));
}

}  // namespace
}  // namespace guild::host
