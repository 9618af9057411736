// Element access: what every element kind answers (kind, flags, place, colour bytes, its
// variable and picture) and the constant texts of menu items, expanded.
#include "screen/elements.h"

#include <type_traits>

#include "runtime/picture.h"
#include "screen/screen_detail.h"

namespace guild::screen {

using detail::Overload;

// ConstantText and ScreenString both answer kString, so the kind alone cannot tell a constant text
// from a string kept in the cells; test the variant alternative for that. There is no catch-all
// case, so a new alternative in Element needs its own line here before this compiles.
Kind kind_of(const Element& element) {
  return std::visit(Overload{
                        [](const ConstantText&) { return Kind::kString; },
                        [](const ScreenString&) { return Kind::kString; },
                        [](const MenuItem&) { return Kind::kMenuItem; },
                        [](const FormattedValue&) { return Kind::kValue; },
                        [](const FormattedItem&) { return Kind::kFormattedItem; },
                        [](const Paint&) { return Kind::kPaint; },
                        [](const Repeat&) { return Kind::kRepeat; },
                        [](const EntryField&) { return Kind::kEntry; },
                        [](const Menu&) { return Kind::kMenu; },
                        [](const PausePrompt&) { return Kind::kPause; },
                        [](const PointBar&) { return Kind::kPointBar; },
                        [](const TextField&) { return Kind::kTextField; },
                    },
                    element);
}

// These five kinds are the ones run_field has a case for; a new field kind has to be added in both
// places.
bool is_field(const Element& element) {
  switch (kind_of(element)) {
    case Kind::kEntry:
    case Kind::kMenu:
    case Kind::kPause:
    case Kind::kPointBar:
    case Kind::kTextField:
      return true;
    default:
      return false;
  }
}

std::uint16_t flags_of(const Element& element) {
  return std::visit([](const auto& x) { return x.flags; }, element);
}

// A Repeat has no row or column of its own, so it answers 1, the window's first row, and col_of
// does the same for the column.
int row_of(const Element& element) {
  return std::visit(Overload{[](const Repeat&) { return 1; },
                             [](const auto& x) { return static_cast<int>(x.row); }},
                    element);
}

int col_of(const Element& element) {
  return std::visit(Overload{[](const Repeat&) { return 1; },
                             [](const auto& x) { return static_cast<int>(x.col); }},
                    element);
}

namespace detail {

namespace {

// What `get` reads from the element, for kinds that have it; `none` for the others. `get`
// names the member in its return type, so a kind without the member is not a candidate.
template <class T, class Get>
T member_or(const Element& e, Get get, T none) {
  // Every branch must yield the same type for the visit, hence the explicit T; the small stored
  // integers and the pointers both pass through it.
  return std::visit(
      [&](const auto& x) -> T {
        // The test works only because each getter spells out its return type: for a kind without
        // the member that type fails to form and the getter is simply not invocable. With a
        // deduced return type the compiler would have to look into the body and stop with an
        // error.
        if constexpr (std::is_invocable_v<Get, decltype(x)>) {
          return get(x);
        } else {
          return none;
        }
      },
      e);
}

}  // namespace

std::uint8_t colour_byte(const Element& e) {
  return std::visit([](const auto& x) { return x.colour; }, e);
}

// A result of 0 may mean a kind without a selection colour or an element that leaves it at 0; the
// two look alike to the caller.
std::uint8_t select_colour_byte(const Element& e) {
  return member_or<std::uint8_t>(
      e, [](const auto& x) -> decltype(x.select_colour) { return x.select_colour; }, 0);
}

const Var* variable_of(const Element& e) {
  return member_or<const Var*>(
      e, [](const auto& x) -> decltype(x.variable) { return x.variable; }, nullptr);
}

// nullptr covers both a kind without a picture and an element that names none, such as an entry
// field that is only a stop.
const Picture* picture_of(const Element& e) {
  return member_or<const Picture*>(
      e, [](const auto& x) -> decltype(x.picture) { return x.picture; }, nullptr);
}

const Var* back_of(const Element& e) {
  return member_or<const Var*>(
      e, [](const auto& x) -> decltype(x.back) { return x.back; }, nullptr);
}

const Var* help_of(const Element& e) {
  return member_or<const Var*>(
      e, [](const auto& x) -> decltype(x.help) { return x.help; }, nullptr);
}

// Run-length expansion: FF c n stands for n copies of c.
std::string expand_text(std::string_view text, bool compressed) {
  if (!compressed) return std::string(text);
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Plain char may be signed, and then the byte FF would read as -1 and never equal 0xFF.
    const auto b = static_cast<std::uint8_t>(text[i]);
    // A run needs two more bytes, the character and then the count: 41 FF 2D 05 42 gives A, five
    // dashes and B. A count of 0 adds nothing, and a literal FF can only be written as a run.
    if (b == 0xFF && i + 2 < text.size()) {
      // The count goes through an unsigned byte, so runs reach 255; a negative char would turn
      // into a huge length.
      out.append(static_cast<std::uint8_t>(text[i + 2]), text[i + 1]);
      i += 2;
    } else if (b == 0xFF) {
      break;  // a truncated run at the end: nothing more to draw
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

int item_width(const Element& e) {
  if (const auto* item = std::get_if<MenuItem>(&e)) {
    // A text decides the width by its expanded size, not by its stored bytes: FF 2D 05 is three
    // bytes but five cells. The length member counts only for an item without text.
    if (!item->text.empty()) {
      return static_cast<int>(expand_text(item->text, (item->flags & kCompressed) != 0).size());
    }
    return item->length;
  }
  if (const auto* item = std::get_if<FormattedItem>(&e)) {
    return item->picture ? item->picture->length : 0;
  }
  return 0;
}

// Empty for a formatted item and for a menu item without a constant text, since what those show
// stands in the screen cells.
std::string item_text(const Element& e) {
  if (const auto* item = std::get_if<MenuItem>(&e)) {
    return expand_text(item->text, (item->flags & kCompressed) != 0);
  }
  return {};
}

}  // namespace detail

}  // namespace guild::screen
