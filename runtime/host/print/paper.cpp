/*
 * Turns names, environment variables and the locale into a paper and, if asked for, a label sheet,
 * with sizes in points. The paper is settled first, because a label setting is then read against
 * it: as a known sheet's name, as a bare layout such as 3x8, or as a custom list of millimetres.
 * Built-in and custom sheets both pass through one helper that converts millimetres to points.
 * Failures come back as a text for the user, and an empty text means success.
 */
#include "runtime/host/print/paper.h"

#include <langinfo.h>
#include <locale.h>

#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <sstream>

namespace guild::host {
namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  // The cast to unsigned char is needed because tolower is undefined for negative values other
  // than EOF.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

Paper a4() {
  return {"a4", 210 * kPointsPerMm, 297 * kPointsPerMm};
}
// Inches times 72 points: 612 by 792.
Paper letter() {
  return {"letter", 8.5 * 72, 11 * 72};
}
Paper legal() {
  return {"legal", 8.5 * 72, 14 * 72};
}

// A sheet in millimetres.
LabelSheet sheet_mm(std::string name, Paper paper, int columns, int rows, double width,
                    double height, double top, double left, double pitch_x, double pitch_y) {
  return {std::move(name),
          std::move(paper),
          columns,
          rows,
          width * kPointsPerMm,
          height * kPointsPerMm,
          top * kPointsPerMm,
          left * kPointsPerMm,
          pitch_x * kPointsPerMm,
          pitch_y * kPointsPerMm};
}

// Letter sheets are made in inches.
constexpr double kInch = 25.4;

// The territories whose paper is Letter, for a locale that is named but not installed.
bool letter_territory(std::string_view locale_name) {
  static const char* const kLetter[] = {"_US", "_CA", "_MX", "_PH", "_CL", "_CO", "_VE",
                                        "_PR", "_CR", "_GT", "_SV", "_NI", "_PA", "_DO"};
  for (const char* t : kLetter) {
    const auto at = locale_name.find(t);
    if (at != std::string_view::npos) {
      // The code must end the name or be followed by '.' or '@'. In "en_US.UTF-8" the match is at
      // 2, so `end` is 5, the dot.
      const std::size_t end = at + 3;
      if (end == locale_name.size() || locale_name[end] == '.' || locale_name[end] == '@')
        return true;
    }
  }
  return false;
}

// Accepts "3x8" and, since the stream skips blanks, "3 x 8"; anything after the second number
// fails it. `columns` and `rows` may be written even when the answer is false.
bool layout_of(std::string_view text, int& columns, int& rows) {
  const std::string t = lower(text);
  char x = 0;
  char rest = 0;
  std::istringstream in(t);
  return static_cast<bool>(in >> columns >> x >> rows) && x == 'x' && !(in >> rest) &&
         columns > 0 && rows > 0 && columns <= 20 && rows <= 50;
}

// The setting is layout,width,height,top,left with an optional pitch_x,pitch_y, all in millimetres
// after the layout.
std::optional<LabelSheet> custom_sheet(std::string_view setting, const Paper& paper) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in{std::string(setting)};
  while (std::getline(in, part, ',')) parts.push_back(part);
  if (parts.size() != 5 && parts.size() != 7) return std::nullopt;
  int columns = 0;
  int rows = 0;
  if (!layout_of(parts[0], columns, rows)) return std::nullopt;
  double v[6] = {};
  for (std::size_t i = 1; i < parts.size(); ++i) {
    char* end = nullptr;
    v[i - 1] = std::strtod(parts[i].c_str(), &end);
    // Refuses an empty part, text after the number and negative values.
    if (end == parts[i].c_str() || *end != '\0' || v[i - 1] < 0) return std::nullopt;
  }
  // Without pitches the labels touch: "2x4,90,60,20,10" steps 90 across and 60 down.
  if (parts.size() == 5) {
    v[4] = v[0];
    v[5] = v[1];
  }
  if (v[0] <= 0 || v[1] <= 0) return std::nullopt;
  return sheet_mm(std::string(setting), paper, columns, rows, v[0], v[1], v[2], v[3], v[4], v[5]);
}

}  // namespace

std::optional<Paper> paper_named(std::string_view name) {
  const std::string n = lower(name);
  if (n == "a4") return a4();
  if (n == "letter") return letter();
  if (n == "legal") return legal();
  return std::nullopt;
}

Paper known_paper_or(const Paper& paper) {
  for (const Paper& known : {a4(), letter(), legal()}) {
    // Allows for sizes rounded to whole points: 595 by 842 is taken as a4, whose exact size is
    // about 595.28 by 841.89.
    if (std::abs(known.width - paper.width) < 1 && std::abs(known.height - paper.height) < 1)
      return known;
  }
  return paper;
}

Paper locale_paper() {
  // glibc gives the paper of a locale as a height in millimetres.
  if (locale_t locale = newlocale(LC_PAPER_MASK, "", nullptr); locale != nullptr) {
    // For this item glibc returns the number itself in the place of the pointer, and the union
    // reads it back. Nothing is dereferenced, so the value may be used after the locale is freed.
    union {
      char* string;
      unsigned int word;
    } height{};
    height.string = nl_langinfo_l(_NL_PAPER_HEIGHT, locale);
    freelocale(locale);
    // The heights are rounded millimetres: 11 inches are 279.4 and 14 inches 355.6. Any other
    // height counts as a4.
    if (height.word == 279) return letter();
    if (height.word == 356) return legal();
    return a4();
  }
  // Reached when the locale could not be loaded. The first variable that is not empty decides, in
  // the order the locale itself uses.
  for (const char* variable : {"LC_ALL", "LC_PAPER", "LANG"}) {
    const char* value = std::getenv(variable);
    if (value == nullptr || *value == '\0') continue;
    return letter_territory(value) ? letter() : a4();
  }
  return a4();
}

const std::vector<LabelSheet>& known_label_sheets() {
  // Names must be lower-case, since they are compared with a lowered setting. The numbers are
  // width, height, top, left and the two pitches: for a4-3x7, 15.15 plus seven rows of 38.1 is
  // 281.85, which leaves 15.15 at the foot.
  static const std::vector<LabelSheet> sheets = {
      sheet_mm("a4-3x7", a4(), 3, 7, 63.5, 38.1, 15.15, 7.2, 66.0, 38.1),
      sheet_mm("a4-3x8", a4(), 3, 8, 63.5, 33.9, 12.9, 7.2, 66.0, 33.9),
      sheet_mm("a4-2x7", a4(), 2, 7, 99.1, 38.1, 15.15, 4.65, 101.6, 38.1),
      sheet_mm("letter-3x10", letter(), 3, 10, 2.625 * kInch, 1 * kInch, 0.5 * kInch,
               0.1875 * kInch, 2.75 * kInch, 1 * kInch),
      sheet_mm("letter-2x10", letter(), 2, 10, 4 * kInch, 1 * kInch, 0.5 * kInch, 0.15625 * kInch,
               4.1875 * kInch, 1 * kInch),
      sheet_mm("letter-2x7", letter(), 2, 7, 4 * kInch, 4.0 / 3 * kInch, 0.8333 * kInch,
               0.15625 * kInch, 4.1875 * kInch, 4.0 / 3 * kInch),
      sheet_mm("letter-2x5", letter(), 2, 5, 4 * kInch, 2 * kInch, 0.5 * kInch, 0.15625 * kInch,
               4.1875 * kInch, 2 * kInch),
  };
  return sheets;
}

std::optional<LabelSheet> label_sheet_named(std::string_view name, const Paper& paper,
                                            std::string& error) {
  const std::string n = lower(name);
  for (const LabelSheet& sheet : known_label_sheets()) {
    // A full name wins whatever paper is set; the sheet carries its own.
    if (sheet.name == n) return sheet;
  }
  int columns = 0;
  int rows = 0;
  if (layout_of(n, columns, rows)) {
    std::optional<LabelSheet> only;
    int found = 0;
    for (const LabelSheet& sheet : known_label_sheets()) {
      if (sheet.columns != columns || sheet.rows != rows) continue;
      // The sheet for the current paper is preferred. Otherwise the layout must be unique: "3x8"
      // finds the a4 sheet even on letter, while "2x7" on legal fits two sheets and stays unknown.
      if (sheet.paper.name == paper.name) return sheet;
      only = sheet;
      ++found;
    }
    if (found == 1) return only;
  }
  if (n.find(',') != std::string::npos) {
    if (auto sheet = custom_sheet(n, paper)) {
      // Labels past the edge of the paper would be cut or shifted by the printer.
      const double right = sheet->left + (sheet->columns - 1) * sheet->pitch_x + sheet->width;
      const double bottom = sheet->top + (sheet->rows - 1) * sheet->pitch_y + sheet->height;
      // In points; keeps rounding in the conversion from refusing a sheet that exactly fills the
      // paper.
      const double slack = 0.01;
      if (right > paper.width + slack) {
        error =
            "label sheet " + std::string(name) + " is wider than the paper (" + paper.name + ")";
        return std::nullopt;
      }
      if (bottom > paper.height + slack) {
        error =
            "label sheet " + std::string(name) + " is taller than the paper (" + paper.name + ")";
        return std::nullopt;
      }
      return sheet;
    }
  }
  // A malformed custom list ends here too.
  error = "unknown label sheet " + std::string(name);
  return std::nullopt;
}

std::string printout_settings_from_environment(PrintoutSettings& settings,
                                               const std::optional<Paper>& preferred) {
  const char* paper = std::getenv("GUILD_PAPER");
  // An empty variable counts as unset. A set but unknown name is an error and does not fall back
  // to the preferred paper.
  if (paper != nullptr && *paper != '\0') {
    auto named = paper_named(paper);
    if (!named) return "unknown paper " + std::string(paper);
    settings.paper = *named;
  } else if (preferred) {
    settings.paper = *preferred;
  } else {
    settings.paper = locale_paper();
  }
  // Drops a sheet left from an earlier call when no labels are asked for now.
  settings.sheet.reset();
  const char* labels = std::getenv("GUILD_LABELS");
  if (labels != nullptr && *labels != '\0') {
    std::string error;
    settings.sheet = label_sheet_named(labels, settings.paper, error);
    if (!settings.sheet) return error;
  }
  return "";
}

}  // namespace guild::host
