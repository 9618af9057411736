// The paper a printout is drawn on: the sheet size (GUILD_PAPER, else the locale's LC_PAPER,
// else A4) and the sheets of mailing labels (GUILD_LABELS). Sizes are in PostScript points
// (1/72 inch).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace guild::host {

struct Paper {
  std::string name;  // "a4", "letter", "legal"
  double width = 0;
  double height = 0;
};

// The part of the sheet a printer cannot print on, at each edge.
struct Margins {
  double left = 0;
  double right = 0;
  double top = 0;
  double bottom = 0;
};

// The least margin kept at every edge where the printer says nothing: 5 mm.
constexpr double kLeastMargin = 5 * 72.0 / 25.4;

// A sheet of labels: `columns` x `rows` labels of width x height, the first one's top left
// corner at (left, top), the next ones `pitch_x` across and `pitch_y` down.
struct LabelSheet {
  std::string name;
  Paper paper;
  int columns = 0;
  int rows = 0;
  double width = 0;
  double height = 0;
  double top = 0;
  double left = 0;
  double pitch_x = 0;
  double pitch_y = 0;
  int per_sheet() const { return columns * rows; }
};

// What the renderers need to know besides the stream.
struct PrintoutSettings {
  Paper paper;
  Margins margins{kLeastMargin, kLeastMargin, kLeastMargin, kLeastMargin};
  std::optional<LabelSheet> sheet;  // draw label jobs on this sheet
  int label_lines = 0;              // the job's labels have this many lines (0: no labels)
};

constexpr double kPointsPerMm = 72.0 / 25.4;

// "a4", "letter" or "legal", in any case.
std::optional<Paper> paper_named(std::string_view name);
// A4, Letter or Legal when the paper is of their size (within a point), else the paper as given.
Paper known_paper_or(const Paper& paper);
// The paper the locale's LC_PAPER gives (A4 when it gives none).
Paper locale_paper();

// The sheets known by name.
const std::vector<LabelSheet>& known_label_sheets();
// A sheet by its name ("a4-3x7", "letter-3x10", ...), by its layout alone ("3x7": the sheet
// of that layout on `paper` when there is one, else the only one), or given in millimetres
// as "COLSxROWS,WIDTH,HEIGHT,TOP,LEFT[,PITCH_X,PITCH_Y]" on `paper`. Sets `error` when none.
std::optional<LabelSheet> label_sheet_named(std::string_view name, const Paper& paper,
                                            std::string& error);

// GUILD_PAPER (else `preferred`, the print queue's paper, else the locale's) and GUILD_LABELS:
// "" or the reason they cannot be used.
std::string printout_settings_from_environment(PrintoutSettings& settings,
                                               const std::optional<Paper>& preferred = {});

}  // namespace guild::host
