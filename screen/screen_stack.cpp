// The stack of open screens: opening a screen (its place, its colours and the passes that
// register its fields and paint it), closing it again with what lay beneath put back, and
// the areas saved beneath windows.
#include "screen/screen_stack.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "runtime/procedures.h"
#include "runtime/video.h"
#include "screen/colours.h"
#include "screen/geometry.h"
#include "screen/screen_detail.h"

namespace guild::screen {

using namespace detail;

namespace {

std::vector<std::unique_ptr<OpenScreen>> g_stack;

void draw_constant(const OpenScreen& open, int index, std::string_view text, bool compressed) {
  const std::string expanded = expand_text(text, compressed);
  const std::uint8_t attr = open.state[index].colour;
  for (int occ = 1, n = occurrences(open, index); occ <= n; ++occ) {
    const Position at = position_of(open, index, occ);
    video::write_cells(at.row, at.col, static_cast<int>(expanded.size()), attr,
                       video::kUseAttribute | video::kZeroTransparent,
                       reinterpret_cast<const std::uint8_t*>(expanded.data()));
  }
}

void colour_all_occurrences(const OpenScreen& open, int index, int width, int height) {
  const std::uint8_t attr = open.state[index].colour;
  for (int occ = 1, n = occurrences(open, index); occ <= n; ++occ) {
    const Position at = position_of(open, index, occ);
    for (int r = 0; r < height; ++r) colour_cells(at.row + r, at.col, width, attr);
  }
}

void clear_area(int top, int left, int height, int width, std::uint8_t attr) {
  const std::string blanks(static_cast<std::size_t>(std::max(0, width)), ' ');
  for (int r = top; r < top + height; ++r) write_chars(r, left, blanks, attr, false);
}

}  // namespace

namespace detail {

OpenScreen* owner_of(const Element* element, int& index) {
  for (auto it = g_stack.rbegin(); it != g_stack.rend(); ++it) {
    const auto& els = (*it)->screen->elements;
    if (!els.empty() && element >= els.data() && element < els.data() + els.size()) {
      index = static_cast<int>(element - els.data());
      return it->get();
    }
  }
  return nullptr;
}

}  // namespace detail

FieldRecord* OpenScreen::field(int number) {
  if (number < 1 || number > static_cast<int>(fields.size())) return nullptr;
  return &fields[static_cast<std::size_t>(number - 1)];
}

// --- Saved areas -----------------------------------------------------------------------------

SavedArea save_area(int top, int left, int height, int width) {
  SavedArea s;
  s.mono = video::mono_attributes();
  s.top = clamp(top, 1, kRows);
  s.left = clamp(left, 1, kCols);
  s.height = std::max(0, std::min(height, kRows - s.top + 1));
  s.width = std::max(0, std::min(width, kCols - s.left + 1));
  s.cursor = {video::cursor_row(), video::cursor_col(), video::cursor_shape()};
  s.cells.reserve(static_cast<std::size_t>(s.width * s.height));
  for (int r = 0; r < s.height; ++r) {
    for (int c = 0; c < s.width; ++c) s.cells.push_back(video::cell(s.top + r, s.left + c));
  }
  return s;
}

void restore_area(const SavedArea& saved) {
  host::CellGrid grid = video::cells();
  const bool remap = !saved.mono && video::mono_attributes();
  for (int r = 0; r < saved.height; ++r) {
    for (int c = 0; c < saved.width; ++c) {
      host::Cell cell = saved.cells[static_cast<std::size_t>(r * saved.width + c)];
      if (remap) cell.attr = video::map_attribute(cell.attr);
      grid[static_cast<std::size_t>((saved.top + r - 1) * kCols + saved.left + c - 1)] = cell;
    }
  }
  video::restore_cells(grid);
  video::set_cursor(saved.cursor.row, saved.cursor.col);
  video::set_cursor_shape(saved.cursor.shape);
}

// --- Opening and closing ---------------------------------------------------------------------

namespace {

// Links a menu's items to their neighbours once the last of them is registered.
void link_menu_items(const OpenScreen& open, FieldRecord& menu) {
  const auto& m = std::get<Menu>(open.element(menu.element));
  compute_neighbours(menu.items, (m.flags & kWrap) != 0);
}

void first_pass(OpenScreen& open, AttributeImage& image) {
  const auto& els = open.screen->elements;
  const int n = static_cast<int>(els.size());
  // Which repeat each element lies in.
  for (int i = 0; i < n; ++i) {
    if (const auto* rep = std::get_if<Repeat>(&els[i])) {
      for (int j = i + 1; j <= i + rep->elements && j < n; ++j) {
        open.state[static_cast<std::size_t>(j)].repeat = i;
      }
    }
  }
  FieldRecord* menu = nullptr;
  int items_left = 0;
  for (int i = 0; i < n; ++i) {
    const Element& e = els[i];
    if (const auto* paint = std::get_if<Paint>(&e)) {
      const std::uint8_t c = paint_colour(*paint);
      for (int occ = 1, count = occurrences(open, i); occ <= count; ++occ) {
        const Position at = position_of(open, i, occ);
        for (int r = 0; r < paint->rows; ++r) {
          const int row = at.row + r;
          if (row < 1 || row > kRows) continue;
          if (!(paint->flags & kKeep)) {
            const std::string blanks(paint->cols, ' ');
            write_chars(row, at.col, blanks, 0, true);
          }
          if (!(paint->flags & kFromBeneath)) {
            colour_cells(row, at.col, paint->cols, c);
            for (int k = 0; k < paint->cols; ++k) {
              const int col = at.col + k;
              if (col >= 1 && col <= kCols) {
                image[static_cast<std::size_t>((row - 1) * kCols + col - 1)] =
                    video::read_attribute(row, col);
              }
            }
          }
        }
      }
      continue;
    }
    if (items_left > 0 &&
        (std::holds_alternative<MenuItem>(e) || std::holds_alternative<FormattedItem>(e))) {
      ItemRecord item;
      item.element = i;
      const Position at = position_of(open, i, 1);
      item.row = at.row;
      item.col = at.col;
      item.width = item_width(e);
      menu->items.push_back(item);
      if (--items_left == 0) link_menu_items(open, *menu);
      continue;
    }
    if (is_field(e)) {
      FieldRecord f;
      f.element = i;
      f.saved.assign(static_cast<std::size_t>(occurrences(open, i)), std::nullopt);
      open.fields.push_back(std::move(f));
      if (const auto* m = std::get_if<Menu>(&e)) {
        menu = &open.fields.back();
        items_left = m->items;
      }
    }
  }
  if (menu && items_left > 0 && !menu->items.empty()) link_menu_items(open, *menu);
}

void third_pass(OpenScreen& open) {
  const auto& els = open.screen->elements;
  for (int i = 0; i < static_cast<int>(els.size()); ++i) {
    const Element& e = els[i];
    std::visit(
        Overload{
            [&](const ConstantText& x) {
              draw_constant(open, i, x.text, (x.flags & kCompressed) != 0);
            },
            [&](const ScreenString& x) { colour_all_occurrences(open, i, x.length, 1); },
            [&](const MenuItem& x) {
              if (!x.text.empty()) {
                draw_constant(open, i, x.text, (x.flags & kCompressed) != 0);
              } else {
                colour_all_occurrences(open, i, x.length, 1);
              }
            },
            [&](const FormattedValue&) { colour_all_occurrences(open, i, width_of(open, i), 1); },
            [&](const FormattedItem&) { colour_all_occurrences(open, i, width_of(open, i), 1); },
            [&](const EntryField&) { colour_all_occurrences(open, i, width_of(open, i), 1); },
            [&](const Menu&) { colour_all_occurrences(open, i, width_of(open, i), 1); },
            [&](const TextField& x) { colour_all_occurrences(open, i, x.cols, x.rows); },
            [](const auto&) {},
        },
        e);
  }
}

}  // namespace

void open_screen(const Screen& screen) {
  // A procedure's return closes the screens it left open (runtime/procedures.h).
  set_screen_depth_hooks(&screen_depth, &close_screens_to);
  const int rows = screen.rows == 0 ? kRows : std::min<int>(screen.rows, kRows);
  const int cols = screen.cols == 0 ? kCols : std::min<int>(screen.cols, kCols);
  const bool full = screen.rows == 0;
  const bool keep = (screen.flags & kKeep) != 0;

  Position at;
  if (full) {
    while (!g_stack.empty()) close_screen();
  } else {
    at = window_origin(screen, rows, cols);
  }
  const int top = at.row, left = at.col;

  auto rec = std::make_unique<OpenScreen>();
  OpenScreen& open = *rec;
  open.screen = &screen;
  open.top = top;
  open.left = left;
  open.rows = rows;
  open.cols = cols;
  open.help = screen.help;
  enter_colours(open);
  open.state.assign(screen.elements.size(), ElementState{});

  if (!full) open.saved = save_area(top, left, rows, cols);
  if (!keep) clear_area(top, left, rows, cols, open.colour);

  AttributeImage image{};
  for (int r = 1; r <= kRows; ++r) {
    for (int c = 1; c <= kCols; ++c) {
      image[static_cast<std::size_t>((r - 1) * kCols + c - 1)] = video::read_attribute(r, c);
    }
  }
  g_stack.push_back(std::move(rec));

  first_pass(open, image);
  for (int i = 0; i < static_cast<int>(screen.elements.size()); ++i) {
    if (!std::holds_alternative<Repeat>(screen.elements[i])) element_colours(open, image, i);
  }
  third_pass(open);
  open.current = 1;
  open.returned = 0;
  publish_focus();
}

void close_screen() {
  if (g_stack.empty()) return;
  std::unique_ptr<OpenScreen> rec = std::move(g_stack.back());
  g_stack.pop_back();
  if (rec->saved) restore_area(*rec->saved);
  leave_colours(*rec, current_screen());
  if (g_stack.empty() && !rec->saved) clear_area(1, 1, kRows, kCols, default_colour());
  publish_focus();
}

int screen_depth() {
  return static_cast<int>(g_stack.size());
}

void close_screens_to(int depth) {
  while (static_cast<int>(g_stack.size()) > std::max(0, depth)) close_screen();
}

OpenScreen* current_screen() {
  return g_stack.empty() ? nullptr : g_stack.back().get();
}

void reset_screens() {
  g_stack.clear();
  set_current_area(1, 1, 1, 1);
  reset_colours();
}

}  // namespace guild::screen
