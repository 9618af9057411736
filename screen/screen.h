// The screen layer as procedures use it: screens as constant tables of typed elements
// (screen/elements.h), the stack of open screens (screen/screen_stack.h), their geometry
// (screen/geometry.h), the field-range operations (screen/field_ranges.h), the colours
// (screen/colours.h) and the statement-level drawing (screen/drawing.h). Procedures include
// this header; the parts keep one concern each.
//
// The work bytes of a screen (effective colour and selection colour) live in the open-screen
// record, so the tables stay constant.
//
// Coordinates: element rows and columns are relative to the window (1, 1 = its top-left
// cell). The statement-level operations (show, blank, scroll, set_cursor, field_row,
// field_col) use the same window-relative coordinates of the current screen; without an open
// screen they are screen coordinates. The current area is kept in screen coordinates.
//
// Menus and point bars are run by their own modules (screen/menu.h, screen/point_bar.h),
// which the accept loop (screen/entry.h) calls.
#pragma once

#include "screen/colours.h"
#include "screen/drawing.h"
#include "screen/elements.h"
#include "screen/field_ranges.h"
#include "screen/geometry.h"
#include "screen/screen_stack.h"
