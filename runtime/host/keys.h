// Key codes: 16-bit numbers; 1..255 are characters (CP437 bytes), the rest are named here.
// They are the PC keyboard's codes the key decoder turns the terminal's bytes into, and what
// every layer above reads.
#pragma once

namespace guild::key {

constexpr int kNone = 0;
constexpr int kEsc = 256;
constexpr int kEnter = 257;
constexpr int kBackspace = 258;
constexpr int kTab = 259;
constexpr int kPadStar = 260;
constexpr int kHome = 261;
constexpr int kUp = 262;
constexpr int kPgUp = 263;
constexpr int kPadMinus = 264;
constexpr int kLeft = 265;
constexpr int kRight = 266;
constexpr int kPadPlus = 267;
constexpr int kEnd = 268;
constexpr int kDown = 269;
constexpr int kPgDn = 270;
constexpr int kIns = 271;
constexpr int kDel = 272;
constexpr int kShiftEsc = 273;
constexpr int kShiftEnter = 274;
constexpr int kShiftBackspace = 275;
constexpr int kShiftTab = 276;
constexpr int kShiftPadMinus = 277;
constexpr int kShiftPadPlus = 278;
constexpr int kCtrlEsc = 279;
constexpr int kCtrlEnter = 280;
constexpr int kCtrlBackspace = 281;
constexpr int kCtrlPrtSc = 282;
constexpr int kCtrlHome = 283;
constexpr int kCtrlPgUp = 284;
constexpr int kCtrlLeft = 285;
constexpr int kCtrlRight = 286;
constexpr int kCtrlEnd = 287;
constexpr int kCtrlPgDn = 288;
constexpr int kShiftSpace = 289;
constexpr int kCtrlSpace = 290;
// Never decoded from a terminal: a screen's poll (keyboard::get_key) hands it on when the
// file the screen shows was changed by another operator, so the list refills between keys.
constexpr int kRefresh = 4095;

// Ctrl with a letter or symbol: 512 + the upper-case character (Ctrl-A 577).
constexpr int ctrl(int c) {
  return 512 + c;
}
// Alt with a letter or digit: 1024 + the upper-case character (Alt-A 1089).
constexpr int alt(int c) {
  return 1024 + c;
}
constexpr int f(int n) {
  return 2048 + n;
}  // F1..F12
constexpr int ctrl_f(int n) {
  return 2560 + n;
}  // Ctrl-F1..F12
constexpr int alt_f(int n) {
  return 3072 + n;
}  // Alt-F1..F12
constexpr int shift_f(int n) {
  return 3584 + n;
}  // Shift-F1..F12

constexpr bool is_character(int code) {
  return code >= 1 && code <= 255;
}

}  // namespace guild::key
