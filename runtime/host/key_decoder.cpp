#include "runtime/host/key_decoder.h"

#include <algorithm>
#include <cctype>
#include <vector>

#include "runtime/host/cp437.h"
#include "runtime/host/keys.h"

namespace guild::host {

using namespace key;

namespace {

// Named keys share one number space with code points: they lie above Unicode.
enum Named : int {
  kNamedBase = 0x200000,
  kEscKey,
  kEnterKey,
  kPadEnterKey,
  kBackspaceKey,
  kTabKey,
  kUpKey,
  kDownKey,
  kLeftKey,
  kRightKey,
  kHomeKey,
  kEndKey,
  kPgUpKey,
  kPgDnKey,
  kInsKey,
  kDelKey,
  kPadStarKey,
  kPadMinusKey,
  kPadPlusKey,
  kPadBeginKey,
  kPauseKey,
  kPrintKey,
  kIgnoredKey,   // a key the roster has no code for (media keys, F13 ...)
  kModifierKey,  // Shift, Ctrl, Alt and the lock keys pressed on their own: not a keystroke
  kF1Key,        // kF1Key + n - 1 for Fn
};

constexpr int kShift = 1;
constexpr int kAlt = 2;
constexpr int kCtrl = 4;
constexpr int kBreakCode = -1;  // pc_code result: Ctrl-Break, no key
constexpr std::size_t kMaxSequence = 64;

// A key and its modifiers as the PC keyboard would report them; 0 when the PC has no code
// for the combination (such keystrokes are dropped).
int pc_code(int key, int mods) {
  mods &= kShift | kAlt | kCtrl;
  const bool shift = mods & kShift, is_alt = mods & kAlt, is_ctrl = mods & kCtrl;
  if (key >= kF1Key && key < kF1Key + 12) {
    const int n = key - kF1Key + 1;
    if (is_alt) return alt_f(n);
    if (is_ctrl) return ctrl_f(n);
    if (shift) return shift_f(n);
    return f(n);
  }
  // Keys with a Shift form, a Ctrl form, and nothing with Alt.
  struct Trio {
    int key, plain, shifted, controlled;
  };
  static constexpr Trio kTrios[] = {
      {kEscKey, kEsc, kShiftEsc, kCtrlEsc},
      {kEnterKey, kEnter, kShiftEnter, kCtrlEnter},
      {kPadEnterKey, kEnter, kShiftEnter, kCtrlEnter},
      {kBackspaceKey, kBackspace, kShiftBackspace, kCtrlBackspace},
      {kTabKey, kTab, kShiftTab, 0},
      {kUpKey, kUp, kUp, 0},
      {kDownKey, kDown, kDown, 0},
      {kLeftKey, kLeft, kLeft, kCtrlLeft},
      {kRightKey, kRight, kRight, kCtrlRight},
      {kHomeKey, kHome, kHome, kCtrlHome},
      {kEndKey, kEnd, kEnd, kCtrlEnd},
      {kPgUpKey, kPgUp, kPgUp, kCtrlPgUp},
      {kPgDnKey, kPgDn, kPgDn, kCtrlPgDn},
      {kInsKey, kIns, kIns, 0},
      {kDelKey, kDel, kDel, 0},
      {kPadStarKey, kPadStar, kPadStar, kCtrlPrtSc},
      {kPadMinusKey, kPadMinus, kShiftPadMinus, 0},
      {kPadPlusKey, kPadPlus, kShiftPadPlus, 0},
  };
  for (const Trio& t : kTrios) {
    if (t.key != key) continue;
    if (is_alt) return 0;
    if (is_ctrl) return shift && key == kTabKey ? 0 : t.controlled;
    return shift ? t.shifted : t.plain;
  }
  switch (key) {
    case kPauseKey:
      return is_ctrl ? kBreakCode : 0;
    case kPrintKey:
      return is_ctrl ? kCtrlPrtSc : 0;
    case kPadBeginKey:
    case kIgnoredKey:
    case kModifierKey:
      return 0;
    default:
      break;
  }
  if (key >= kNamedBase) return 0;
  // Code points.
  if (key == 13) return pc_code(kEnterKey, mods);
  if (key == 27) return pc_code(kEscKey, mods);
  if (key == 9) return pc_code(kTabKey, mods);
  if (key == 127 || key == 8) return pc_code(kBackspaceKey, mods);
  if (key == ' ') {
    if (is_ctrl && !is_alt) return kCtrlSpace;
    if (shift && !is_alt) return kShiftSpace;
    return ' ';
  }
  if (key > 0x20 && key < 0x7F) {
    const int upper = std::toupper(key);
    if (std::isalpha(key)) {
      if (is_alt) return alt(upper);
      if (is_ctrl) return upper == 'C' ? kBreakCode : ctrl(upper);
      return shift ? upper : key;
    }
    if (is_alt) {
      if (std::isdigit(key)) return alt(key);
      if (key == '-') return alt('-');
      if (key == '=') return alt('=');
      return 0;
    }
    if (is_ctrl) {
      switch (key) {
        case '2':
        case '@':
          return ctrl('2');
        case '6':
        case '^':
          return ctrl('6');
        case '-':
        case '_':
          return ctrl('-');
        case '[':
        case '\\':
        case ']':
          return ctrl(key);
        default:
          return 0;
      }
    }
    return key;
  }
  if (key < 0x20) return 0;
  if (is_alt || is_ctrl) return 0;
  const int byte = unicode_to_cp437(static_cast<char32_t>(key));
  return byte > 0 ? byte : -2;  // -2: refused
}

// The code a key takes after the Ctrl-^ prefix.
int with_ctrl_prefix(int code) {
  switch (code) {
    case kEnter:
      return kCtrlEnter;
    case kEsc:
      return kCtrlEsc;
    case kBackspace:
      return kCtrlBackspace;
    case ' ':
      return kCtrlSpace;
    case kHome:
      return kCtrlHome;
    case kEnd:
      return kCtrlEnd;
    case kLeft:
      return kCtrlLeft;
    case kRight:
      return kCtrlRight;
    case kPgUp:
      return kCtrlPgUp;
    case kPgDn:
      return kCtrlPgDn;
    case kPadStar:
    case '*':
      return kCtrlPrtSc;
    // Ctrl with the keypad plus and minus has no code: the prefix gives their Shift forms,
    // which xterm and VTE take for themselves. The main keyboard's Shift forms (+ and _) do
    // the same where the keypad sends plain characters.
    case kPadPlus:
    case '+':
      return kShiftPadPlus;
    case kPadMinus:
    case '_':
      return kShiftPadMinus;
    case '2':
    case '@':
      return ctrl('2');
    case '6':
    case '^':
      return ctrl('6');
    case '-':
      return ctrl('-');
    case '[':
    case '\\':
    case ']':
      return ctrl(code);
    default:
      break;
  }
  if (code >= f(1) && code <= f(12)) return ctrl_f(code - f(1) + 1);
  if (code < 0x80 && std::isalpha(code)) return ctrl(std::toupper(code));
  return code;
}

// The parameters of a CSI: fields separated by ';', each a list of sub-parameters separated
// by ':' ("97:65;2;65" -> {{97, 65}, {2}, {65}}); an empty sub-parameter is 0.
using Fields = std::vector<std::vector<int>>;
Fields fields_of(const std::string& params) {
  Fields out(1, std::vector<int>(1, 0));
  for (char c : params) {
    if (c == ';') {
      out.emplace_back(1, 0);
    } else if (c == ':') {
      out.back().push_back(0);
    } else if (c >= '0' && c <= '9') {
      int& v = out.back().back();
      v = std::min(v * 10 + (c - '0'), 0x10FFFF);
    }
  }
  return out;
}

// The first sub-parameter of a field, `fallback` when the field is absent.
int field(const Fields& f, std::size_t index, int fallback = 0) {
  return index < f.size() ? f[index][0] : fallback;
}

int tilde_key(int n) {
  switch (n) {
    case 1:
    case 7:
      return kHomeKey;
    case 2:
      return kInsKey;
    case 3:
      return kDelKey;
    case 4:
    case 8:
      return kEndKey;
    case 5:
      return kPgUpKey;
    case 6:
      return kPgDnKey;
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
      return kF1Key + (n - 11);
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
      return kF1Key + 5 + (n - 17);
    case 23:
    case 24:
      return kF1Key + 10 + (n - 23);
    default:
      return 0;
  }
}

// Kitty's private-use numbers for keys without a code point.
int kitty_key(int n) {
  if (n >= 57399 && n <= 57408) return '0' + (n - 57399);
  switch (n) {
    case 57409:
      return '.';
    case 57410:
      return '/';
    case 57411:
      return kPadStarKey;
    case 57412:
      return kPadMinusKey;
    case 57413:
      return kPadPlusKey;
    case 57414:
      return kPadEnterKey;
    case 57415:
      return '=';
    case 57416:
      return ',';
    case 57417:
      return kLeftKey;
    case 57418:
      return kRightKey;
    case 57419:
      return kUpKey;
    case 57420:
      return kDownKey;
    case 57421:
      return kPgUpKey;
    case 57422:
      return kPgDnKey;
    case 57423:
      return kHomeKey;
    case 57424:
      return kEndKey;
    case 57425:
      return kInsKey;
    case 57426:
      return kDelKey;
    case 57427:
      return kPadBeginKey;
    case 57358:  // Caps Lock, Scroll Lock, Num Lock
    case 57359:
    case 57360:
      return kModifierKey;
    case 57361:
      return kPrintKey;
    case 57362:
      return kPauseKey;
    default:
      break;
  }
  if (n >= 57441 && n <= 57454) return kModifierKey;  // left and right Shift ... ISO Level 5
  if (n >= 57344 && n <= 63743) return kIgnoredKey;   // the rest of the private-use area
  return n;
}

// The modifier field of a key sequence (1 + Shift 1, Alt 2, Ctrl 4; Caps and Num Lock above).
int modifiers(const Fields& f, std::size_t index) {
  const int m = field(f, index);
  return m < 1 ? 0 : (m - 1) & 0xFF;
}

}  // namespace

KeyDecoder::KeyDecoder(Options options, Clock clock)
    : options_(std::move(options)), clock_(std::move(clock)) {}

void KeyDecoder::feed(std::string_view bytes) {
  if (bytes.empty()) return;
  buffer_.append(bytes);
  last_byte_ms_ = clock_ ? clock_() : 0;
  while (!buffer_.empty() && step(false)) {
  }
}

void KeyDecoder::expire() {
  if (buffer_.empty() || wait_ms() > 0) return;
  while (!buffer_.empty()) step(true);
}

int KeyDecoder::wait_ms() const {
  if (buffer_.empty()) return -1;
  if (!clock_) return 0;
  const long long left = last_byte_ms_ + options_.escape_wait_ms - clock_();
  return static_cast<int>(std::max(0LL, left));
}

KeyEvent KeyDecoder::take() {
  KeyEvent e = events_.front();
  events_.pop_front();
  return e;
}

void KeyDecoder::clear_keys() {
  std::erase_if(events_, [](const KeyEvent& e) { return e.kind == KeyEvent::kKey; });
}

void KeyDecoder::emit(KeyEvent event) {
  events_.push_back(event);
}

void KeyDecoder::emit_key(int code) {
  if (code == kBreakCode) {
    emit({KeyEvent::kBreak, 0});
    return;
  }
  if (code == -2) {
    ctrl_prefix_ = false;
    emit({KeyEvent::kRefused, 0});
    return;
  }
  if (ctrl_prefix_) {
    ctrl_prefix_ = false;
    code = with_ctrl_prefix(code);
  }
  if (code != 0) emit({KeyEvent::kKey, code});
}

void KeyDecoder::key_with_mods(int key, int mods) {
  // A modifier on its own is part of the next keystroke, so a pending Ctrl-^ waits for that.
  if (key == kModifierKey) return;
  emit_key(pc_code(key, mods));
}

// The Linux console's editing and function keys, which carry no modifiers: the live shift
// state gives them (Shift-F1 and Shift-F2 come as F11 and F12, Shift-F3 to Shift-F10 as
// keys of their own).
void KeyDecoder::console_tilde_key(int n) {
  static constexpr int kShiftedF[] = {25, 26, 28, 29, 31, 32, 33, 34};
  for (int i = 0; i < 8; ++i) {
    if (kShiftedF[i] == n) return key_with_mods(kF1Key + 2 + i, kShift);
  }
  const int key = tilde_key(n);
  if (key == 0) return;
  const int mods = console_shift(at_end_);
  if (mods == kShift && (n == 23 || n == 24)) return key_with_mods(kF1Key + n - 23, kShift);
  key_with_mods(key, mods);
}

// The live modifiers of the Linux console, as Shift alone or Ctrl alone; 0 otherwise or when
// another keystroke is already waiting (the state then belongs to a later key).
int KeyDecoder::console_shift(bool last) const {
  if (!options_.linux_console || !options_.shift_state || !last) return 0;
  const int s = options_.shift_state();
  const int held = s & (kConsoleShift | kConsoleCtrl | kConsoleAlt);
  if (held == kConsoleShift) return kShift;
  if (held == kConsoleCtrl) return kCtrl;
  return 0;
}

bool KeyDecoder::step(bool forced) {
  const auto b = static_cast<std::uint8_t>(buffer_[0]);
  if (skipping_ == Skip::kSequence) {
    if (b >= 0x20 && b <= 0x7E) {
      if (b >= 0x40) skipping_ = Skip::kNone;  // a final byte (40h-7Eh) ends it
      buffer_.erase(0, 1);
      return true;
    }
    skipping_ = Skip::kNone;
  } else if (skipping_ == Skip::kString) {
    // Up to the terminator; the Esc of ESC \ is left to end it as a key nobody has.
    if (b >= 0x20) {
      buffer_.erase(0, 1);
      return true;
    }
    skipping_ = Skip::kNone;
    if (b == 0x07) {
      buffer_.erase(0, 1);
      return true;
    }
  }
  std::size_t used = 0;
  if (b == 0x1B) {
    used = parse_escape(forced);
  } else if (b >= 0x80 && options_.eight_bit) {
    used = 1;
    const char32_t cp = options_.high_bytes[b - 0x80];
    emit_key(cp != 0 ? pc_code(static_cast<int>(cp), 0) : -2);
  } else if (b >= 0x80) {
    used = parse_utf8(forced);
  } else {
    used = 1;
    const bool last = buffer_.size() == 1;
    if (b < 0x20 || b == 0x7F) {
      control(b, last);
    } else if (b == ' ') {
      key_with_mods(' ', console_shift(last));
    } else {
      emit_key(b);
    }
  }
  if (used == 0) return false;
  buffer_.erase(0, used);
  return true;
}

void KeyDecoder::control(std::uint8_t b, bool last) {
  switch (b) {
    case 0x00:
      emit_key(kCtrlSpace);
      return;
    case 0x03:
      emit({KeyEvent::kBreak, 0});
      return;
    case 0x08:
      if (options_.erase == 0x08) {
        key_with_mods(kBackspaceKey, console_shift(last));
      } else {
        emit_key(kCtrlBackspace);
      }
      return;
    case 0x09:
      emit_key(kTab);
      return;
    case 0x0A:
      emit_key(kCtrlEnter);
      return;
    case 0x0D:
      key_with_mods(kEnterKey, console_shift(last));
      return;
    case 0x1C:
      emit_key(ctrl('\\'));
      return;
    case 0x1D:
      emit_key(ctrl(']'));
      return;
    case 0x1E:
      // The fallback prefix; typed twice it is Ctrl-^ itself.
      if (ctrl_prefix_) {
        ctrl_prefix_ = false;
        emit_key(ctrl('6'));
      } else {
        ctrl_prefix_ = true;
      }
      return;
    case 0x1F:
      emit_key(ctrl('-'));
      return;
    case 0x7F:
      key_with_mods(kBackspaceKey, console_shift(last));
      return;
    default:
      emit_key(ctrl('@' + b));
      return;
  }
}

std::size_t KeyDecoder::parse_escape(bool forced) {
  if (buffer_.size() == 1) {
    if (!forced) return 0;
    key_with_mods(kEscKey, console_shift(true));
    return 1;
  }
  const auto b = static_cast<std::uint8_t>(buffer_[1]);
  if (b == '[') return parse_csi(forced);
  if (b == 'O') return parse_ss3(forced);
  if (b == 'P') {
    // A status report string (DCS), or Alt-P when nothing of a report follows.
    if (buffer_.size() == 2 && !forced) return 0;
    if (buffer_.size() > 2 && std::string_view("01>").find(buffer_[2]) != std::string_view::npos)
      return parse_string(forced);
  }
  if (b == 0x1B) {
    // Esc typed twice: the first is a plain Esc, the second starts over.
    emit_key(kEsc);
    return 1;
  }
  if (b == 0x09) {
    emit_key(kShiftTab);  // the Linux console's Shift-Tab
    return 2;
  }
  if (b >= 0x80) {
    // Alt with a non-ASCII character: no PC code; drop the whole character.
    if (options_.eight_bit) return 2;
    const std::string rest = buffer_.substr(1);
    const auto lead = static_cast<std::uint8_t>(rest[0]);
    const std::size_t len = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    if (rest.size() < len && !forced) return 0;
    return 1 + std::min(len, rest.size());
  }
  if (b < 0x20 || b == 0x7F) return 2;  // Alt with a control key: nothing on the PC
  key_with_mods(b, kAlt);
  return 2;
}

std::size_t KeyDecoder::parse_csi(bool forced) {
  const std::size_t n = buffer_.size();
  if (n == 2) {
    if (forced) return 2;  // Alt-[ has no PC code
    return 0;
  }
  // The Linux console's F1-F5: ESC [ [ A-E.
  if (buffer_[2] == '[') {
    if (n == 3) return forced ? 3 : 0;
    const char c = buffer_[3];
    // Ctrl with F1-F5 sends these too; Shift sends other keys (see console_tilde_key).
    if (c >= 'A' && c <= 'E') key_with_mods(kF1Key + (c - 'A'), console_shift(n == 4) & kCtrl);
    return 4;
  }
  std::size_t i = 2;
  char private_marker = 0;
  if (std::string_view("<=>?").find(buffer_[i]) != std::string_view::npos) {
    private_marker = buffer_[i++];
  }
  std::string params;
  char intermediate = 0;
  for (; i < n; ++i) {
    const auto c = static_cast<std::uint8_t>(buffer_[i]);
    if (c >= 0x30 && c <= 0x3F && intermediate == 0) {
      params.push_back(static_cast<char>(c));
    } else if (c >= 0x20 && c <= 0x2F) {
      intermediate = static_cast<char>(c);
    } else if (c >= 0x40 && c <= 0x7E) {
      at_end_ = i + 1 == n;
      if (i < kMaxSequence) csi_key(params, intermediate, private_marker, static_cast<char>(c));
      return i + 1;
    } else {
      // Not part of a sequence (a control byte, another Esc): drop what came before it.
      return i;
    }
  }
  if (n > kMaxSequence) {
    // Far longer than any key: drop it now and the rest of it as it comes.
    skipping_ = Skip::kSequence;
    return n;
  }
  return forced ? n : 0;
}

std::size_t KeyDecoder::parse_ss3(bool forced) {
  const std::size_t n = buffer_.size();
  std::size_t i = 2;
  int mods = 0;
  while (i < n && ((buffer_[i] >= '0' && buffer_[i] <= '9') || buffer_[i] == ';')) {
    if (buffer_[i] != ';') mods = mods * 10 + (buffer_[i] - '0');
    if (++i > 8) {
      skipping_ = Skip::kSequence;  // not a key sequence: dropped up to its final byte
      return i;
    }
  }
  if (i == n) {
    if (!forced) return 0;
    if (n == 2) key_with_mods('O', kAlt);
    return n;
  }
  const char c = buffer_[i];
  const int m = mods > 0 ? (mods - 1) & 0xFF : 0;
  int key = 0;
  int extra = 0;
  switch (c) {
    case 'A':
      key = kUpKey;
      break;
    case 'B':
      key = kDownKey;
      break;
    case 'C':
      key = kRightKey;
      extra = kCtrl;  // without a modifier only PuTTY sends it, for Ctrl-Right
      break;
    case 'D':
      key = kLeftKey;
      extra = kCtrl;
      break;
    case 'H':
      key = kHomeKey;
      break;
    case 'F':
      key = kEndKey;
      break;
    case 'P':
    case 'Q':
    case 'R':
    case 'S':
      if (options_.linux_console) {
        static constexpr int kConsolePad[] = {kIgnoredKey, '/', kPadStarKey, kPadMinusKey};
        key = kConsolePad[c - 'P'];
      } else {
        key = kF1Key + (c - 'P');
      }
      break;
    case 'j':
      key = kPadStarKey;
      break;
    case 'k':
      key = kPadPlusKey;
      break;
    case 'l':
      key = options_.linux_console ? static_cast<int>(kPadPlusKey) : ',';
      break;
    case 'm':
      key = kPadMinusKey;
      break;
    case 'M':
      key = kPadEnterKey;
      break;
    case 'o':
      key = '/';
      break;
    case 'n':
      key = '.';
      break;
    case 'X':
      key = '=';
      break;
    case 'E':
      key = kPadBeginKey;
      break;
    case 'a':
    case 'b':
      key = kIgnoredKey;  // rxvt Ctrl-Up, Ctrl-Down: no PC code
      break;
    case 'c':
      key = kRightKey;
      extra = kCtrl;
      break;
    case 'd':
      key = kLeftKey;
      extra = kCtrl;
      break;
    default:
      if (c >= 'p' && c <= 'y') key = '0' + (c - 'p');
      break;
  }
  if (key != 0) {
    const bool last = i + 1 == n;
    int all = m | (mods == 0 ? extra : 0);
    if (mods == 0 && (key == kPadEnterKey || key == kPadMinusKey || key == kPadPlusKey)) {
      all = console_shift(last);
    }
    key_with_mods(key, all);
  }
  return i + 1;
}

void KeyDecoder::csi_key(const std::string& params, char intermediate, char private_marker,
                         char final) {
  const Fields f = fields_of(params);
  const int first = field(f, 0);
  if (private_marker != 0) {
    // Replies to the start-up questions; all other private sequences are dropped.
    if (private_marker == '?' && intermediate == 0 && final == 'u') {
      emit({KeyEvent::kKittyFlags, first});
    } else if (private_marker == '?' && intermediate == 0 && final == 'c') {
      emit({KeyEvent::kDeviceAttrs, first});
    } else if (private_marker == '>' && intermediate == 0 && final == 'c') {
      emit({KeyEvent::kTerminalId, first, field(f, 1)});
    } else if (private_marker == '>' && intermediate == 0 && final == 'm' && first == 4) {
      emit({KeyEvent::kModifyOtherKeys, field(f, 1)});
    } else if (private_marker == '?' && intermediate == '$' && final == 'y') {
      emit({KeyEvent::kModeReport, first, field(f, 1)});
    }
    return;
  }
  if (intermediate != 0) return;  // mode reports and the like
  // The cursor keys' modifiers: in the sequence, or on the Linux console its shift state.
  const int cursor_mods =
      options_.linux_console && f.size() == 1 ? console_shift(at_end_) : modifiers(f, 1);
  switch (final) {
    case 'A':
      return key_with_mods(kUpKey, cursor_mods);
    case 'B':
      return key_with_mods(kDownKey, cursor_mods);
    case 'C':
      return key_with_mods(kRightKey, cursor_mods);
    case 'D':
      return key_with_mods(kLeftKey, cursor_mods);
    case 'H':
      return key_with_mods(kHomeKey, cursor_mods);
    case 'F':
      return key_with_mods(kEndKey, cursor_mods);
    case 'P':
    case 'Q':
    case 'R':
    case 'S':
      // CSI 1 ; m P..S; any other first number is a cursor position report.
      if (first > 1) return;
      return key_with_mods(kF1Key + (final - 'P'), modifiers(f, 1));
    case 'Z':
      return emit_key(kShiftTab);
    case 'a':
    case 'b':
    case 'c':
    case 'd': {
      // rxvt's Shift with the arrows.
      static constexpr int kArrows[] = {kUpKey, kDownKey, kRightKey, kLeftKey};
      return key_with_mods(kArrows[final - 'a'], kShift);
    }
    case '~':
      if (first == 27 && f.size() >= 3) {
        // xterm modifyOtherKeys: CSI 27 ; modifiers ; code ~
        return reported_key(kitty_key(field(f, 2)), modifiers(f, 1));
      }
      if (options_.linux_console && f.size() == 1) return console_tilde_key(first);
      if (const int key = tilde_key(first)) return key_with_mods(key, modifiers(f, 1));
      return;
    case '^':
      // rxvt's Ctrl forms of the editing and function keys.
      if (const int key = tilde_key(first)) return key_with_mods(key, kCtrl);
      return;
    case 'u': {
      // CSI key[:shifted[:base]] ; modifiers[:event] ; text u: the kitty protocol, and
      // xterm's modifyOtherKeys in formatOtherKeys 1.
      const int event = f.size() > 1 && f[1].size() > 1 ? f[1][1] : 1;
      if (event == 3) return;  // a release
      const int key = kitty_key(first);
      const int mods = modifiers(f, 1);
      const bool plain_char = key > 0x20 && key != 0x7F && key < kNamedBase;
      if (plain_char && !(mods & (kCtrl | kAlt))) {
        // What the key types: the text when the terminal reports it, else the shifted key.
        if (f.size() > 2 && field(f, 2) > 0) {
          for (int cp : f[2]) {
            if (cp > 0) key_with_mods(cp, 0);
          }
          return;
        }
        if ((mods & kShift) && f[0].size() > 1 && f[0][1] > 0) return key_with_mods(f[0][1], 0);
      }
      return reported_key(key, mods);
    }
    default:
      return;
  }
}

// A key the terminal reported with its modifiers. The fallback keys keep their meaning in
// whatever form they come: Ctrl-J is Ctrl-Enter, Ctrl-6 (Ctrl-^) the Ctrl prefix.
void KeyDecoder::reported_key(int key, int mods) {
  const int held = mods & (kShift | kAlt | kCtrl);
  if (held & kCtrl && !(held & kAlt)) {
    if (key == 'j' || key == 'J') return emit_key(kCtrlEnter);
    if (key == '6' || key == '^') return control(0x1E, false);
  }
  key_with_mods(key, mods);
}

// ESC P ... ESC \ (or BEL): the answer to the cursor style question ("1$r" Ps " q") gives an
// event; every other report string is dropped whole. A control byte cuts it short.
std::size_t KeyDecoder::parse_string(bool forced) {
  const std::size_t n = buffer_.size();
  std::size_t seen = n;
  for (std::size_t i = 2; i < n; ++i) {
    const auto c = static_cast<std::uint8_t>(buffer_[i]);
    std::size_t end = 0;
    if (c == 0x07) {
      end = i + 1;
    } else if (c == 0x1B) {
      if (i + 1 == n) {
        seen = i;  // the terminator may be on its way
        break;
      }
      end = buffer_[i + 1] == '\\' ? i + 2 : i;
    } else if (c < 0x20) {
      return i;
    } else {
      continue;
    }
    const std::string_view body(buffer_.data() + 2, i - 2);
    if (body.starts_with("1$r") && body.ends_with(" q")) {
      int style = 0;
      for (char d : body.substr(3, body.size() - 5)) {
        if (d < '0' || d > '9') {
          style = -1;
          break;
        }
        style = style * 10 + (d - '0');
      }
      if (style >= 0 && style <= 6) emit({KeyEvent::kCursorStyle, style});
    }
    return end;
  }
  if (n > kMaxSequence * 4) {
    skipping_ = Skip::kString;
    return seen;
  }
  return forced ? n : 0;
}

std::size_t KeyDecoder::parse_utf8(bool forced) {
  const auto lead = static_cast<std::uint8_t>(buffer_[0]);
  std::size_t len = 0;
  char32_t cp = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    len = 2;
    cp = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    len = 3;
    cp = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    len = 4;
    cp = lead & 0x07;
  } else {
    emit_key(-2);  // a stray continuation byte or an invalid lead
    return 1;
  }
  for (std::size_t i = 1; i < len; ++i) {
    if (i >= buffer_.size()) {
      if (!forced) return 0;
      emit_key(-2);
      return buffer_.size();
    }
    const auto c = static_cast<std::uint8_t>(buffer_[i]);
    if ((c & 0xC0) != 0x80) {
      emit_key(-2);
      return i;
    }
    cp = (cp << 6) | (c & 0x3F);
  }
  // Overlong and surrogate forms are not characters.
  if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
      (cp >= 0xD800 && cp <= 0xDFFF)) {
    emit_key(-2);
    return len;
  }
  key_with_mods(static_cast<int>(cp), 0);
  return len;
}

}  // namespace guild::host
