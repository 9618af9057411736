// Where the lines and columns of a printed page go on the paper: the columns centred across
// the sheet at 10 characters an inch where they fit inside the printable area, narrower
// where they do not; lines at 6 an inch between half-inch margins (or the printable area's,
// when larger). Sizes in PostScript points.
#pragma once

#include "runtime/host/print/paper.h"

namespace guild::host {

struct PageGeometry {
  double left = 0;    // the left edge of column 1
  double column = 0;  // the width of one column
  double top = 0;     // the top of line 1
  double pitch = 0;   // from one line to the next
  int lines = 0;      // lines on a page
};

// The geometry for pages `columns` wide on `paper` whose printable area leaves `margins`.
PageGeometry page_geometry(const Paper& paper, const Margins& margins, int columns);

// The lines of a page that holds labels of `label_lines` lines each, none cut by the end of
// a page: a whole number of labels (the page's lines when a label is taller than the page).
int label_page_lines(int page_lines, int label_lines);

}  // namespace guild::host
