// The libraries that draw PDF printouts (cairo with pango), loaded at the first printout.
//
// Linked into the program, they and the forty-odd shared objects they need would be mapped
// and relocated at every start, which was most of what a start cost; most runs never print
// to a PDF. The functions the printout uses are looked up once, by name, from the library
// on the system.
#pragma once

#include <cairo-pdf.h>
#include <cairo.h>
#include <pango/pangocairo.h>

#include <string>

namespace guild::host {

// clang-format off
#define GUILD_PDF_FUNCTIONS(X) \
  X(cairo_create) \
  X(cairo_destroy) \
  X(cairo_font_options_create) \
  X(cairo_font_options_destroy) \
  X(cairo_font_options_set_hint_metrics) \
  X(cairo_font_options_set_hint_style) \
  X(cairo_move_to) \
  X(cairo_pdf_surface_create_for_stream) \
  X(cairo_set_source_rgb) \
  X(cairo_show_page) \
  X(cairo_status_to_string) \
  X(cairo_surface_destroy) \
  X(cairo_surface_finish) \
  X(cairo_surface_status) \
  X(g_object_unref) \
  X(pango_cairo_context_set_font_options) \
  X(pango_cairo_font_map_new) \
  X(pango_cairo_show_layout) \
  X(pango_cairo_update_context) \
  X(pango_context_set_round_glyph_positions) \
  X(pango_font_description_free) \
  X(pango_font_description_from_string) \
  X(pango_font_description_set_absolute_size) \
  X(pango_font_map_create_context) \
  X(pango_layout_context_changed) \
  X(pango_layout_get_context) \
  X(pango_layout_get_extents) \
  X(pango_layout_new) \
  X(pango_layout_set_font_description) \
  X(pango_layout_set_text)
// clang-format on

struct PdfLibrary {
#define GUILD_PDF_MEMBER(name) decltype(&::name) name = nullptr;
  GUILD_PDF_FUNCTIONS(GUILD_PDF_MEMBER)
#undef GUILD_PDF_MEMBER
};

// The functions, loaded at the first call (from any thread, once); nullptr when the
// library or one of them is missing, and `error` then says which.
const PdfLibrary* pdf_library(std::string& error);

}  // namespace guild::host
