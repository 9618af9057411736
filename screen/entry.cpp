// The accept loop: fields run one at a time in screen order, moving forward and back
// (visited flags, go-back symbols, repeat occurrences), the complete-all pass and pause
// prompts.
#include "screen/entry.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <optional>

#include "runtime/error.h"
#include "runtime/halt.h"
#include "runtime/keyboard.h"
#include "runtime/keys.h"
#include "runtime/picture.h"
#include "runtime/video.h"
#include "screen/field_edit.h"
#include "screen/menu.h"
#include "screen/picture_editor.h"
#include "screen/point_bar.h"
#include "screen/screen_detail.h"
#include "screen/text_editor.h"
#include "screen/text_field.h"

namespace guild::screen {

using detail::back_of;
using detail::help_of;

namespace {

// The first and last field numbers of a repeat (given, or those of the fields inside).
std::pair<int, int> repeat_fields(const OpenScreen& open, int repeat) {
  const auto& rep = std::get<Repeat>(open.element(repeat));
  // The given numbers are used only when both are set; one alone is ignored and the fields are
  // searched instead.
  if (rep.first_field != 0 && rep.last_field != 0) return {rep.first_field, rep.last_field};
  int first = 0, last = 0;
  // Field numbers start at 1 while the list starts at 0, hence i + 1. With the list entries 2 to 4
  // inside the repeat the result is {3, 5}; with none inside it is {0, 0}, which matches no field.
  for (int i = 0; i < static_cast<int>(open.fields.size()); ++i) {
    if (open.state[static_cast<std::size_t>(open.fields[i].element)].repeat == repeat) {
      if (first == 0) first = i + 1;
      last = i + 1;
    }
  }
  return {first, last};
}

int repeat_index(const Repeat& rep) {
  return rep.index ? static_cast<int>(to_long(load(*rep.index))) : 1;
}

// Zero means the field last returned, a positive number is absolute, and a negative one is
// relative with -16384 as its centre. With field 5 returned, -16384 gives 5, -16385 gives 4 and
// -16383 gives 6. The result is not limited to existing fields; accept does that.
int resolve_number(const OpenScreen& open, int n) {
  if (n == 0) return open.returned;
  if (n < 0) return n + 16384 + open.returned;
  return n;
}

// Pause prompt: the prompt over the saved area, one key, the area restored.
int run_pause(OpenScreen& open, int number) {
  if (open.complete_all) return number + 1;
  const detail::FieldView v = detail::view_of(open, number);
  const auto& prompt = std::get<PausePrompt>(open.element(v.element)).prompt;
  const int width = static_cast<int>(prompt.size());
  std::optional<SavedArea> saved;
  // An empty prompt draws and saves nothing, but still waits for its key.
  if (width > 0) {
    saved = save_area(v.at.row, v.at.col, 1, width);
    video::write_cells(v.at.row, v.at.col, width, v.colour, video::kUseAttribute,
                       reinterpret_cast<const std::uint8_t*>(prompt.data()));
  }
  const int key = read_field_key();
  if (saved) restore_area(*saved);
  // An alert key arrives here as Enter, so it moves forward whatever its own code is.
  if (key == key::kEsc || key == key::kUp) return number - 1;
  return number + 1;
}

// Runs one field and answers with a target number: above `number` is forward, equal is stay, below
// is backward. Menus and point bars give the target themselves, the editors through their exit.
int run_field(OpenScreen& open, int number) {
  FieldRecord& f = *open.field(number);
  const Element& e = open.element(f.element);
  EditResult result;
  switch (kind_of(e)) {
    case Kind::kEntry: {
      const auto& x = std::get<EntryField>(e);
      if (x.picture == nullptr) {
        // A stop without a picture takes no keys, so it is marked unvisited again; otherwise
        // moving back would land on it and be sent straight forward.
        f.visited = false;
        return number + 1;
      }
      result = x.picture->kind() == PictureKind::kText ? edit_text(open, number)
                                                       : edit_picture(open, number);
      break;
    }
    case Kind::kTextField:
      result = edit_text_field(open, number);
      break;
    case Kind::kPause:
      return run_pause(open, number);
    case Kind::kMenu:
      return run_menu(open, f, number);
    case Kind::kPointBar:
      return point_field(open, f, number);
    default:
      return number + 1;
  }
  switch (result.exit) {
    case Exit::kForward:
      return number + 1;
    case Exit::kBackward:
      return number - 1;
    case Exit::kStay:
      return number;
  }
  return number + 1;
}

// Makes the field, at its current occurrence, the current area. Only text fields and point bars
// are taller than one row.
void set_field_area(OpenScreen& open, int number) {
  const FieldRecord& f = *open.field(number);
  const Element& e = open.element(f.element);
  const Position at = position_of(open, f.element, occurrence_of(open, f.element));
  int height = 1;
  if (const auto* t = std::get_if<TextField>(&e)) height = t->rows;
  if (const auto* b = std::get_if<PointBar>(&e)) height = b->height;
  set_current_area(at.row, at.col, height, width_of(open, f.element));
}

}  // namespace

int accept() {
  OpenScreen* open = current_screen();
  if (open == nullptr) halt("", kNoOpenScreen);
  const int n = static_cast<int>(open->fields.size());
  if (n == 0) return 0;

  int cur = open->current;
  const int ret = open->returned;
  // After a jump the fields strictly between the two ends lose their visited mark, so going back
  // passes over them. With 2 returned and 6 current, fields 3, 4 and 5 are cleared; the limits
  // keep the loop inside the list.
  if (std::abs(cur - ret) > 1) {
    const int lo = std::max(1, std::min(cur, ret) + 1);
    const int hi = std::min(n, std::max(cur, ret) - 1);
    for (int i = lo; i <= hi; ++i) open->fields[static_cast<std::size_t>(i - 1)].visited = false;
  }

  for (;;) {
    // Completing the last field leaves current at n + 1, so the next call starts again at field 1.
    if (cur > n || cur < 1) cur = 1;
    FieldRecord& f = open->fields[static_cast<std::size_t>(cur - 1)];
    const Element& e = open->element(f.element);
    const int rep = open->state[static_cast<std::size_t>(f.element)].repeat;
    // The step to the next occurrence is left over from the previous call, so the caller still saw
    // the index of the completed one. It must come before the area is set and the field runs, as
    // both work on the new occurrence.
    if (open->repeat_advance && rep >= 0) {
      open->repeat_advance = false;
      if (const Var* index = std::get<Repeat>(open->element(rep)).index) increment(*index);
    }
    f.visited = true;
    open->field_help = help_of(e);
    set_field_area(*open, cur);
    // Set before the field runs, because a go-back value of 0 or below is counted from this
    // number.
    open->returned = cur;

    const int target = run_field(*open, cur);
    // Only the comparison with cur matters; how far the target lies ahead is not used.
    if (target >= cur) {
      if (target == cur) {
        open->current = cur;
        return cur;
      }
      int next = cur + 1;
      if (rep >= 0 && !std::holds_alternative<PointBar>(e)) {
        const auto& r = std::get<Repeat>(open->element(rep));
        const auto [first, last] = repeat_fields(*open, rep);
        // With 3 rows by 2 columns and fields 4 to 5 inside, completing field 5 at index 2 leads
        // back to field 4 with an advance pending; at index 6 it leads on to field 6.
        if (cur == last && repeat_index(r) < std::max(1, r.rows * r.cols)) {
          next = first;
          open->repeat_advance = true;
        }
      }
      // Each call completes one field of the complete-all pass, so the pass ends here, once the
      // last field is behind.
      if (next > n) open->complete_all = false;
      open->current = next;
      return cur;
    }

    // Backward.
    if (rep < 0) f.visited = false;
    // A repeated field keeps its visited mark above, since one record serves all its occurrences
    // and clearing it would make the search below skip the earlier ones.
    int t;
    if (const Var* back = back_of(e)) {
      t = resolve_number(*open, static_cast<int>(to_long(load(*back))));
    } else {
      t = cur - 1;
      if (rep >= 0 && !std::holds_alternative<PointBar>(e)) {
        const auto& r = std::get<Repeat>(open->element(rep));
        const auto [first, last] = repeat_fields(*open, rep);
        // Leaving field 4 of fields 4 to 6 backward at index 3 sets the index to 2 and goes to
        // field 6. The index changes at once because the loop goes on within this call.
        if (cur == first && r.index && repeat_index(r) > 1) {
          decrement(*r.index);
          t = last;
        }
      }
    }
    if (cur == 1 && t < 1) {
      keyboard::bell();
      t = 1;
    } else {
      // A target past the end becomes the last field, then the search runs down to a visited one.
      // If there is none, field 1 is taken, visited or not.
      if (t > n) t = n;
      while (t >= 1 && !open->fields[static_cast<std::size_t>(t - 1)].visited) --t;
      if (t < 1) t = 1;
    }
    cur = t;
  }
}

// The alert list outlives an accept and has 16 slots, so it is emptied first; this also drops
// ranges the caller had added.
int accept_with_ctrl_keys() {
  alert();
  alert(key::kCtrlEnter);
  alert(key::kCtrlEsc);
  return accept();
}

Turn accept_turn(int own_ctrl_enter) {
  Turn turn;
  turn.field = accept_with_ctrl_keys();
  // The key has to come from last_key, as the field itself saw an alert key only as Enter.
  turn.last = keyboard::last_key();
  turn.leave = turn.last == key::kCtrlEsc;
  turn.again =
      turn.last == key::kCtrlEnter && (own_ctrl_enter == 0 || turn.field != own_ctrl_enter);
  if (turn.again) complete_all_from_saved();
  return turn;
}

void complete_all_from_saved() {
  // The saved values go back first, so the pass completes the fields with them and not with a
  // half-typed entry.
  update_from_saved();
  select_field(-16384);
  select_field(-1);
}

}  // namespace guild::screen
