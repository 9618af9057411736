// The multi-line text field. The value is laid out row after row, each row as wide as the
// field; when the value has more rows than the field shows, the shown rows follow the
// cursor. Insertions push the text on to the nearest pair of blanks, so the text after the
// cursor never falls off the end; with word wrap a word that reaches the end of a row is
// pushed whole onto the next row.
#include "screen/text_field.h"

#include <algorithm>
#include <string_view>

#include "runtime/host/text_wrap.h"
#include "runtime/keyboard.h"
#include "runtime/keys.h"
#include "runtime/video.h"
#include "screen/field_edit.h"

namespace guild::screen {
namespace {

using detail::FieldView;

class TextFieldEditor {
 public:
  explicit TextFieldEditor(const FieldView& v, const TextField& tf)
      : v_(v), rows_(std::max<int>(1, tf.rows)), cols_(std::max<int>(1, tf.cols)) {
    if (v.variable) {
      const Value value = load(*v.variable);
      text_ = value.kind == Value::Kind::kString ? value.text : to_text(value);
      const int len = detail::string_length(*v.variable);
      n_ = len >= 0 ? len : rows_ * cols_;
    } else {
      n_ = rows_ * cols_;
    }
    n_ = std::max(1, n_);
    text_.resize(static_cast<std::size_t>(n_), ' ');
    for (char& c : text_) {
      if (c == 0) c = ' ';
    }
    as_read_ = text_;
    if (v.flags & kUpper) text_ = detail::upper_text(text_);
    entry_ = text_;
    total_rows_ = std::max(1, (n_ + cols_ - 1) / cols_);
  }

  EditResult run() {
    detail::EditScope scope(v_.flags);
    for (;;) {
      std::optional<EditResult> done = v_.complete_all() ? finish(false) : step();
      if (done) return *done;
    }
  }

 private:
  int row() const { return p_ / cols_; }
  int col() const { return p_ % cols_; }
  char& at(int i) { return text_[static_cast<std::size_t>(i)]; }
  bool blank_at(int i) const { return i >= n_ || text_[static_cast<std::size_t>(i)] == ' '; }

  // Inserts c at position i, moving the text up to the nearest pair of blanks one place on
  // (the end of the text counts as a blank). False, and nothing changed, without room.
  bool insert_at(int i, char c) {
    int q = i;
    while (q < n_ && !(blank_at(q) && blank_at(q + 1))) ++q;
    if (q >= n_) return false;
    for (int j = q; j > i; --j) at(j) = at(j - 1);
    at(i) = c;
    modified_ = true;
    return true;
  }

  // Pushes words that reach the end of a row onto the next row.
  void wrap() {
    if (!(v_.flags & kWordWrap) || cols_ < 2) return;
    for (int r = top_; r < total_rows_ - 1; ++r) {
      const int end = (r + 1) * cols_ - 1;
      if (end >= n_) continue;
      const std::size_t moving = host::word_moving_down(
          std::string_view(text_).substr(static_cast<std::size_t>(r * cols_)),
          static_cast<std::size_t>(cols_));
      if (moving == std::string_view::npos) continue;
      const int b = r * cols_ + static_cast<int>(moving) - 1;  // the blank before the word
      const int length = end - b;
      int pushed = 0;
      // Each blank goes in at the word's start, so the word itself moves on by one.
      for (; pushed < length; ++pushed) {
        if (!insert_at(b + 1 + pushed, ' ')) break;
      }
      if (pushed < length) return;  // no room: the wrapping stops here
      if (p_ > b && p_ <= end + 1) p_ += pushed;
    }
    p_ = std::min(p_, n_);
  }

  void show() {
    if (row() < top_) top_ = row();
    if (row() >= top_ + rows_) top_ = row() - rows_ + 1;
    top_ = std::clamp(top_, 0, std::max(0, total_rows_ - rows_));
    for (int r = 0; r < rows_; ++r) {
      const int from = (top_ + r) * cols_;
      const std::string line =
          from < n_ ? text_.substr(static_cast<std::size_t>(from), static_cast<std::size_t>(cols_))
                    : std::string();
      detail::draw(v_, v_.at.row + r, v_.at.col, line, cols_, v_.select);
    }
    // At the very end the cursor sits just after the last cell.
    const int r = p_ >= n_ ? (n_ - 1) / cols_ : row();
    const int c = p_ >= n_ ? (n_ - 1) % cols_ + 1 : col();
    show_edit_cursor(v_.at.row + r - top_, v_.at.col + c);
  }

  void redraw_normal() {
    for (int r = 0; r < rows_; ++r) {
      const int from = r * cols_;
      const std::string line =
          from < n_ ? text_.substr(static_cast<std::size_t>(from), static_cast<std::size_t>(cols_))
                    : std::string();
      detail::draw(v_, v_.at.row + r, v_.at.col, line, cols_, v_.colour);
    }
    detail::hide_cursor();
  }

  std::optional<EditResult> type(char c) {
    if (v_.flags & kUpper) c = static_cast<char>(detail::upper_char(static_cast<std::uint8_t>(c)));
    if (p_ >= n_) {
      if (v_.flags & kAutoComplete) return finish(false);
      keyboard::bell();
      return std::nullopt;
    }
    if (insert_mode()) {
      if (!insert_at(p_, c)) {
        keyboard::bell();
        return std::nullopt;
      }
    } else {
      at(p_) = c;
      modified_ = true;
    }
    ++p_;
    return std::nullopt;
  }

  int row_content_end(int r) const {
    int e = std::min(n_, (r + 1) * cols_);
    while (e > r * cols_ && blank_at(e - 1)) --e;
    return e;
  }

  std::optional<EditResult> step() {
    show();
    int key = read_field_key();
    const bool by_alert = alert_hit();
    if (key == key::kShiftSpace) key = ' ';
    if (key == key::kPadPlus) key = '+';
    if (key == key::kPadMinus) key = '-';
    std::optional<EditResult> done;
    const int r = std::min(row(), total_rows_ - 1);
    const int rs = r * cols_;
    const int re = std::min(n_, rs + cols_);  // one past the row's last cell
    switch (key) {
      case key::kRight:
        if (p_ < n_) {
          ++p_;
        } else {
          keyboard::bell();
        }
        break;
      case key::kLeft:
        if (p_ > 0) {
          --p_;
        } else {
          keyboard::bell();
        }
        break;
      case key::kUp:
        if (p_ >= n_ ? (n_ - 1) / cols_ == 0 : r == 0) {
          keyboard::bell();
        } else {
          p_ = std::min(p_, n_ - 1) - cols_;
        }
        break;
      case key::kDown:
        if (r >= total_rows_ - 1) {
          if (col() == 0 && p_ < n_) return finish(false);
          keyboard::bell();
        } else {
          p_ = std::min(n_ - 1, p_ + cols_);
        }
        break;
      case key::kEnter:
        if (by_alert) return finish(true);
        if (r >= total_rows_ - 1) {
          p_ = rs;
          return finish(false);
        }
        p_ = rs + cols_;
        break;
      case key::kTab: {
        const int c = std::min(cols_ - 1, (col() / 10 + 1) * 10);
        p_ = std::min(n_ - 1, rs + c);
        break;
      }
      case key::kShiftTab:
        p_ = rs + (col() == 0 ? 0 : ((col() - 1) / 10) * 10);
        break;
      case key::kHome: {
        int first = rs;
        while (first < re && blank_at(first)) ++first;
        if (first >= re) first = rs;
        p_ = p_ != first ? first : rs;
        break;
      }
      case key::kEnd: {
        const int after = std::min(row_content_end(r), re - 1);
        p_ = p_ != after ? after : re - 1;
        break;
      }
      case key::kBackspace:
        if (p_ == 0) {
          keyboard::bell();
          break;
        }
        --p_;
        if (insert_mode()) {
          const int end = std::min(n_, (p_ / cols_ + 1) * cols_);
          for (int i = p_; i < end - 1; ++i) at(i) = at(i + 1);
          at(end - 1) = ' ';
        } else {
          at(p_) = ' ';
        }
        modified_ = true;
        break;
      case key::kDel:
        if (p_ >= n_) {
          keyboard::bell();
          break;
        }
        for (int i = p_; i < re - 1; ++i) at(i) = at(i + 1);
        at(re - 1) = ' ';
        modified_ = true;
        return std::nullopt;  // Del leaves the words where they are
      case key::kPadStar:
        if (p_ >= n_ || !insert_at(p_, ' ')) keyboard::bell();
        break;
      case key::kCtrlEnd:
        for (int i = std::min(p_, n_); i < re; ++i) at(i) = ' ';
        modified_ = true;
        break;
      case key::kCtrlHome:
        p_ = 0;
        break;
      case key::kCtrlLeft:
        while (p_ > 0 && blank_at(p_ - 1)) --p_;
        while (p_ > 0 && !blank_at(p_ - 1)) --p_;
        break;
      case key::kCtrlRight:
        while (p_ < n_ && !blank_at(p_)) ++p_;
        while (p_ < n_ && blank_at(p_)) ++p_;
        break;
      case key::kPgUp:
        p_ = std::max(0, std::min(p_, n_ - 1) - rows_ * cols_);
        top_ = std::max(0, top_ - rows_);
        break;
      case key::kPgDn:
        p_ = std::min(n_ - 1, p_ + rows_ * cols_);
        top_ = std::min(std::max(0, total_rows_ - rows_), top_ + rows_);
        break;
      case key::kCtrlPgUp:
        p_ = col();
        top_ = 0;
        break;
      case key::kCtrlPgDn:
        p_ = std::min(n_ - 1, (total_rows_ - 1) * cols_ + col());
        break;
      case key::kShiftPadPlus: {
        const char above = r == 0 ? ' ' : text_[static_cast<std::size_t>(p_ - cols_)];
        done = type(above);
        break;
      }
      case key::ctrl('\\'): {  // change the case at the cursor
        if ((v_.flags & kUpper) || p_ >= n_) {
          keyboard::bell();
          break;
        }
        const auto c = static_cast<std::uint8_t>(at(p_));
        const auto u = detail::upper_char(c);
        at(p_) = static_cast<char>(u != c ? u : detail::lower_char(c));
        modified_ = modified_ || at(p_) != static_cast<char>(c);
        ++p_;
        break;
      }
      case key::kIns:
        set_insert_mode(!insert_mode());
        break;
      case key::kEsc:
        text_ = entry_;
        if (modified_) {
          modified_ = false;
          p_ = 0;
          top_ = 0;
          break;
        }
        redraw_normal();
        return EditResult{Exit::kBackward, false};
      default:
        if (key >= 1 && key <= 255) {
          done = type(static_cast<char>(key));
        } else {
          keyboard::bell();
        }
        break;
    }
    if (done) return done;
    wrap();
    return std::nullopt;
  }

  std::optional<EditResult> finish(bool by_alert) {
    if (!by_alert && (v_.flags & kRequired) && detail::all_blank(text_)) {
      refuse_blank(*v_.open, v_.at.row, v_.at.col, rows_, cols_, v_.select);
      p_ = 0;
      top_ = 0;
      return std::nullopt;
    }
    // A text that reads as the stored one keeps the stored bytes (NULs shown as blanks).
    const bool as_read =
        v_.variable && detail::string_length(*v_.variable) >= 0 && text_ == as_read_;
    if (!by_alert && !as_read) store_field_text(*v_.open, v_.number, text_);
    v_.saved() = as_read ? load(*v_.variable).text : text_;
    redraw_normal();
    return EditResult{Exit::kForward, by_alert};
  }

  FieldView v_;
  int rows_, cols_;
  int n_ = 0;
  int total_rows_ = 1;
  std::string text_;
  std::string entry_;
  std::string as_read_;  // the stored value as shown, NULs as blanks
  int p_ = 0;
  int top_ = 0;
  bool modified_ = false;
};

}  // namespace

EditResult edit_text_field(OpenScreen& open, int number) {
  const FieldView v = detail::view_of(open, number);
  TextFieldEditor editor(v, std::get<TextField>(open.element(v.element)));
  return editor.run();
}

}  // namespace guild::screen
