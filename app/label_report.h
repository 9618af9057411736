// Mailing labels: the report structures and the printing loop the three label procedures
// share (all members by name, all members by ZIP code, the members of one organization).
//
// A label is six lines with no page breaks: the name line (first name, two blanks, last
// name), the street, and the city with state and ZIP code; four line feeds move the paper to
// the next label. Every run starts with one CR (the start report), the label report's header
// CR, the labels, the closing CR, and at close the CR before the footer and the footer's CR.
#pragma once

#include <cstdint>
#include <functional>

#include "files/record_ops.h"
#include "report/report.h"
#include "runtime/values.h"

namespace guild::app {

class LabelReports {
 public:
  // `city_state_gap`: the blanks between the city and the state (3 in name order, 2 in ZIP
  // order), which places the state and the ZIP code.
  // `title`: the printout's name where a print queue shows its jobs.
  LabelReports(std::string_view title, int city_state_gap);
  LabelReports(const LabelReports&) = delete;
  LabelReports& operator=(const LabelReports&) = delete;

  // The name line of the label: first name and last name without trailing blanks, two
  // blanks between them, blank-padded to 50.
  void set_name_line();

  // Reads the member for the next label into the record buffer; false when there is none.
  using NextMember = std::function<bool()>;

  // Prints the start CR, positions the member file (`position`), opens the label report and
  // prints a label for every member that `next_member` delivers, checking the keyboard after
  // each: Ctrl-Esc closes the report at once, other keys are dropped. Then the closing
  // section and the close.
  void run(const std::function<void()>& position, const NextMember& next_member);

  report::Report start;
  report::Section start_section;
  report::Report labels;
  report::Section header;
  report::Section footer;
  report::Section detail;
  report::Section closing;

 private:
  Var line_count_;
  Var page_count_;
  Var address_;
  Var city_;
  Var state_;
  Var zip_;
};

}  // namespace guild::app
