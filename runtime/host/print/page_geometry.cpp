#include "runtime/host/print/page_geometry.h"

#include <algorithm>
#include <cmath>

namespace guild::host {
namespace {

constexpr double kColumnWidth = 7.2;  // 10 characters an inch
constexpr double kLinePitch = 12;     // 6 lines an inch
constexpr double kTopMargin = 36;     // half an inch above and below the lines

}  // namespace

PageGeometry page_geometry(const Paper& paper, const Margins& margins, int columns) {
  PageGeometry g;
  columns = std::max(columns, 1);
  // Centred on the sheet, so the wider of the two side margins holds on both sides.
  const double side = std::max({margins.left, margins.right, kLeastMargin});
  const double room = std::max(0.0, paper.width - 2 * side);
  g.column = std::min(kColumnWidth, room / columns);
  g.left = (paper.width - columns * g.column) / 2;
  g.top = std::max({kTopMargin, margins.top, kLeastMargin});
  const double bottom = std::max({kTopMargin, margins.bottom, kLeastMargin});
  g.pitch = kLinePitch;
  g.lines = std::max(1, static_cast<int>(std::floor((paper.height - g.top - bottom) / g.pitch)));
  return g;
}

int label_page_lines(int page_lines, int label_lines) {
  if (label_lines <= 0 || label_lines > page_lines) return page_lines;
  return page_lines / label_lines * label_lines;
}

}  // namespace guild::host
