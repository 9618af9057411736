// What the printing procedures of the member listings and the roster share: the member
// fields their sections print, the start report with its single carriage return, and the
// body of the four member listings (every member in the order of one key, a paged report,
// Ctrl-Esc stops it).
#pragma once

#include <initializer_list>

#include "report/report.h"
#include "runtime/values.h"

namespace guild::app {

// Views on the member record and the report counters, kept in one place so that the
// sections can point at them for the whole run.
struct ListingFields {
  Var last, first, m, club, position, homephon, workphon, hired, birth;
  Var page_count, line_count;
};
const ListingFields& listing_fields();

// The report of a single section printed once before a listing: no counters, no header or
// footer. Printing its section opens it on the printer; it is closed at once.
struct StartReport {
  explicit StartReport(std::initializer_list<report::Piece> pieces);
  StartReport(const StartReport&) = delete;
  StartReport& operator=(const StartReport&) = delete;
  // Prints the section and closes the report.
  void print_once();

  report::Report report;
  report::Section section;
};

// The section string of a listing's detail that holds the member's first initial.
inline constexpr report::StringName kFirstInitial{"first initial"};

// One member listing: the key it reads the member file by, and the listing report with its
// page header, detail, closing section (CR) and page footer (the page number); the counters
// are LINE_COUNT and PAGE_COUNT. The detail's section string kFirstInitial is set before each
// detail from GLD:FIRST.
struct MemberListing {
  // `title`: the printout's name where a print queue shows its jobs.
  MemberListing(std::string_view title, int key_number, std::initializer_list<report::Piece> header,
                std::initializer_list<report::Piece> detail);
  MemberListing(const MemberListing&) = delete;
  MemberListing& operator=(const MemberListing&) = delete;

  int key_number;
  StartReport start;
  report::Report listing;
  report::Section header, detail, closing, footer;
};

// Prints every member in key order: the start CR, the first header, a detail per member
// (with the page breaks), the closing CR, and at close the advance and the last footer.
// Between members every waiting key is read; Ctrl-Esc closes the report and returns.
void print_member_listing(MemberListing& listing);

}  // namespace guild::app
