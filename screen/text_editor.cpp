// The one-line text editor.
#include "screen/text_editor.h"

#include <algorithm>

#include "runtime/keyboard.h"
#include "runtime/keys.h"
#include "runtime/picture.h"
#include "runtime/video.h"
#include "screen/field_edit.h"

namespace guild::screen {
namespace {

using detail::FieldView;

// Filters single characters only: the text as a whole is not parsed here, so "1-e" can be typed.
bool numeric_char(int c) {
  return (c >= '0' && c <= '9') || c == '.' || c == '-' || c == 'e' || c == 'E';
}

// Edits a copy of the field's text in value_. Between keys value_ is n_ characters long, so each
// insertion drops a character at the end and each deletion adds a blank there. p_ runs from 0 to
// n_, where n_ is the position after the last character, and off_ is the first character shown.
class TextEditor {
 public:
  explicit TextEditor(const FieldView& v) : v_(v) {
    // A field with no variable, or whose variable reports a negative string length, is edited as a
    // number and is as long as its display width.
    numeric_ = v.variable == nullptr || detail::string_length(*v.variable) < 0;
    n_ = numeric_ ? v.width : detail::string_length(*v.variable);
    if (v.variable) {
      const Value value = load(*v.variable);
      value_ = value.kind == Value::Kind::kString ? value.text : to_text(value);
    }
    value_.resize(static_cast<std::size_t>(n_), ' ');
    for (char& c : value_) {
      if (c == 0) c = ' ';
    }
    // Taken before upper-casing, so a stored "ab" under kUpper becomes "AB", differs from as_read_
    // and is written back by finish() even if no key changed it.
    as_read_ = value_;
    if (v.flags & kUpper) value_ = detail::upper_text(value_);
    entry_ = value_;
  }

  EditResult run() {
    detail::EditScope scope(v_.flags);
    for (;;) {
      // An empty result from either branch keeps the loop going, which is how a refused blank
      // field stays in the editor.
      std::optional<EditResult> done = v_.complete_all() ? finish(false) : step();
      if (done) return *done;
    }
  }

 private:
  // One key; a result when the field is left.
  std::optional<EditResult> step() {
    show_window();
    int key = read_field_key();
    const bool by_alert = alert_hit();
    // These three are turned into characters before the range test below; otherwise they would
    // reach the switch and only ring the bell.
    if (key == key::kPadPlus) key = '+';
    if (key == key::kPadMinus) key = '-';
    if (key == key::kShiftSpace) key = ' ';
    if (key >= 1 && key <= 255) {
      type(static_cast<std::uint8_t>(key));
      return at_end_complete();
    }
    switch (key) {
      case key::kRight:
        right();
        return at_end_complete();
      case key::kLeft:
        if (p_ > 0) {
          --p_;
        } else {
          keyboard::bell();
        }
        break;
      case key::kTab: {
        if (p_ >= n_) {
          if (v_.flags & kAutoComplete) return finish(false);
          keyboard::bell();
          break;
        }
        // Tab stops are every 8 characters: from 3 to 8, from 8 to 16. With n_ = 20, a Tab at 17
        // gives 24, which counts as running off the end.
        const int next = (p_ / 8 + 1) * 8;
        if (next >= n_) {
          if (v_.flags & kAutoComplete) return finish(false);
          p_ = n_;
        } else {
          p_ = next;
        }
        break;
      }
      case key::kShiftTab:
        if (p_ == 0) {
          keyboard::bell();
        } else {
          // Subtracting 1 first makes a cursor already on a stop move to the previous one: 9 goes
          // to 8, but 8 goes to 0.
          p_ = ((p_ - 1) / 8) * 8;
        }
        break;
      case key::kHome:
        // The first press goes to the left edge of the window, a second one to the start of the
        // text.
        p_ = p_ != off_ ? off_ : 0;
        break;
      case key::kEnd: {
        const int q = content_end();
        // With "abc" in a window 10 wide at offset 0, End goes to 3, and pressed again there to
        // 10.
        p_ = p_ != q ? q : std::min(n_, off_ + v_.width);
        break;
      }
      case key::kBackspace:
        if (p_ == 0) {
          keyboard::bell();
          break;
        }
        // Insert mode closes the gap; overwrite mode blanks the character and leaves the rest in
        // place.
        if (insert_mode()) {
          value_.erase(static_cast<std::size_t>(p_ - 1), 1);
          value_.push_back(' ');
        } else {
          value_[static_cast<std::size_t>(p_ - 1)] = ' ';
        }
        --p_;
        modified_ = true;
        break;
      case key::kDel:
        if (p_ >= n_) {
          keyboard::bell();
          break;
        }
        value_.erase(static_cast<std::size_t>(p_), 1);
        value_.push_back(' ');
        modified_ = true;
        break;
      case key::kPadStar:
        // Opens a blank at the cursor, which stays put. It is refused unless the last character is
        // a blank, so no text is pushed out.
        if (p_ < n_ && value_.back() == ' ') {
          value_.insert(static_cast<std::size_t>(p_), 1, ' ');
          value_.pop_back();
          modified_ = true;
        } else {
          keyboard::bell();
        }
        break;
      case key::kCtrlHome:
        value_.assign(static_cast<std::size_t>(n_), ' ');
        p_ = 0;
        modified_ = true;
        break;
      case key::kCtrlEnd:
        for (int i = p_; i < n_; ++i) value_[static_cast<std::size_t>(i)] = ' ';
        modified_ = true;
        break;
      case key::kCtrlLeft:
        while (p_ > 0 && value_[static_cast<std::size_t>(p_ - 1)] == ' ') --p_;
        while (p_ > 0 && value_[static_cast<std::size_t>(p_ - 1)] != ' ') --p_;
        break;
      case key::kCtrlRight:
        while (p_ < n_ && value_[static_cast<std::size_t>(p_)] != ' ') ++p_;
        while (p_ < n_ && value_[static_cast<std::size_t>(p_)] == ' ') ++p_;
        break;
      case key::ctrl('\\'): {  // change the case of the character at the cursor
        if ((v_.flags & kUpper) || p_ >= n_) {
          keyboard::bell();
          break;
        }
        auto& c = value_[static_cast<std::size_t>(p_)];
        const auto u = detail::upper_char(static_cast<std::uint8_t>(c));
        // Upper case is tried first; a character it leaves unchanged is tried in lower case. One
        // without case stays as it is, but the cursor still moves on.
        const auto changed = u != static_cast<std::uint8_t>(c)
                                 ? u
                                 : detail::lower_char(static_cast<std::uint8_t>(c));
        if (changed != static_cast<std::uint8_t>(c)) modified_ = true;
        c = static_cast<char>(changed);
        right();
        return at_end_complete();
      }
      case key::kIns:
        set_insert_mode(!insert_mode());
        break;
      case key::kEnter:
        return finish(by_alert);
      case key::kDown:
        return finish(false);
      case key::kEsc:
        // After a change, Esc restores the entry text and stays in the field; the next Esc, with
        // nothing changed since, leaves backward.
        value_ = entry_;
        if (modified_) {
          modified_ = false;
          p_ = 0;
          break;
        }
        return leave_backward();
      case key::kUp:
        value_ = entry_;
        return leave_backward();
      default:
        keyboard::bell();
        break;
    }
    return std::nullopt;
  }

  void type(std::uint8_t c) {
    if (v_.flags & kUpper) c = detail::upper_char(c);
    if (numeric_ && !numeric_char(c)) {
      keyboard::bell();
      return;
    }
    if (p_ >= n_) {
      keyboard::bell();
      return;
    }
    if (insert_mode()) {
      // A full field refuses the character instead of losing its last one.
      if (value_.back() != ' ') {
        keyboard::bell();
        return;
      }
      value_.insert(static_cast<std::size_t>(p_), 1, static_cast<char>(c));
      value_.pop_back();
    } else {
      value_[static_cast<std::size_t>(p_)] = static_cast<char>(c);
    }
    modified_ = true;
    right();
  }

  void right() {
    if (p_ < n_) {
      ++p_;
      reached_end_ = p_ == n_;
    } else {
      keyboard::bell();
    }
  }

  // Typing into the last position (or Right onto the end) completes with flag 1000h.
  std::optional<EditResult> at_end_complete() {
    // right() sets reached_end_ on moving onto n_. Without kAutoComplete the flag is dropped and
    // the cursor rests after the last character.
    if (reached_end_ && (v_.flags & kAutoComplete)) return finish(false);
    reached_end_ = false;
    return std::nullopt;
  }

  int content_end() const {
    int q = n_;
    while (q > 0 && value_[static_cast<std::size_t>(q - 1)] == ' ') --q;
    return q;
  }

  void show_window() {
    const int w = std::max(1, v_.width);
    if (p_ < off_) off_ = p_;
    // Scrolls just far enough to keep the cursor in the last column: with w = 10 and p_ = 10, off_
    // becomes 1.
    if (n_ > w && p_ - off_ >= w) off_ = p_ - w + 1;
    if (n_ <= w) off_ = 0;
    const std::string shown =
        off_ < n_ ? value_.substr(static_cast<std::size_t>(off_)) : std::string();
    detail::draw(v_, v_.at.row, v_.at.col, shown, v_.width, v_.select);
    show_edit_cursor(v_.at.row, v_.at.col + p_ - off_);
    if (numeric_ && !insert_mode()) video::set_cursor_shape(host::CursorShape::kBlock);
  }

  // Leaves forward, or returns nothing when a required field is blank. An alert exit skips the
  // blank check, the trimming and the store.
  std::optional<EditResult> finish(bool by_alert) {
    if (!by_alert && (v_.flags & kRequired) && detail::all_blank(value_)) {
      refuse_blank(*v_.open, v_.at.row, v_.at.col, 1, v_.width, v_.select);
      p_ = 0;
      off_ = 0;
      return std::nullopt;
    }
    if (!by_alert && (v_.flags & kTrimLeading)) {
      const std::size_t first = value_.find_first_not_of(' ');
      value_ = first == std::string::npos ? std::string() : value_.substr(first);
      // Restores the full length after the cut: "  ab " becomes "ab   ".
      value_.resize(static_cast<std::size_t>(n_), ' ');
    }
    // A value that reads as the stored one keeps the stored bytes: a NUL-filled field, shown
    // as blanks, is not rewritten as blanks (its key entries would change).
    const bool as_read = !numeric_ && v_.variable && value_ == as_read_;
    if (!by_alert && !as_read) store_field_text(*v_.open, v_.number, value_);
    // Set on an alert exit too, so the edited text is kept here although the field was not stored.
    v_.saved() = as_read ? load(*v_.variable).text : value_;
    detail::draw(v_, v_.at.row, v_.at.col, value_, v_.width, v_.colour);
    detail::hide_cursor();
    return EditResult{Exit::kForward, by_alert};
  }

  std::optional<EditResult> leave_backward() {
    // Both callers have put entry_ back into value_, so the entry text is redrawn and nothing is
    // stored.
    detail::draw(v_, v_.at.row, v_.at.col, value_, v_.width, v_.colour);
    detail::hide_cursor();
    return EditResult{Exit::kBackward, false};
  }

  FieldView v_;
  bool numeric_ = false;
  int n_ = 0;
  std::string value_;
  std::string entry_;
  std::string as_read_;  // the stored value as shown, NULs as blanks
  int p_ = 0;
  int off_ = 0;
  bool modified_ = false;
  bool reached_end_ = false;
};

}  // namespace

EditResult edit_text(OpenScreen& open, int number) {
  TextEditor editor(detail::view_of(open, number));
  return editor.run();
}

}  // namespace guild::screen
