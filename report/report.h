// Reports: a printing procedure's output described as data, and the page production that
// turns it into the byte stream for the printer.
//
// A report is a `Report` entry and its `Section`s, static data of the procedure that owns
// them. A section is a block of bytes exactly as it goes to the printer (CR, LF and FF
// included) with members at fixed byte positions: section strings (constant texts that the
// procedure may assign), print fields (a variable as a STRING of a width) and formatted print
// fields (a variable through a picture). Printing a section fills its fields in its text from
// their variables and writes the whole text.
//
// Page production: a report opens with its page header; a detail that would pass the body
// lines ends the page (CR, line feeds up to the body lines, the page footer) and starts the
// next (the page header); closing ends the last page the same way. The page and line
// counters, when the report names them, hold the page being printed and the line of the page
// on which the next section starts. Where the bytes go is report/printer.h.
//
// Every operation sets the error code: 0, or the number of a write that failed, which also
// ends the operation at that point (the report stays open). A failing printer asks the
// operator through the critical-error window first.
//
// Example, a detail of one member line (see make_section):
//   report::Section g_detail = report::make_section(
//       &g_listing, {LF, CR, blanks(6), field(&kLast, 20), blanks(1), str(1), CR, LF, CR});
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "runtime/values.h"

namespace guild {
struct Picture;
}

namespace guild::report {

// Element kinds, as stored.
enum class Kind : std::uint8_t {
  kSectionString = 0x1B,
  kReport = 0x2C,
  kSection = 0x2D,
  kPrintField = 0x2F,
  kFormattedPrintField = 0x30,
};

// The handle of a closed report, and the printer's.
constexpr std::uint16_t kClosedHandle = 0xFFFF;
constexpr std::uint16_t kPrinterHandle = 4;

// --- Members of a section: positions are byte offsets into the section text ----------------

// Kind 1Bh: a STRING whose storage is part of the section text; printing passes over it.
struct SectionString {
  std::uint16_t offset = 0;
  std::uint8_t length = 0;
  std::string_view name;  // empty: known by its number only
};

// Kind 2Fh: the source's value as a STRING of `width` (left-justified, padded with blanks or
// cut). No source: passed over.
struct PrintField {
  std::uint16_t offset = 0;
  const Var* source = nullptr;
  std::uint8_t width = 0;
};

// Kind 30h: the source's value through a picture, exactly the picture's display length.
struct FormattedPrintField {
  std::uint16_t offset = 0;
  const Var* source = nullptr;
  const Picture* picture = nullptr;
};

using Member = std::variant<SectionString, PrintField, FormattedPrintField>;

struct Report;

// Kind 2Dh. `lines` is the number of line feeds in the text; it is what the page production
// counts. A section of no report (nullptr) is printed stand-alone, on the printer, uncounted.
struct Section {
  Report* report = nullptr;
  std::uint16_t lines = 0;
  std::vector<Member> members;
  std::vector<std::uint8_t> text;
};

// The control block: the channel handle (kClosedHandle while closed) and the lines written
// since the last page header.
struct ReportControl {
  std::uint16_t handle = kClosedHandle;
  std::int32_t lines_on_page = 0;
};

// Kind 2Ch. Counters and destination are optional (nullptr). `destination` is a string value
// read when the report opens: none prints on the printer; a name starting with "+" appends to
// that file, with "*" the footer is not printed at close, any other name creates or empties
// the file. `body_lines` 0: no page breaks.
struct Report {
  const Var* line_counter = nullptr;
  const Var* page_counter = nullptr;
  const Var* destination = nullptr;
  std::uint8_t body_lines = 0;
  Section* header = nullptr;
  Section* footer = nullptr;
  ReportControl control{};
  // The details are mailing labels of this many lines each (0: not labels): printed on the
  // printer, a device that draws sheets of labels puts each in a cell. Not stored.
  int label_lines = 0;
  // What the printout is called where the printer shows its jobs (a print queue's job
  // title); empty: the name of the program's printouts. Not stored.
  std::string_view title;
};

// --- Building a section text ---------------------------------------------------------------
// A section is written piece by piece in the order of its bytes; make_section lays out the
// text, places the members and counts the lines.

namespace piece {
struct Bytes {  // bytes that belong to no member (control bytes)
  std::string_view bytes;
};
struct Blanks {  // spacing that belongs to no member
  int count = 0;
};
struct String {  // a section string: its constant text, or `length` blanks to assign later
  std::string_view text;
  int length = 0;
  std::string_view name;
};
struct Field {
  const Var* source = nullptr;
  int width = 0;
};
struct Formatted {
  const Var* source = nullptr;
  const Picture* picture = nullptr;
};
}  // namespace piece
using Piece =
    std::variant<piece::Bytes, piece::Blanks, piece::String, piece::Field, piece::Formatted>;

inline const Piece CR = piece::Bytes{"\r"};
inline const Piece LF = piece::Bytes{"\n"};
inline const Piece FF = piece::Bytes{"\f"};
Piece bytes(std::string_view raw);
Piece blanks(int count);
Piece str(std::string_view text);
Piece str(int length);

// The name of a section string that a procedure assigns, declared once as a constant so that
// a misspelt name does not compile.
struct StringName {
  std::string_view name;
};
// A section string of `length` blanks known by its name: strings inserted before it move
// nothing.
Piece str(StringName name, int length);
Piece field(const Var* source, int width);
Piece formatted(const Var* source, const Picture* picture);

Section make_section(Report* report, std::initializer_list<Piece> pieces);

// The n-th section string of a section (1-based, counting section strings only), as a
// STRING variable on its bytes of the text; the procedure assigns it before printing.
// A section without that many section strings gives a variable of length 0.
Var section_string(Section& section, int n);
// The one section string of that name. A name the section lacks or holds twice is a fault of
// the program: std::logic_error (make_section already refuses a name given twice).
Var section_string(Section& section, StringName name);

// --- Operations ------------------------------------------------------------------------------

// Opens the report's channel and prints the first page header; an open report is left as it
// is (no second header).
void open_report(Report& report);
// Prints a section: a detail of its report (opening the report first when it is closed, and
// breaking the page when the detail would pass the body lines), its report's header (a page
// start) or footer (a page end), or a stand-alone section on the printer.
void print(Section& section);
// Writes a variable on the printer: a STRING or GROUP as its stored bytes, its full declared
// length; any other variable as its value converted to a string.
void print(const Var& variable);
// Writes a value converted to a string on the printer.
void print(const Value& value);
// Ends the last page (the advance and the footer, unless the destination starts with "*")
// and closes the channel. Closing a closed report does nothing.
void close_report(Report& report);
bool is_open(const Report& report);

// The keyboard check between entries: reads every waiting key; true when one was Ctrl-Esc
// (the keys after it stay waiting), the other keys are dropped.
bool stop_key_pressed();

}  // namespace guild::report
