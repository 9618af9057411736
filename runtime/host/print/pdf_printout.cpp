#include "runtime/host/print/pdf_printout.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>

#include "runtime/host/print/page_geometry.h"
#include "runtime/host/print/pdf_library.h"
#include "runtime/host/print/print_head.h"

namespace guild::host {
namespace {

// The drawing functions; render_pdf() makes sure they are loaded before anything draws.
const PdfLibrary& pdf() {
  std::string unused;
  return *pdf_library(unused);
}

constexpr const char* kFont = "DejaVu Sans Mono";
constexpr int kFormColumns = 80;
// Labels: the space kept free inside a cell, the largest size and the line pitch.
constexpr double kCellPadX = 3 * kPointsPerMm;
constexpr double kCellPadY = 2 * kPointsPerMm;
constexpr double kLabelMaxSize = 11;
constexpr double kLabelLinePitch = 1.2;  // in font sizes
constexpr std::size_t kChunk = 1 << 16;

// Draws lines of text in the monospaced font at a size chosen by the column width.
class TextPen {
 public:
  explicit TextPen(cairo_t* cr) : cr_(cr) {
    // A font map of its own, freed with the pen: the default one is kept per thread and
    // never freed when a drawing thread ends.
    font_map_ = pdf().pango_cairo_font_map_new();
    PangoContext* own = pdf().pango_font_map_create_context(font_map_);
    pdf().pango_cairo_update_context(cr, own);
    layout_ = pdf().pango_layout_new(own);
    pdf().g_object_unref(own);
    // Unhinted metrics, so that every character advances exactly its share of the column.
    cairo_font_options_t* options = pdf().cairo_font_options_create();
    pdf().cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    pdf().cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    PangoContext* context = pdf().pango_layout_get_context(layout_);
    pdf().pango_cairo_context_set_font_options(context, options);
    pdf().cairo_font_options_destroy(options);
    pdf().pango_context_set_round_glyph_positions(context, FALSE);
    pdf().pango_layout_context_changed(layout_);
    font_ = pdf().pango_font_description_from_string(kFont);
    set_size(100);
    pdf().pango_layout_set_text(layout_, "0000000000", -1);
    PangoRectangle logical{};
    pdf().pango_layout_get_extents(layout_, nullptr, &logical);
    advance_per_point_ = static_cast<double>(logical.width) / PANGO_SCALE / 10 / 100;
    if (advance_per_point_ <= 0) advance_per_point_ = 0.6;
  }
  ~TextPen() {
    pdf().pango_font_description_free(font_);
    pdf().g_object_unref(layout_);
    pdf().g_object_unref(font_map_);
  }
  TextPen(const TextPen&) = delete;
  TextPen& operator=(const TextPen&) = delete;

  // The font size whose characters are `width` wide.
  double size_for_column(double width) const { return width / advance_per_point_; }
  double column_for_size(double size) const { return size * advance_per_point_; }

  void set_size(double size) {
    pdf().pango_font_description_set_absolute_size(font_, size * PANGO_SCALE);
    pdf().pango_layout_set_font_description(layout_, font_);
  }
  // A line with its top left corner at (x, y).
  void draw(double x, double y, const std::u32string& line) {
    const std::string text = to_utf8(line);
    pdf().pango_layout_set_text(layout_, text.c_str(), static_cast<int>(text.size()));
    pdf().cairo_move_to(cr_, x, y);
    pdf().pango_cairo_show_layout(cr_, layout_);
  }

 private:
  cairo_t* cr_;
  PangoFontMap* font_map_ = nullptr;
  PangoLayout* layout_ = nullptr;
  PangoFontDescription* font_ = nullptr;
  double advance_per_point_ = 0.6;
};

struct SinkState {
  const PdfSink* sink;
  int error = 0;
};

cairo_status_t write_to_sink(void* closure, const unsigned char* data, unsigned int length) {
  auto* state = static_cast<SinkState*>(closure);
  if (state->error == 0) state->error = (*state->sink)(data, length);
  return state->error == 0 ? CAIRO_STATUS_SUCCESS : CAIRO_STATUS_WRITE_ERROR;
}

std::size_t widest(const PrintedPage& page) {
  std::size_t width = 0;
  for (const auto& line : page.lines) width = std::max(width, line.size());
  return width;
}

// The stream page by page on the form, every page in the geometry of the job's widest line.
class FormRenderer {
 public:
  FormRenderer(cairo_t* cr, const PageGeometry& geometry) : cr_(cr), geometry_(geometry), pen_(cr) {
    pen_.set_size(pen_.size_for_column(geometry_.column));
  }
  void page(const PrintedPage& page) {
    for (std::size_t i = 0; i < page.lines.size(); ++i) {
      const auto& line = page.lines[i];
      const auto first = line.find_first_not_of(U' ');
      if (first == std::u32string::npos) continue;
      pen_.draw(geometry_.left + static_cast<double>(first) * geometry_.column,
                geometry_.top + static_cast<double>(i) * geometry_.pitch, line.substr(first));
    }
    pdf().cairo_show_page(cr_);
  }

 private:
  cairo_t* cr_;
  PageGeometry geometry_;
  TextPen pen_;
};

// The stream label by label in the cells of a sheet, every label in one size: the size in
// which the job's widest label line and its tallest label fit a cell.
class SheetRenderer {
 public:
  SheetRenderer(cairo_t* cr, const LabelSheet& sheet, std::size_t widest, int lines)
      : cr_(cr), sheet_(sheet), pen_(cr) {
    const double columns = static_cast<double>(std::max<std::size_t>(1, widest));
    const double rows = static_cast<double>(std::max(1, lines));
    size_ = kLabelMaxSize;
    size_ = std::min(size_, pen_.size_for_column((sheet_.width - 2 * kCellPadX) / columns));
    size_ = std::min(size_, (sheet_.height - 2 * kCellPadY) / (rows * kLabelLinePitch));
    pen_.set_size(size_);
  }
  void label(const PrintedPage& label) {
    if (in_sheet_ == sheet_.per_sheet()) {
      pdf().cairo_show_page(cr_);
      in_sheet_ = 0;
    }
    const int column = in_sheet_ % sheet_.columns;
    const int row = in_sheet_ / sheet_.columns;
    ++in_sheet_;
    if (label.blank()) return;
    const double x = sheet_.left + column * sheet_.pitch_x;
    const double y = sheet_.top + row * sheet_.pitch_y;
    const double rows = static_cast<double>(label.lines.size());
    const double pitch = size_ * kLabelLinePitch;
    const double top = y + (sheet_.height - rows * pitch) / 2;
    for (std::size_t i = 0; i < label.lines.size(); ++i) {
      if (!label.lines[i].empty())
        pen_.draw(x + kCellPadX, top + static_cast<double>(i) * pitch, label.lines[i]);
    }
  }
  void finish() {
    if (in_sheet_ > 0) pdf().cairo_show_page(cr_);
  }

 private:
  cairo_t* cr_;
  LabelSheet sheet_;
  TextPen pen_;
  double size_ = kLabelMaxSize;
  int in_sheet_ = 0;
};

// The widest line of any page of the stream laid out in pages of `page_lines`.
std::size_t widest_line(std::string_view stream, int page_lines) {
  std::size_t width = 0;
  PrintHead head(page_lines, [&](PrintedPage&& page) { width = std::max(width, widest(page)); });
  head.feed(stream);
  head.finish();
  return width;
}

std::string cancelled_reason() {
  return "printout cancelled";
}

}  // namespace

std::string render_pdf(std::string_view stream, const PrintoutSettings& settings,
                       const PdfSink& sink, const std::atomic<bool>* cancel) {
  const bool sheet = settings.sheet.has_value() && settings.label_lines > 0;
  const Paper paper = sheet ? settings.sheet->paper : settings.paper;
  std::string missing;
  if (pdf_library(missing) == nullptr) return missing;
  SinkState state{&sink};
  cairo_surface_t* surface =
      pdf().cairo_pdf_surface_create_for_stream(write_to_sink, &state, paper.width, paper.height);
  cairo_t* cr = pdf().cairo_create(surface);
  pdf().cairo_set_source_rgb(cr, 0, 0, 0);
  bool stopped = false;
  auto feed = [&](PrintHead& head) {
    for (std::size_t at = 0; at < stream.size() && !stopped; at += kChunk) {
      head.feed(stream.substr(at, kChunk));
      stopped = (cancel != nullptr && cancel->load()) || state.error != 0;
    }
    head.finish();
  };
  if (sheet) {
    SheetRenderer renderer(cr, *settings.sheet, widest_line(stream, settings.label_lines),
                           settings.label_lines);
    PrintHead head(settings.label_lines, [&](PrintedPage&& label) { renderer.label(label); });
    feed(head);
    renderer.finish();
  } else {
    // A page holds whole labels only: a label is never split across two pages.
    int lines = page_geometry(paper, settings.margins, kFormColumns).lines;
    lines = label_page_lines(lines, settings.label_lines);
    const int columns =
        static_cast<int>(std::max<std::size_t>(kFormColumns, widest_line(stream, lines)));
    FormRenderer renderer(cr, page_geometry(paper, settings.margins, columns));
    int pages = 0;
    PrintHead head(lines, [&](PrintedPage&& page) {
      renderer.page(page);
      ++pages;
    });
    feed(head);
    // A printout with nothing on it is still a document of one blank page.
    if (pages == 0) pdf().cairo_show_page(cr);
  }
  pdf().cairo_destroy(cr);
  pdf().cairo_surface_finish(surface);
  const cairo_status_t status = pdf().cairo_surface_status(surface);
  pdf().cairo_surface_destroy(surface);
  if (cancel != nullptr && cancel->load()) return cancelled_reason();
  if (state.error != 0) return error_reason(state.error);
  if (status != CAIRO_STATUS_SUCCESS) return pdf().cairo_status_to_string(status);
  return "";
}

std::string render_pdf_file(std::string_view stream, const PrintoutSettings& settings,
                            const std::string& path, const std::atomic<bool>* cancel) {
  std::string temporary = path + ".XXXXXX";
  const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) return error_reason(errno);
  const PdfSink sink = [fd](const std::uint8_t* data, std::size_t n) {
    while (n > 0) {
      const ssize_t r = ::write(fd, data, n);
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) return r < 0 ? errno : ENOSPC;
      data += r;
      n -= static_cast<std::size_t>(r);
    }
    return 0;
  };
  std::string error = render_pdf(stream, settings, sink, cancel);
  // The new file is made readable as a file created the usual way would be.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(fd, 0666 & ~mask);
  if (error.empty() && ::fsync(fd) != 0) error = error_reason(errno);
  if (::close(fd) != 0 && error.empty()) error = error_reason(errno);
  if (error.empty() && ::rename(temporary.c_str(), path.c_str()) != 0) error = error_reason(errno);
  if (!error.empty()) ::unlink(temporary.c_str());
  return error;
}

// --- PrintoutTask ----------------------------------------------------------------------------

PrintoutTask::~PrintoutTask() {
  reset();
}

void PrintoutTask::start(Work work) {
  reset();
  started_ = true;
  worker_ = std::thread([this, work = std::move(work)] {
    error_ = work(cancel_);
    done_.store(true);
  });
}

JobState PrintoutTask::poll(int wait_ms) {
  if (!started_) return JobState::kDone;
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
  while (!done_.load()) {
    if (std::chrono::steady_clock::now() >= until) return JobState::kBusy;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (worker_.joinable()) worker_.join();
  return error_.empty() ? JobState::kDone : JobState::kFailed;
}

void PrintoutTask::reset() {
  if (worker_.joinable()) {
    cancel_.store(true);
    worker_.join();
  }
  cancel_.store(false);
  done_.store(false);
  started_ = false;
  error_.clear();
}

}  // namespace guild::host
