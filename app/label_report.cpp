#include "app/label_report.h"

#include <string>

#include "app/file_declarations.h"
#include "app/global_data.h"
#include "runtime/error.h"
#include "runtime/program_stop.h"

namespace guild::app {

using report::blanks;
using report::CR;
using report::field;
using report::LF;
using report::str;

constexpr int kNameLineLength = 50;
// The detail's section string for "FIRST  LAST".
constexpr report::StringName kNameLine{"name line"};

LabelReports::LabelReports(std::string_view title, int city_state_gap)
    : line_count_(LINE_COUNT()),
      page_count_(PAGE_COUNT()),
      address_(GLD_ADDRESS1()),
      city_(GLD_CITY()),
      state_(GLD_STATE()),
      zip_(GLD_ZIP()) {
  // The start report: one CR, no counters, no page breaks.
  start_section = report::make_section(&start, {CR});

  // The label report: counted, no page breaks; header and footer are single CRs.
  labels.line_counter = &line_count_;
  labels.page_counter = &page_count_;
  labels.body_lines = 0;
  labels.title = title;
  header = report::make_section(&labels, {CR});
  footer = report::make_section(&labels, {CR});
  detail = report::make_section(
      &labels, {str(kNameLine, kNameLineLength), LF, CR, field(&address_, 20), LF, CR,
                field(&city_, 20), blanks(city_state_gap), field(&state_, 2), blanks(2),
                field(&zip_, 10), CR, LF, LF, LF, LF, CR});
  closing = report::make_section(&labels, {CR});
  labels.header = &header;
  labels.footer = &footer;
  // Each label is one detail: a printer that draws label sheets cuts the stream there.
  labels.label_lines = detail.lines;
}

void LabelReports::set_name_line() {
  const std::string name = clip(load(GLD_FIRST()).text) + "  " + clip(load(GLD_LAST()).text);
  assign(report::section_string(detail, kNameLine), Value::of_text(name));
}

void LabelReports::run(const std::function<void()>& position, const NextMember& next_member) {
  report::print(start_section);
  report::close_report(start);
  position();

  bool more = next_member();
  if (more) set_name_line();
  report::open_report(labels);
  while (more) {
    report::print(detail);
    check_break();
    if (report::stop_key_pressed()) {
      report::close_report(labels);
      return;
    }
    more = next_member();
    if (more) set_name_line();
  }
  report::print(closing);
  // The keys typed meanwhile are dropped; the report closes either way.
  report::stop_key_pressed();
  report::close_report(labels);
}

}  // namespace guild::app
