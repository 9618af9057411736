// Menus: the bar that moves over the items. A running menu only follows the neighbour links
// computed when its screen opened (screen/menu_neighbours.h), so every move is a lookup; a
// move that lands on an item whose area is all blanks applies the same key again from there,
// so the bar never rests on a blank item.
#include "screen/menu.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <variant>

#include "runtime/keyboard.h"
#include "runtime/keys.h"
#include "runtime/options.h"
#include "runtime/values.h"
#include "runtime/video.h"
#include "screen/field_keys.h"

namespace guild::screen {
namespace {

int g_item_chosen = 0;

// The text of an item: its constant text (expanded when compressed; a transparent zero
// byte takes the character on the screen), else the characters in its area.
std::string item_text(const OpenScreen& open, const ItemRecord& item) {
  const Element& e = open.element(item.element);
  std::string text;
  if (const auto* mi = std::get_if<MenuItem>(&e); mi != nullptr && !mi->text.empty()) {
    const std::string_view raw = mi->text;
    for (std::size_t i = 0; i < raw.size(); ++i) {
      const auto c = static_cast<unsigned char>(raw[i]);
      if (c == 0xFF && (mi->flags & kCompressed) != 0 && i + 2 < raw.size()) {
        text.append(static_cast<unsigned char>(raw[i + 2]), raw[i + 1]);
        i += 2;
      } else {
        text += raw[i];
      }
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '\0') text[i] = static_cast<char>(video::cell(item.row, item.col + i).ch);
    }
    return text;
  }
  const int width = std::max(0, item.width);
  text.assign(static_cast<std::size_t>(width), ' ');
  for (int i = 0; i < width; ++i) {
    text[static_cast<std::size_t>(i)] = static_cast<char>(video::cell(item.row, item.col + i).ch);
  }
  return text;
}

// The character that selects an item by letter, upper-cased; a blank never matches.
std::uint8_t selection_character(const OpenScreen& open, const ItemRecord& item) {
  const Element& e = open.element(item.element);
  const Var* key = nullptr;
  if (const auto* mi = std::get_if<MenuItem>(&e)) key = mi->key;
  if (const auto* fi = std::get_if<FormattedItem>(&e)) key = fi->key;
  if (key != nullptr) {
    return national_upper(static_cast<std::uint8_t>(to_long(load(*key)) & 0xFF));
  }
  const std::string text = item_text(open, item);
  const auto first = text.find_first_not_of(' ');
  if (first == std::string::npos) return ' ';
  return national_upper(static_cast<std::uint8_t>(text[first]));
}

const Var* item_help(const Element& e) {
  if (const auto* mi = std::get_if<MenuItem>(&e)) return mi->help;
  if (const auto* fi = std::get_if<FormattedItem>(&e)) return fi->help;
  return nullptr;
}

// Length of a string variable; -1 for a number.
int text_length(const Var& var) {
  switch (var.type) {
    case Type::kString:
    case Type::kPicture:
    case Type::kGroup:
      return var.size;
    default:
      return -1;
  }
}

// What one key does from one item.
enum class Act { kMove, kChoose, kForward, kBackward, kRefuse };
struct Step {
  Act act = Act::kRefuse;
  int to = -1;
  int next_key = 0;     // the key applied again when `to` is blank (0: the same key)
  bool choose = false;  // a move that chooses the item it lands on
};

class MenuRun {
 public:
  MenuRun(OpenScreen& open, FieldRecord& field, const Menu& menu)
      : open_(open),
        field_(field),
        menu_(menu),
        items_(field.items),
        n_(static_cast<int>(field.items.size())) {}

  bool blank(int i) const {
    const ItemRecord& item = items_[static_cast<std::size_t>(i)];
    return area_blank(item.row, item.col, std::max(1, item.width));
  }
  bool wrap() const { return (menu_.flags & kWrap) != 0; }

  // The item the bar starts on: the one whose text (cut or padded to the variable's length)
  // equals the variable, else item 1; then forward past blank items. -1: all are blank.
  int initial_item() const {
    int start = 0;
    if (menu_.variable != nullptr) {
      const Value current = load(*menu_.variable);
      const int length = text_length(*menu_.variable);
      for (int i = 0; i < n_; ++i) {
        std::string text = item_text(open_, items_[static_cast<std::size_t>(i)]);
        if (length >= 0) text.resize(static_cast<std::size_t>(length), ' ');
        if (compare(Value::of_text(text), current) == 0) {
          start = i;
          break;
        }
      }
    }
    for (int k = 0; k < n_; ++k) {
      const int i = (start + k) % n_;
      if (!blank(i)) return i;
    }
    return -1;
  }

  // Follows one kind of link from `from` to its end (the far end of a row).
  int chain_end(int from, bool right) const {
    int at = from;
    for (int steps = 0; steps < n_; ++steps) {
      const ItemRecord& item = items_[static_cast<std::size_t>(at)];
      const int next = right ? item.right : item.left;
      if (next < 0 || next == from) break;
      at = next;
    }
    return at;
  }

  Step by_letter(int key, int from) const {
    const std::uint8_t wanted = national_upper(static_cast<std::uint8_t>(key & 0xFF));
    const bool at_once = (menu_.flags & kChooseAtOnce) != 0;
    if (wanted == ' ') return {Act::kRefuse};
    for (int k = 1; k <= n_; ++k) {
      const int i = (from + k) % n_;
      if (selection_character(open_, items_[static_cast<std::size_t>(i)]) == wanted) {
        return {Act::kMove, i, 0, at_once};
      }
    }
    return {Act::kRefuse};
  }

  Step apply(int key, int from) const {
    const ItemRecord& item = items_[static_cast<std::size_t>(from)];
    switch (key) {
      case key::kEsc:
        return {Act::kBackward};
      case key::kEnter:
        return {Act::kChoose};
      case key::kUp:
        return item.up >= 0 ? Step{Act::kMove, item.up} : Step{Act::kBackward};
      case key::kDown:
        if (item.down >= 0) return {Act::kMove, item.down};
        return {wrap() ? Act::kChoose : Act::kForward};
      case key::kLeft:
        return {Act::kMove, item.left >= 0 ? item.left : chain_end(from, true)};
      case key::kRight:
        return {Act::kMove, item.right >= 0 ? item.right : chain_end(from, false)};
      case key::kTab:
        if (from + 1 < n_) return {Act::kMove, from + 1};
        return wrap() ? Step{Act::kMove, 0} : Step{Act::kForward};
      case key::kShiftTab:
        if (from > 0) return {Act::kMove, from - 1};
        return wrap() ? Step{Act::kMove, n_ - 1} : Step{Act::kBackward};
      case key::kHome:
        return {Act::kMove, 0, key::kTab};
      case key::kEnd:
        return {Act::kMove, n_ - 1, key::kShiftTab};
      default:
        return by_letter(key, from);
    }
  }

  // Applies a key and, while it lands on a blank item, the same key again from there. A
  // walk that finds only blank items leaves the bar where it was.
  Step resolve(int key, int from) const {
    Step step = apply(key, from);
    int again = key;
    for (int guard = 0; step.act == Act::kMove && blank(step.to); ++guard) {
      if (guard > 2 * n_ + 2) return {Act::kRefuse};
      if (step.next_key != 0) again = step.next_key;
      step = apply(again, step.to);
    }
    return step;
  }

  // Ends the menu on `current` as Enter does: unless an alert key brought the Enter, the
  // text goes into the variable and the item is chosen. The field's saved copy takes the
  // text either way, so a later update-from-saved selects this item.
  int choose(int current, int number, bool by_alert) {
    const std::string text = item_text(open_, items_[static_cast<std::size_t>(current)]);
    if (!by_alert && menu_.variable != nullptr) assign(*menu_.variable, Value::of_text(text));
    g_item_chosen = by_alert ? 0 : current + 1;
    const int occ = occurrence_of(open_, field_.element);
    if (occ >= 1 && static_cast<std::size_t>(occ) <= field_.saved.size()) {
      field_.saved[static_cast<std::size_t>(occ - 1)] = text;
    }
    return number + 1;
  }

  int run(int number) {
    int current = initial_item();
    if (current < 0) {
      g_item_chosen = 0;
      return number + 1;
    }
    for (;;) {
      const ItemRecord& item = items_[static_cast<std::size_t>(current)];
      const int width = std::max(1, item.width);
      g_item_chosen = current + 1;
      set_current_area(item.row, item.col, 1, width);
      const Var* help = item_help(open_.element(item.element));
      open_.field_help = help != nullptr ? help : menu_.help;

      int key = key::kEnter;
      bool by_alert = false;
      if (!open_.complete_all) {
        const std::uint8_t attribute = video::read_attribute(item.row, item.col);
        colour_cells(item.row, item.col, width,
                     open_.state[static_cast<std::size_t>(item.element)].select_colour);
        key = read_field_key();
        by_alert = alert_hit();
        colour_cells(item.row, item.col, width, attribute);
      }

      const Step step = resolve(key, current);
      switch (step.act) {
        case Act::kChoose:
          return choose(current, number, by_alert);
        case Act::kForward:
          g_item_chosen = 0;
          return number + 1;
        case Act::kBackward:
          g_item_chosen = 0;
          return number - 1;
        case Act::kRefuse:
          keyboard::bell();
          break;
        case Act::kMove:
          current = step.to;
          if (step.choose) return choose(current, number, false);
          break;
      }
    }
  }

 private:
  OpenScreen& open_;
  FieldRecord& field_;
  const Menu& menu_;
  const std::vector<ItemRecord>& items_;
  int n_;
};

}  // namespace

int item_chosen() {
  return g_item_chosen;
}
void set_item_chosen(int number) {
  g_item_chosen = number;
}

std::uint8_t national_upper(std::uint8_t c) {
  if (c >= 'a' && c <= 'z') return static_cast<std::uint8_t>(c - 'a' + 'A');
  const std::string_view lower = options::lower_alphabet();
  const std::string_view upper = options::upper_alphabet();
  const auto at = lower.find(static_cast<char>(c));
  if (c != 0 && at != std::string_view::npos && at < upper.size()) {
    return static_cast<std::uint8_t>(upper[at]);
  }
  return c;
}

int run_menu(OpenScreen& open, FieldRecord& menu, int number) {
  const auto* m = std::get_if<Menu>(&open.element(menu.element));
  if (m == nullptr || menu.items.empty()) {
    g_item_chosen = 0;
    return number + 1;
  }
  return MenuRun(open, menu, *m).run(number);
}

}  // namespace guild::screen
