// The frame the member browses share: full blocks along the top and bottom rows and down the
// outer columns of a window `Width` columns wide, the shaded cells of rows 3 and 15, the two
// stops after the locator and the four key instructions at the foot.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "screen/element_parts.h"
#include "screen/screen.h"

namespace guild::app {

template <std::uint8_t Width>
struct BrowseFrameText {
  static constexpr char top[] = {'\xFF', '\xDB', static_cast<char>(Width)};
  static constexpr char side[] = {'\xDB', '\xFF', '\x00', static_cast<char>(Width - 2), '\xDB'};
};

// The shaded cells of column 2 on rows 15 to 17.
constexpr std::array<screen::Element, 2> kBrowseRow15Shading = {
    screen::Repeat{.rows = 3, .elements = 1},
    screen::ConstantText{
        .flags = screen::kHasText, .colour = 0x11, .row = 15, .col = 2, .text = "\xDB"},
};

// The blocks of the frame and the shading of row 15: drawn before the title.
template <std::uint8_t Width>
constexpr std::array<screen::Element, 6> browse_frame() {
  using namespace screen;
  using Text = BrowseFrameText<Width>;
  return join(std::to_array<Element>({
                  Repeat{.rows = 2, .row_step = 24, .elements = 1},
                  ConstantText{.flags = kHasText | kCompressed,
                               .colour = 0x1F,
                               .row = 1,
                               .col = 1,
                               .text = std::string_view(Text::top, sizeof Text::top)},
                  Repeat{.rows = 23, .elements = 1},
                  ConstantText{.flags = kHasText | kCompressed,
                               .colour = 0x1F,
                               .row = 2,
                               .col = 1,
                               .text = std::string_view(Text::side, sizeof Text::side)},
              }),
              kBrowseRow15Shading);
}

// The shading of row 3: drawn after the title.
constexpr std::array<screen::Element, 2> kBrowseRow3Shading = {
    screen::ConstantText{
        .flags = screen::kHasText, .colour = 0x11, .row = 3, .col = 16, .text = "  "},
    screen::ConstantText{
        .flags = screen::kHasText, .colour = 0x11, .row = 3, .col = 19, .text = "    "},
};

// Fields 1 and 2, after the locator: stops for the procedure.
constexpr std::array<screen::Element, 2> kBrowseStops = {
    screen::EntryField{.flags = screen::kFromBeneath, .row = 4, .col = 48},
    screen::EntryField{.flags = screen::kFromBeneath, .row = 4, .col = 48},
};

// The key instructions on rows 23 and 24: Ins and Del from column `left`, Enter from
// `enter`, Ctrl-Esc from `exit`.
constexpr std::array<screen::Element, 4> browse_keys(std::uint8_t left, std::uint8_t enter,
                                                     std::uint8_t exit) {
  using namespace screen;
  return {
      ConstantText{.flags = kHasText, .colour = 0x1B, .row = 23, .col = left, .text = "Ins to Add"},
      ConstantText{
          .flags = kHasText, .colour = 0x1B, .row = 23, .col = enter, .text = "Enter to Change"},
      ConstantText{
          .flags = kHasText, .colour = 0x1B, .row = 24, .col = left, .text = "Del to Delete"},
      ConstantText{
          .flags = kHasText, .colour = 0x1B, .row = 24, .col = exit, .text = "Ctrl-Esc to Exit"},
  };
}

}  // namespace guild::app
