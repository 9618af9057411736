// Turns the bytes a terminal sends into the PC key codes of runtime/keys.h.
//
// Handles C0 controls, Alt as an Esc prefix, CSI and SS3 sequences with xterm modifiers, the
// kitty keyboard protocol (every key as a sequence, with the text it types), xterm
// modifyOtherKeys in both its formats, the Linux console's sequences and live shift state, UTF-8
// text (as CP437 bytes), and the fallback prefix Ctrl-^ (byte 1Eh): the next key is taken as typed
// with Ctrl. A lone Esc is told from the start of a sequence by a short wait on an injected clock.
// Unknown or over-long sequences are dropped whole; terminal replies (kitty flags, device
// attributes, mode and status reports) give no key but an event of their own. Ctrl-J and Ctrl-6
// keep their fallback meanings (Ctrl-Enter, the prefix) in every form a terminal reports them,
// and a modifier key reported on its own (kitty) leaves the prefix to the key it goes with.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>

namespace guild::host {

struct KeyEvent {
  enum Kind {
    kKey,              // value: a key code
    kBreak,            // Ctrl-C, Ctrl+Pause: Ctrl-Break
    kRefused,          // a typed character with no CP437 code, or bytes that are not UTF-8
    kKittyFlags,       // the answer to the kitty flags query; value: the flags
    kDeviceAttrs,      // the primary device attributes answer; value: the first parameter
    kTerminalId,       // the secondary device attributes; value: type, detail: version
    kModifyOtherKeys,  // xterm's modifyOtherKeys report; value: the level
    kModeReport,       // a private mode report; value: the mode, detail: its state
    kCursorStyle,      // the cursor style report; value: the DECSCUSR number
  };
  Kind kind;
  int value = 0;
  int detail = 0;
  bool operator==(const KeyEvent&) const = default;
};

// Shift-state bits as the Linux console reports them (TIOCLINUX subcode 6).
constexpr int kConsoleShift = 0x01;
constexpr int kConsoleCtrl = 0x04;
constexpr int kConsoleAlt = 0x08;

struct KeyDecoderOptions {
  // The byte the terminal sends for Backspace (termios VERASE); the other of 7Fh and 08h
  // is then Ctrl-Backspace.
  std::uint8_t erase = 0x7F;
  // The Linux console: keypad keys in its own SS3 codes, and the live shift state for
  // Esc, Enter, Backspace, Space and the keypad minus and plus.
  bool linux_console = false;
  std::function<int()> shift_state;
  // How long an incomplete sequence waits for its remaining bytes.
  int escape_wait_ms = 25;
  // A terminal whose character set is not UTF-8: bytes 80h-FFh are characters of that set,
  // these (0: no character).
  bool eight_bit = false;
  std::array<char32_t, 128> high_bytes{};
};

class KeyDecoder {
 public:
  using Options = KeyDecoderOptions;
  using Clock = std::function<long long()>;

  explicit KeyDecoder(Options options = {}, Clock clock = {});

  // Decodes the bytes of one read; an incomplete sequence at the end waits for more.
  void feed(std::string_view bytes);
  // Resolves a waiting incomplete sequence once its wait has run out (a lone Esc is Esc).
  void expire();
  // Milliseconds until expire() will act, 0 when due, -1 when nothing waits.
  int wait_ms() const;
  bool waiting() const { return !buffer_.empty(); }

  bool has_event() const { return !events_.empty(); }
  KeyEvent take();
  const std::deque<KeyEvent>& events() const { return events_; }
  // Removes decoded keys, keeping replies (used while the terminal cannot be seen).
  void clear_keys();

 private:
  // Decodes one item at the start of the buffer; false when it is incomplete.
  bool step(bool forced);
  std::size_t parse_escape(bool forced);
  std::size_t parse_csi(bool forced);
  std::size_t parse_ss3(bool forced);
  std::size_t parse_utf8(bool forced);
  std::size_t parse_string(bool forced);
  void control(std::uint8_t byte, bool last);
  void csi_key(const std::string& params, char intermediate, char private_marker, char final);
  void key_with_mods(int base, int mods);
  void reported_key(int key, int mods);
  void console_tilde_key(int n);
  void emit_key(int code);
  void emit(KeyEvent event);
  int console_shift(bool last) const;

  Options options_;
  Clock clock_;
  bool at_end_ = false;  // the sequence being decoded ends the bytes read so far
  std::string buffer_;
  long long last_byte_ms_ = 0;
  bool ctrl_prefix_ = false;
  // Inside an over-long sequence whose start was dropped: discard up to its final byte (a
  // control sequence) or its terminator (a report string).
  enum class Skip { kNone, kSequence, kString };
  Skip skipping_ = Skip::kNone;
  std::deque<KeyEvent> events_;
};

}  // namespace guild::host
