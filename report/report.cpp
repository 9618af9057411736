/*
 * Turns sections into the bytes of a report's channel and keeps the page position as it goes.
 * make_section lays out a section's text once; printing it copies the current field values into
 * that text and writes it whole. Opening, printing and closing each begin by clearing the error
 * code and the re-entry marks. A detail opens its report when needed, and ends a full page and
 * starts the next before its own bytes go out, all steps sharing the control block. A failed write
 * leaves its number in the error code and returns false to its caller.
 */
#include "report/report.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "report/printer.h"
#include "runtime/error.h"
#include "runtime/keyboard.h"
#include "runtime/keys.h"
#include "runtime/picture.h"

namespace guild::report {
namespace {

// The re-entry marks: a page start inside a page start (opening a report from its own
// header) and a page end inside a page end do nothing.
bool g_starting_page = false;
bool g_ending_page = false;

// Holds a re-entry mark for the length of a scope, so that early returns after a failed write
// clear it too.
class Mark {
 public:
  explicit Mark(bool& mark) : mark_(mark) { mark_ = true; }
  ~Mark() { mark_ = false; }
  Mark(const Mark&) = delete;
  Mark& operator=(const Mark&) = delete;

 private:
  bool& mark_;
};

constexpr std::uint8_t kCarriageReturn = '\r';
constexpr std::uint8_t kLineFeed = '\n';

// The write helper sets the error code on failure but never clears it on success, so the result of
// the operation before has to be removed here.
void begin_operation() {
  set_error_code(kOk);
  g_starting_page = false;
  g_ending_page = false;
}

// Counter arithmetic is done in LONG and stored back with the usual conversion.
void set_counter(const Var* counter, std::int32_t value) {
  // A counter the report does not name is passed over, so callers need no test of their own.
  if (counter != nullptr) assign(*counter, Value::of(value));
}
void add_to_counter(const Var* counter, std::int32_t amount) {
  if (counter != nullptr) assign(*counter, Value::of(to_long(load(*counter)) + amount));
}

// Puts each field's current value into its place in the section text.
void fill(Section& section) {
  // Filling overwrites bytes in place and never changes the length, so the members' offsets stay
  // right from one printing to the next.
  const std::size_t size = section.text.size();
  for (const Member& member : section.members) {
    if (const auto* f = std::get_if<PrintField>(&member)) {
      if (f->source == nullptr || f->offset >= size) continue;
      // A field that would run past the text is cut: at offset 76 of 80 bytes, a width of 10
      // becomes 4.
      const std::size_t width = std::min<std::size_t>(f->width, size - f->offset);
      assign(Var::string(section.text.data() + f->offset, static_cast<int>(width)),
             load(*f->source));
    } else if (const auto* g = std::get_if<FormattedPrintField>(&member)) {
      if (g->source == nullptr || g->picture == nullptr || g->offset >= size) continue;
      const std::string shown = format_value(*g->picture, load(*g->source));
      const std::size_t width = std::min(shown.size(), size - g->offset);
      std::memcpy(section.text.data() + g->offset, shown.data(), width);
    }
  }
}

// One write on the channel; a failure sets the error code and gives false.
bool write(std::uint16_t handle, const void* data, std::size_t count) {
  const int error = write_bytes(handle, data, count);
  if (error == 0) return true;
  set_error_code(error);
  return false;
}

// Section strings already live in the text, so only the fields need filling before the write.
bool write_section(std::uint16_t handle, Section& section) {
  fill(section);
  return write(handle, section.text.data(), section.text.size());
}

// Declared ahead because ensure_open and start_page call each other.
bool start_page(Report& report);

// Opens a closed report: its channel, the counters and the first page start.
bool ensure_open(Report& report) {
  if (report.control.handle != kClosedHandle) return true;
  report.control.lines_on_page = 0;
  // The handle is stored before start_page runs, so that the ensure_open inside it finds the
  // report open. If the destination cannot be used, the printer's handle comes back with the error
  // code set, and the header still goes out there.
  report.control.handle = open_channel(report);
  set_counter(report.line_counter, 1);
  // Starts at 0 because start_page adds 1, which makes the first page number 1.
  set_counter(report.page_counter, 0);
  return start_page(report);
}

// The page start: the next page number and the page header.
bool start_page(Report& report) {
  // Printing the header of a closed report comes here twice: start_page calls ensure_open, which
  // calls start_page again. The inner call stops here, and the outer one counts the page and
  // writes the header once.
  if (g_starting_page) return true;
  const Mark mark(g_starting_page);
  if (report.header != nullptr && !ensure_open(report)) return false;
  add_to_counter(report.page_counter, 1);
  set_counter(report.line_counter, 1);
  bool written = true;
  if (report.header != nullptr) {
    written = write_section(report.control.handle, *report.header);
    if (written) set_counter(report.line_counter, report.header->lines + 1);
  }
  // Header lines do not count against the body lines.
  report.control.lines_on_page = 0;
  return written;
}

// The page end: CR, line feeds down to the body lines, the page footer.
bool end_page(Report& report) {
  if (report.footer == nullptr) return true;
  if (g_ending_page) return true;
  const Mark mark(g_ending_page);
  if (!ensure_open(report)) return false;
  const std::int32_t body = report.body_lines;
  const std::int32_t on_page = report.control.lines_on_page;
  // With 60 body lines and 57 used, the advance is 3. It is 0 when the page is already past its
  // body or the report has no page breaks.
  const std::int32_t advance = body > 0 && on_page <= body ? body - on_page : 0;
  add_to_counter(report.line_counter, advance);
  const std::uint16_t handle = report.control.handle;
  if (!write(handle, &kCarriageReturn, 1)) return false;
  for (std::int32_t i = 0; i < advance; ++i) {
    if (!write(handle, &kLineFeed, 1)) return false;
  }
  if (!write_section(handle, *report.footer)) return false;
  add_to_counter(report.line_counter, report.footer->lines);
  // A footer with line feeds takes the count past the body, for example 57 + 2 + 3 = 62 of 60.
  // print_detail reads such a count as a page already ended.
  report.control.lines_on_page = on_page + report.footer->lines + advance;
  return true;
}

void print_detail(Section& section) {
  Report& report = *section.report;
  if (!ensure_open(report)) return;
  const std::int32_t body = report.body_lines;
  // A detail that fills the body exactly stays on the page: with 60 body lines, 56 + 4 does not
  // break and 57 + 4 does.
  if (body > 0 && report.control.lines_on_page + section.lines > body) {
    // Above the body lines the page end has been done, for instance by printing the footer
    // directly, so only the next page start is due.
    if (report.control.lines_on_page <= body && !end_page(report)) return;
    if (!start_page(report)) return;
  }
  if (!write_section(report.control.handle, section)) return;
  // The counters move only after the whole section was written; a failed write leaves them as they
  // were.
  add_to_counter(report.line_counter, section.lines);
  report.control.lines_on_page += section.lines;
}

void write_text_on_printer(const std::string& text) {
  write(kPrinterHandle, text.data(), text.size());
}

// Without the test a negative count would convert to a huge size.
void append_blanks(Section& section, int count) {
  if (count > 0) section.text.insert(section.text.end(), static_cast<std::size_t>(count), ' ');
}

// The end of the text is where the next member begins, so this must be called before the member's
// bytes are appended. Offsets have 16 bits and stop at 65535.
std::uint16_t offset_of(const Section& section) {
  return static_cast<std::uint16_t>(std::min<std::size_t>(section.text.size(), 0xFFFF));
}

// Widths are stored in one byte: 300 becomes 255 and -1 becomes 0.
std::uint8_t width_of(int width) {
  return static_cast<std::uint8_t>(std::clamp(width, 0, 255));
}

bool has_string_named(const Section& section, std::string_view name) {
  return std::any_of(section.members.begin(), section.members.end(), [&](const Member& m) {
    const auto* s = std::get_if<SectionString>(&m);
    return s != nullptr && s->name == name;
  });
}

// A STRING variable on a section string's bytes of the text.
Var string_on_text(Section& section, const SectionString& s) {
  // The variable points into the section's own text, so it holds only while that vector exists and
  // is not resized.
  const std::size_t size = section.text.size();
  const std::size_t offset = std::min<std::size_t>(s.offset, size);
  const std::size_t length = std::min<std::size_t>(s.length, size - offset);
  return Var::string(section.text.data() + offset, static_cast<int>(length));
}

}  // namespace

Piece bytes(std::string_view raw) {
  return piece::Bytes{raw};
}
Piece blanks(int count) {
  return piece::Blanks{count};
}
Piece str(std::string_view text) {
  return piece::String{text, static_cast<int>(text.size())};
}
Piece str(int length) {
  return piece::String{{}, length};
}
// The name is kept as a view in the finished section, so its characters must live as long as the
// section does.
Piece str(StringName name, int length) {
  return piece::String{{}, length, name.name};
}
Piece field(const Var* source, int width) {
  return piece::Field{source, width};
}
Piece formatted(const Var* source, const Picture* picture) {
  return piece::Formatted{source, picture};
}

Section make_section(Report* report, std::initializer_list<Piece> pieces) {
  Section section;
  section.report = report;
  for (const Piece& p : pieces) {
    if (const auto* b = std::get_if<piece::Bytes>(&p)) {
      section.text.insert(section.text.end(), b->bytes.begin(), b->bytes.end());
    } else if (const auto* n = std::get_if<piece::Blanks>(&p)) {
      append_blanks(section, n->count);
    } else if (const auto* s = std::get_if<piece::String>(&p)) {
      // The cut and the padding both use the clamped length: a text of 300 characters keeps its
      // first 255, and a shorter one is filled up with blanks.
      const std::uint8_t length = width_of(s->length);
      if (!s->name.empty() && has_string_named(section, s->name)) {
        throw std::logic_error("two section strings of one name");
      }
      section.members.push_back(SectionString{offset_of(section), length, s->name});
      const std::string_view text =
          s->text.substr(0, std::min<std::size_t>(s->text.size(), length));
      section.text.insert(section.text.end(), text.begin(), text.end());
      append_blanks(section, length - static_cast<int>(text.size()));
    } else if (const auto* f = std::get_if<piece::Field>(&p)) {
      const std::uint8_t width = width_of(f->width);
      section.members.push_back(PrintField{offset_of(section), f->source, width});
      // The blanks reserve the place that fill overwrites at each printing.
      append_blanks(section, width);
    } else if (const auto* g = std::get_if<piece::Formatted>(&p)) {
      section.members.push_back(FormattedPrintField{offset_of(section), g->source, g->picture});
      // The picture's length is read now, so the picture must be set up before the section is
      // made.
      append_blanks(section, g->picture != nullptr ? g->picture->length : 0);
    }
  }
  // Counted while the fields are still blank: a line feed that comes in later with a value is not
  // part of the page arithmetic.
  section.lines =
      static_cast<std::uint16_t>(std::count(section.text.begin(), section.text.end(), kLineFeed));
  return section;
}

Var section_string(Section& section, StringName name) {
  for (const Member& member : section.members) {
    const auto* s = std::get_if<SectionString>(&member);
    // An empty name matches nothing, not even an unnamed section string, and ends in the
    // exception.
    if (s != nullptr && !name.name.empty() && s->name == name.name)
      return string_on_text(section, *s);
  }
  throw std::logic_error("no section string of the name");
}

Var section_string(Section& section, int n) {
  int seen = 0;
  for (const Member& member : section.members) {
    const auto* s = std::get_if<SectionString>(&member);
    // Only section strings raise the count, so fields between them do not shift the numbers; 0 or
    // a negative number finds none.
    if (s == nullptr || ++seen != n) continue;
    return string_on_text(section, *s);
  }
  // Nothing to assign: a variable of no length on a byte of its own, never on the text.
  static std::uint8_t nothing = ' ';
  return Var::string(&nothing, 0);
}

void open_report(Report& report) {
  begin_operation();
  ensure_open(report);
}

void print(Section& section) {
  begin_operation();
  if (section.report == nullptr) {
    write_section(kPrinterHandle, section);
    return;
  }
  Report& report = *section.report;
  // Header and footer are known by address: a copy of the header section would be printed as a
  // detail.
  if (&section == report.header) {
    start_page(report);
  } else if (&section == report.footer) {
    end_page(report);
  } else {
    print_detail(section);
  }
}

void print(const Var& variable) {
  begin_operation();
  if (variable.type == Type::kString || variable.type == Type::kGroup) {
    if (variable.data != nullptr) write(kPrinterHandle, variable.data, variable.size);
    return;
  }
  write_text_on_printer(to_text(load(variable)));
}

void print(const Value& value) {
  begin_operation();
  write_text_on_printer(to_text(value));
}

void close_report(Report& report) {
  begin_operation();
  const std::uint16_t handle = report.control.handle;
  if (handle == kClosedHandle) return;
  bool footer = true;
  if (report.destination != nullptr) {
    const std::string name = to_text(load(*report.destination));
    // An empty name keeps the footer, and the test also guards front(), which needs at least one
    // character.
    footer = name.empty() || name.front() != '*';
  }
  // The channel is closed even when the last footer could not be written (the error code
  // keeps the failure): a report left open would start its next run without a header.
  if (footer) end_page(report);
  close_channel(report, handle);
  report.control.handle = kClosedHandle;
  // Comes after close_channel because end_print_job does nothing while a report is open on the
  // printer. It depends on the report having a footer, not on the footer having been printed.
  if (handle == kPrinterHandle && report.footer != nullptr) end_print_job();
}

bool is_open(const Report& report) {
  return report.control.handle != kClosedHandle;
}

bool stop_key_pressed() {
  // Peeking first means get_key is called only when a key is waiting.
  while (keyboard::peek_key() != 0) {
    if (keyboard::get_key() == key::kCtrlEsc) return true;
  }
  return false;
}

}  // namespace guild::report
