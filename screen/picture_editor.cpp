// The picture editor. The text is the value formatted by the picture; the cursor moves over
// the digit positions only. Groups are the runs of digit positions between literals.
//
// Overwrite state: a digit replaces the one under the cursor, which moves on. A literal key
// right-aligns what was typed into the group and jumps past the next matching literal, so
// 7 / 4 / 9 1 in a month/day/year picture gives " 7/04/91".
// Right-to-left state: the cursor sits on the last position of its group and digits enter
// there, the group's digits moving left (as on a calculator); a full group passes the next
// digit on to the following group.
//
// A date picture that shows the year with two digits at its end still takes a year typed
// with four: the digits typed on past the end of the year group move in from the right, so
// the picture shows the last two, and the four-digit year is what is stored.
#include "screen/picture_editor.h"

#include <algorithm>
#include <string>
#include <vector>

#include "runtime/keyboard.h"
#include "runtime/keys.h"
#include "runtime/picture.h"
#include "runtime/video.h"
#include "screen/field_edit.h"

namespace guild::screen {
namespace {

using detail::FieldView;

struct Group {
  int first = 0;  // indices into the digit-position list
  int last = 0;
};

class PictureEditor {
 public:
  explicit PictureEditor(const FieldView& v) : v_(v), pic_(*v.picture) {
    for (int i = 0; i < pic_.length; ++i) {
      if (pic_.positions[static_cast<std::size_t>(i)].is_digit()) digits_.push_back(i);
    }
    for (int k = 0; k < static_cast<int>(digits_.size()); ++k) {
      if (k == 0 ||
          digits_[static_cast<std::size_t>(k)] != digits_[static_cast<std::size_t>(k - 1)] + 1) {
        groups_.push_back({k, k});
      } else {
        groups_.back().last = k;
      }
    }
    if (pic_.kind() == PictureKind::kDate &&
        (pic_.number == 1 || pic_.number == 5 || pic_.number == 7) && !groups_.empty() &&
        groups_.back().last - groups_.back().first == 1) {
      year_group_ = static_cast<int>(groups_.size()) - 1;
    }
    text_ = initial_text();
    entry_ = text_;
    rtl_ = !((v.flags & kOverwrite) || (!insert_mode() && !(v.flags & kInsert)));
    home();
  }

  EditResult run() {
    detail::EditScope scope(v_.flags);
    for (;;) {
      std::optional<EditResult> done = v_.complete_all() ? finish(false) : step();
      if (done) return *done;
    }
  }

 private:
  std::string initial_text() const {
    std::string text;
    if (v_.variable) text = format_value(pic_, load(*v_.variable));
    text.resize(pic_.length, ' ');
    if (std::all_of(text.begin(), text.end(), [](char c) { return c == '*'; })) {
      text = format_value(pic_, Value::of(0));
      text.resize(pic_.length, ' ');
    }
    return text;
  }

  int count() const { return static_cast<int>(digits_.size()); }
  char& at(int k) { return text_[static_cast<std::size_t>(digits_[static_cast<std::size_t>(k)])]; }
  int group_of(int k) const {
    for (int g = 0; g < static_cast<int>(groups_.size()); ++g) {
      if (k >= groups_[g].first && k <= groups_[g].last) return g;
    }
    return static_cast<int>(groups_.size()) - 1;
  }

  void enter_position(int k) {
    k_ = std::clamp(k, 0, std::max(0, count() - 1));
    typing_group_ = -1;
    typed_ = 0;
  }

  void home() {
    if (count() == 0) return;
    enter_position(rtl_ ? groups_.front().last : 0);
  }

  std::optional<EditResult> step() {
    show();
    int key = read_field_key();
    const bool by_alert = alert_hit();
    if (key == ' ') key = '0';
    if (key >= '0' && key <= '9') return digit(static_cast<char>(key));
    year_typed_.clear();
    if (key >= 1 && key <= 255) {
      literal(static_cast<char>(key));
      return std::nullopt;
    }
    switch (key) {
      case key::kLeft:
        rtl_ = false;
        if (k_ > 0 && !past_end_) {
          enter_position(k_ - 1);
        } else if (past_end_) {
          past_end_ = false;
          enter_position(k_);
        } else {
          keyboard::bell();
        }
        break;
      case key::kRight:
        rtl_ = false;
        if (past_end_ || k_ >= count() - 1) {
          if (v_.flags & kAutoComplete) return finish(false);
          keyboard::bell();
        } else {
          enter_position(k_ + 1);
        }
        break;
      case key::kEnd:
        past_end_ = false;
        enter_position(count() - 1);
        break;
      case key::kHome:
        past_end_ = false;
        home();
        break;
      case key::kIns:
        rtl_ = !rtl_;
        first_digit_ = false;
        past_end_ = false;
        home();
        break;
      case key::kTab:
      case key::kShiftTab: {
        const int g = group_of(k_) + (key == key::kTab ? 1 : -1);
        if (past_end_ && key == key::kShiftTab) {
          past_end_ = false;
          enter_position(groups_[static_cast<std::size_t>(group_of(k_))].first);
          break;
        }
        if (g < 0 || g >= static_cast<int>(groups_.size()) || past_end_) {
          keyboard::bell();
          break;
        }
        enter_position(rtl_ ? groups_[static_cast<std::size_t>(g)].last
                            : groups_[static_cast<std::size_t>(g)].first);
        break;
      }
      case key::kBackspace:
        backspace();
        break;
      case key::kCtrlHome:
        for (int k = 0; k < count(); ++k) at(k) = ' ';
        modified_ = true;
        past_end_ = false;
        home();
        break;
      case key::kCtrlEnd:
        for (int k = past_end_ ? count() : k_; k < count(); ++k) at(k) = ' ';
        modified_ = true;
        break;
      case key::kEnter:
        return finish(by_alert);
      case key::kDown:
      case key::kPadPlus:
      case key::kPadMinus:
        return finish(false);
      case key::kEsc:
        if (modified_) {
          text_ = entry_;
          long_year_.clear();
          modified_ = false;
          first_digit_ = false;
          past_end_ = false;
          home();
          break;
        }
        text_ = entry_;
        return leave_backward();
      case key::kUp:
        text_ = entry_;
        return leave_backward();
      default:
        keyboard::bell();
        break;
    }
    return std::nullopt;
  }

  std::optional<EditResult> digit(char d) {
    if (past_end_ && extend_year(d)) return std::nullopt;
    if (count() == 0 || past_end_) {
      keyboard::bell();
      return std::nullopt;
    }
    if (rtl_) {
      if (!first_digit_) {
        for (int k = 0; k < count(); ++k) at(k) = ' ';
        first_digit_ = true;
      }
      int g = group_of(k_);
      Group grp = groups_[static_cast<std::size_t>(g)];
      if (at(grp.first) != ' ') {
        // The group is full: the digit goes on to the next group.
        if (g + 1 >= static_cast<int>(groups_.size())) {
          if (!extend_year(d)) keyboard::bell();
          return std::nullopt;
        }
        ++g;
        grp = groups_[static_cast<std::size_t>(g)];
        enter_position(grp.last);
      }
      if (g == year_group_) {
        if (at(grp.last) == ' ') year_typed_.clear();
        year_typed_.push_back(d);
      }
      for (int k = grp.first; k < k_; ++k) at(k) = at(k + 1);
      at(k_) = d;
      modified_ = true;
      typing_group_ = g;
      ++typed_;
      if (at(grp.first) != ' ' && (v_.flags & kAutoComplete) &&
          g == static_cast<int>(groups_.size()) - 1) {
        return finish(false);
      }
      return std::nullopt;
    }
    const int g = group_of(k_);
    if (typing_group_ != g) {
      typing_group_ = g;
      typed_ = 0;
      typing_from_ = k_;
    }
    if (g == year_group_) {
      // The run of year digits typed from the group's first position on.
      const int from = groups_[static_cast<std::size_t>(g)].first;
      if (k_ == from) year_typed_.clear();
      if (static_cast<int>(year_typed_.size()) == k_ - from) {
        year_typed_.push_back(d);
      } else {
        year_typed_.clear();
      }
    }
    at(k_) = d;
    ++typed_;
    modified_ = true;
    if (k_ + 1 < count()) {
      k_ += 1;
      // Typing on into the next group keeps the group just typed as the one a literal
      // closes, until a digit goes into the new group.
    } else {
      past_end_ = true;
      if (v_.flags & kAutoComplete) return finish(false);
    }
    return std::nullopt;
  }

  // A digit typed on past the year group's two positions after a run of two or three year
  // digits: the digits move left and the year typed so far is kept whole.
  bool extend_year(char d) {
    if (year_group_ < 0 || group_of(k_) != year_group_) return false;
    if (year_typed_.size() < 2 || year_typed_.size() >= 4) return false;
    year_typed_.push_back(d);
    const Group grp = groups_[static_cast<std::size_t>(year_group_)];
    at(grp.first) = year_typed_[year_typed_.size() - 2];
    at(grp.last) = d;
    modified_ = true;
    long_year_ = year_typed_;
    return true;
  }

  // The text as typed: with the year of three or four digits in place of the two the picture
  // shows, while those two still are its last two (three digits then read as no date).
  std::string entered_text() const {
    if (long_year_.empty() || year_group_ < 0) return text_;
    const Group grp = groups_[static_cast<std::size_t>(year_group_)];
    const auto first = static_cast<std::size_t>(digits_[static_cast<std::size_t>(grp.first)]);
    if (text_.compare(first, 2, long_year_, long_year_.size() - 2, 2) != 0) return text_;
    std::string text = text_;
    text.replace(first, 2, long_year_);
    return text;
  }

  // Right-aligns the positions typed into group g (from its start to the last digit typed),
  // filling the leading positions with zeros, or blanks where the picture blanks a leading
  // zero.
  void align_group(int g) {
    const Group grp = groups_[static_cast<std::size_t>(g)];
    const int end = std::min(grp.last, typing_from_ + typed_ - 1);
    std::string typed;
    for (int k = grp.first; k <= end; ++k) {
      if (at(k) != ' ') typed.push_back(at(k));
    }
    const int size = grp.last - grp.first + 1;
    std::string aligned(static_cast<std::size_t>(size - static_cast<int>(typed.size())), '0');
    aligned += typed;
    bool leading = true;
    for (int k = grp.first, i = 0; k <= grp.last; ++k, ++i) {
      char c = aligned[static_cast<std::size_t>(i)];
      if (leading && (c == '0' || c == ' ')) {
        const auto& pos = pic_.positions[static_cast<std::size_t>(digits_[k])];
        c = pos.blanks_leading_zero() ? ' ' : '0';
      } else {
        leading = false;
      }
      at(k) = c;
    }
  }

  void literal(char c) {
    // The group a literal closes: the one being typed into, else the cursor's.
    int g = typing_group_ >= 0 && typed_ > 0 ? typing_group_ : group_of(k_);
    if (count() == 0) {
      keyboard::bell();
      return;
    }
    if (typing_group_ >= 0 && typed_ > 0 && !rtl_) {
      align_group(g);
      modified_ = true;
    }
    // The next literal with this character after the group.
    const int from =
        digits_[static_cast<std::size_t>(groups_[static_cast<std::size_t>(g)].last)] + 1;
    for (int i = from; i < pic_.length; ++i) {
      const auto& pos = pic_.positions[static_cast<std::size_t>(i)];
      if (pos.is_digit() || pos.character != c) continue;
      auto next = std::find_if(digits_.begin(), digits_.end(), [i](int d) { return d > i; });
      if (next == digits_.end()) break;
      past_end_ = false;
      const int k = static_cast<int>(next - digits_.begin());
      enter_position(rtl_ ? groups_[static_cast<std::size_t>(group_of(k))].last : k);
      return;
    }
    keyboard::bell();
    typing_group_ = -1;
    typed_ = 0;
  }

  void backspace() {
    if (count() == 0) {
      keyboard::bell();
      return;
    }
    if (rtl_) {
      const Group grp = groups_[static_cast<std::size_t>(group_of(k_))];
      for (int k = k_; k > grp.first; --k) at(k) = at(k - 1);
      at(grp.first) = ' ';
      modified_ = true;
      return;
    }
    if (past_end_) {
      past_end_ = false;
      at(k_) = ' ';
      modified_ = true;
      enter_position(k_);
      return;
    }
    if (k_ == 0) {
      keyboard::bell();
      return;
    }
    enter_position(k_ - 1);
    at(k_) = ' ';
    modified_ = true;
  }

  void show() {
    detail::draw(v_, v_.at.row, v_.at.col, text_, v_.width, v_.select);
    const int col = count() == 0 ? 0 : digits_[static_cast<std::size_t>(k_)] + (past_end_ ? 1 : 0);
    video::set_cursor(v_.at.row, std::min(v_.at.col + col, host::kCols));
    video::set_cursor_shape(rtl_ ? host::CursorShape::kBlock : host::CursorShape::kUnderline);
  }

  bool date_or_time() const {
    return pic_.kind() == PictureKind::kDate || pic_.kind() == PictureKind::kTime;
  }

  bool digits_blank() const {
    return std::all_of(digits_.begin(), digits_.end(),
                       [this](int i) { return text_[static_cast<std::size_t>(i)] == ' '; });
  }

  std::optional<EditResult> finish(bool by_alert) {
    if (!by_alert) {
      if ((v_.flags & kRequired) && (digits_blank() || detail::all_blank(text_))) {
        refuse_blank(*v_.open, v_.at.row, v_.at.col, 1, v_.width, v_.select);
        past_end_ = false;
        home();
        return std::nullopt;
      }
      const std::string entered = entered_text();
      if (date_or_time() && modified_ && deformat_text(pic_, entered) == "0") {
        keyboard::bell();
        v_.open->complete_all = false;
        past_end_ = false;
        rtl_ = false;
        enter_position(0);
        return std::nullopt;
      }
      if (entered != text_) {
        store_field_value(*v_.open, v_.number, deformat_text(pic_, entered));
      } else {
        store_field_text(*v_.open, v_.number, text_);
      }
      long_year_.clear();
      text_ = initial_text();
    }
    v_.saved() = text_;
    detail::draw(v_, v_.at.row, v_.at.col, text_, v_.width, v_.colour);
    detail::hide_cursor();
    return EditResult{Exit::kForward, by_alert};
  }

  std::optional<EditResult> leave_backward() {
    detail::draw(v_, v_.at.row, v_.at.col, text_, v_.width, v_.colour);
    detail::hide_cursor();
    return EditResult{Exit::kBackward, false};
  }

  FieldView v_;
  const Picture& pic_;
  std::vector<int> digits_;  // text indices of the digit positions
  std::vector<Group> groups_;
  std::string text_;
  std::string entry_;
  int k_ = 0;              // cursor: index into digits_
  bool past_end_ = false;  // typed into the last position
  bool rtl_ = false;
  bool first_digit_ = false;
  bool modified_ = false;
  int typing_group_ = -1;  // the group digits were last typed into
  int typing_from_ = 0;    // where that typing began
  int typed_ = 0;
  int year_group_ = -1;     // a two-digit year group at the picture's end, else -1
  std::string year_typed_;  // the year digits of the current run of digits
  std::string long_year_;   // a year typed with more digits than the picture shows
};

}  // namespace

EditResult edit_picture(OpenScreen& open, int number) {
  PictureEditor editor(detail::view_of(open, number));
  return editor.run();
}

}  // namespace guild::screen
