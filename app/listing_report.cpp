/*
 * Builds and prints a paged listing of members in the order of a chosen key. The constructor ties
 * the caller's header and detail to a shared closing and page footer; printing then runs the start
 * report, positions the file and alternates between reading a member and printing the detail.
 * Sections take their values from the shared record and counter variables, so each read must come
 * before its print.
 */
#include "app/listing_report.h"

#include "app/file_declarations.h"
#include "app/global_data.h"
#include "app/member_reading.h"
#include "app/pictures.h"
#include "files/record_ops.h"
#include "runtime/error.h"
#include "runtime/program_stop.h"

namespace guild::app {

using report::blanks;
using report::CR;
using report::FF;
using report::formatted;
using report::LF;
using report::str;

// The reports keep pointers to these variables, which is why they are static and built once.
const ListingFields& listing_fields() {
  static const ListingFields fields{
      GLD_LAST(),     GLD_FIRST(), GLD_M(),     GLD_CLUB(),   GLD_POSITION(), GLD_HOMEPHON(),
      GLD_WORKPHON(), GLD_HIRED(), GLD_BIRTH(), PAGE_COUNT(), LINE_COUNT(),
  };
  return fields;
}

StartReport::StartReport(std::initializer_list<report::Piece> pieces) {
  report.body_lines = 59;
  section = report::make_section(&report, pieces);
}

void StartReport::print_once() {
  report::print(section);
  report::close_report(report);
}

MemberListing::MemberListing(std::string_view title, int key,
                             std::initializer_list<report::Piece> header_pieces,
                             std::initializer_list<report::Piece> detail_pieces)
    : key_number(key), start({CR}) {
  listing.title = title;
  const ListingFields& f = listing_fields();
  listing.line_counter = &f.line_count;
  listing.page_counter = &f.page_count;
  header = report::make_section(&listing, header_pieces);
  detail = report::make_section(&listing, detail_pieces);
  // A detail without the initial is refused here, before anything is printed.
  report::section_string(detail, kFirstInitial);
  closing = report::make_section(&listing, {CR});
  footer = report::make_section(
      &listing, {LF, CR, blanks(64), str("PAGE"), blanks(1),
                 formatted(&f.page_count, &pictures::kPageNumber), CR, LF, CR, FF, CR});
  // The body is what header and footer leave of the page: if they took 8 and 3 lines, 59 - 8 - 3 =
  // 48 would remain. Both sections must be made before this is worked out.
  listing.header = &header;
  listing.footer = &footer;
  // The page holds 59 lines: the header, the details and the advance, and the footer.
  listing.body_lines = static_cast<std::uint8_t>(59 - header.lines - footer.lines);
}

namespace {

// Reads the next member and sets the first initial of the detail; false at the end.
bool next_member(MemberListing& listing) {
  // At the end of the file the detail keeps its last initial. Otherwise "MARIA" puts "M" in the
  // detail before it is printed.
  if (!read_next_member()) return false;
  const ListingFields& f = listing_fields();
  assign(report::section_string(listing.detail, kFirstInitial),
         Value::of_text(sub(load(f.first).text, 1, 1)));
  return true;
}

}  // namespace

void print_member_listing(MemberListing& listing) {
  clear_guild_record();
  listing.start.print_once();
  files::set(files::key_of(GUILD(), listing.key_number));
  // Reading one member ahead means an empty file skips the loop and still gets the closing
  // section.
  bool more = next_member(listing);
  report::open_report(listing.listing);
  while (more) {
    report::print(listing.detail);
    check_break();
    // A stop closes the report without the closing section.
    if (report::stop_key_pressed()) {
      report::close_report(listing.listing);
      return;
    }
    more = next_member(listing);
  }
  report::print(listing.closing);
  // The result is ignored, as the report closes either way.
  report::stop_key_pressed();
  report::close_report(listing.listing);
}

}  // namespace guild::app
