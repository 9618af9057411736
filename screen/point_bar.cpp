// Point bars: movement over the occurrences of the enclosing repeat, which run down first and
// then across (R rows per column, T = R x C occurrences). A move that lands on an all-blank
// occurrence is applied again from there (Up and Left go on as Shift-Tab, Down and Right as
// Tab), so the bar never rests on an empty row and a Down from the last filled row of a short
// page runs on to the bottom row and completes there.
#include "screen/point_bar.h"

#include <algorithm>
#include <optional>
#include <variant>

#include "runtime/keyboard.h"
#include "runtime/keys.h"
#include "runtime/values.h"
#include "screen/field_keys.h"
#include "screen/menu.h"

namespace guild::screen {
namespace {

enum class Act { kMove, kChoose, kForward, kBackward, kRefuse };

struct Step {
  Act act = Act::kRefuse;
  int to = 0;
  int again = 0;  // the key that carries on past a blank occurrence
};

// Keys that complete the bar on the current occurrence and choose it.
bool completes_on_row(int key) {
  switch (key) {
    case key::kEnter:
    case key::kBackspace:
    case key::kPgUp:
    case key::kPgDn:
    case key::kIns:
    case key::kDel:
    case key::kCtrlPgUp:
    case key::kCtrlPgDn:
    case key::kRefresh:
      return true;
    default:
      return key >= 32 && key <= 255;
  }
}

class BarRun {
 public:
  BarRun(OpenScreen& open, FieldRecord& field, const PointBar& bar)
      : open_(open), field_(field), bar_(bar) {
    const int rep = open.state[static_cast<std::size_t>(field.element)].repeat;
    if (rep >= 0) {
      const auto& r = std::get<Repeat>(open.element(rep));
      rows_ = std::max<int>(1, r.rows);
      total_ = std::max(1, r.rows * r.cols);
      index_ = r.index != nullptr ? r.index : bar.index;
    } else {
      index_ = bar.index;
    }
    height_ = std::max<int>(1, bar.height);
    width_ = bar.width;
  }

  int run(int number) {
    int n = start_occurrence();
    if (blank(n)) {
      n = first_filled();
      if (n == 0) {
        // Nothing to point at: the bar completes at once and counts as not visited.
        field_.visited = false;
        set_item_chosen(0);
        return number + 1;
      }
    }
    for (;;) {
      const Position at = position_of(open_, field_.element, n);
      set_current_area(at.row, at.col, height_, width_);
      open_.field_help = bar_.help;

      int key = key::kEnter;
      bool by_alert = false;
      if (!open_.complete_all) {
        const SavedArea saved = save_area(at.row, at.col, height_, width_);
        const std::uint8_t colour =
            open_.state[static_cast<std::size_t>(field_.element)].select_colour;
        for (int r = 0; r < height_; ++r) colour_cells(at.row + r, at.col, width_, colour);
        key = read_field_key();
        by_alert = alert_hit();
        restore_area(saved);
      }

      const auto [act, to] = resolve(key, n);
      switch (act) {
        case Act::kChoose:
          store(n);
          set_item_chosen(by_alert ? 0 : n);
          return number + 1;
        case Act::kForward:
          store(to);
          set_item_chosen(0);
          return number + 1;
        case Act::kBackward:
          set_item_chosen(0);
          return number - 1;
        case Act::kRefuse:
          keyboard::bell();
          break;
        case Act::kMove:
          n = to;
          break;
      }
    }
  }

 private:
  struct Outcome {
    Act act;
    int to;
  };

  int start_occurrence() const {
    if (index_ == nullptr) return 1;
    const std::int32_t i = to_long(load(*index_));
    return i < 1 || i > total_ ? 1 : static_cast<int>(i);
  }

  bool blank(int n) const {
    const Position at = position_of(open_, field_.element, n);
    return area_blank(at.row, at.col, width_, height_);
  }

  int first_filled() const {
    for (int i = 1; i <= total_; ++i) {
      if (!blank(i)) return i;
    }
    return 0;
  }

  bool wrap() const { return (bar_.flags & kWrap) != 0; }
  int first_of_column(int n) const { return n - (n - 1) % rows_; }
  int last_of_column(int n) const { return first_of_column(n) + rows_ - 1; }

  Step apply(int key, int n) const {
    if (completes_on_row(key)) return {Act::kChoose, n};
    switch (key) {
      case key::kEsc:
        return {Act::kBackward, n};
      case key::kDown:
        if (n != last_of_column(n)) return {Act::kMove, n + 1, key::kTab};
        return wrap() ? Step{Act::kMove, first_of_column(n), key::kTab} : Step{Act::kForward, n};
      case key::kUp:
        if (n != first_of_column(n)) return {Act::kMove, n - 1, key::kShiftTab};
        return wrap() ? Step{Act::kMove, last_of_column(n), key::kShiftTab}
                      : Step{Act::kForward, n};
      case key::kTab:
        if (n < total_) return {Act::kMove, n + 1, key::kTab};
        return wrap() ? Step{Act::kMove, 1, key::kTab} : Step{Act::kForward, n};
      case key::kShiftTab:
        if (n > 1) return {Act::kMove, n - 1, key::kShiftTab};
        return wrap() ? Step{Act::kMove, total_, key::kShiftTab} : Step{Act::kBackward, n};
      case key::kHome:
        return {Act::kMove, 1, key::kTab};
      case key::kEnd:
        return {Act::kMove, total_, key::kShiftTab};
      case key::kLeft: {
        const int to = n > rows_ ? n - rows_ : n + (total_ - rows_);
        if (to == n) return apply(key::kShiftTab, n);
        return {Act::kMove, to, key::kShiftTab};
      }
      case key::kRight: {
        const int to = n + rows_ <= total_ ? n + rows_ : n - (total_ - rows_);
        if (to == n) return apply(key::kTab, n);
        return {Act::kMove, to, key::kTab};
      }
      default:
        return {Act::kRefuse, n};
    }
  }

  // Applies a key and carries on past blank occurrences. A walk that goes round without
  // finding a filled occurrence (only possible with wrap) refuses the key.
  Outcome resolve(int key, int n) const {
    Step step = apply(key, n);
    for (int guard = 0; step.act == Act::kMove && blank(step.to); ++guard) {
      if (guard > 2 * total_ + 2) return {Act::kRefuse, n};
      step = apply(step.again, step.to);
    }
    return {step.act, step.to};
  }

  void store(int n) const {
    if (index_ != nullptr) assign(*index_, Value::of(n));
  }

  OpenScreen& open_;
  FieldRecord& field_;
  const PointBar& bar_;
  const Var* index_ = nullptr;
  int rows_ = 1;
  int total_ = 1;
  int height_ = 1;
  int width_ = 1;
};

}  // namespace

int point_field(OpenScreen& open, FieldRecord& field, int number) {
  const auto* bar = std::get_if<PointBar>(&open.element(field.element));
  if (bar == nullptr) {
    field.visited = false;
    return number + 1;
  }
  return BarRun(open, field, *bar).run(number);
}

}  // namespace guild::screen
