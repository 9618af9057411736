/*
 * Asks for an organization name, makes sure it is in the organization file or picked from the
 * list, then calls the given printing procedure. The constructor builds the window's elements and
 * puts the title in; the run function opens that screen and acts on the field each turn ends on.
 * The typed name is in the member record's club field and is copied to the organization record for
 * the lookup. ACTION is the shared channel to the called procedures: it is set before each call
 * and read after it to learn how the call ended.
 */
#include "app/listing_prompt.h"

#include <deque>
#include <string>

#include "app/file_declarations.h"
#include "app/global_data.h"
#include "app/pictures.h"
#include "files/record_ops.h"
#include "runtime/error.h"
#include "runtime/keyboard.h"
#include "runtime/keys.h"
#include "runtime/procedures.h"
#include "runtime/values.h"
#include "screen/entry.h"

namespace guild::app {
namespace {

using namespace std::string_view_literals;
using namespace screen;

constexpr std::uint16_t kTextFlags = kHasText | kCompressed;

// The entry field keeps a pointer to this Var, so it is static and outlives every prompt.
const Var& club_field() {
  static const Var club = GLD_CLUB();
  return club;
}

// The title row: the title and blanks up to column 55.
std::string title_row(std::string_view title) {
  // The text starts at column 2, so 54 characters end at column 55, just inside the frame at
  // column 56. A longer title is cut there.
  std::string row(title);
  row.resize(54, ' ');
  return row;
}

}  // namespace

OrganizationPrompt::OrganizationPrompt(std::string_view title)
    : elements{
          // Paints under the upper half; the corner cell.
          Paint{.colour = 0x3B, .row = 2, .col = 2, .rows = 4, .cols = 42},
          Paint{.colour = 0x3B, .row = 2, .col = 44, .rows = 3, .cols = 13},
          Paint{.colour = 0x70, .row = 1, .col = 1},
          // The double-line frame with its middle bar at row 5.
          ConstantText{.flags = kTextFlags,
                       .colour = 0x1F,
                       .row = 1,
                       .col = 1,
                       .text = "\xC9\xFF\xCD\x36\xBB"sv},
          Repeat{.rows = 3, .elements = 1},
          ConstantText{.flags = kTextFlags,
                       .colour = 0x1F,
                       .row = 2,
                       .col = 1,
                       .text = "\xBA\xFF\x00\x36\xBA"sv},
          ConstantText{.flags = kTextFlags,
                       .colour = 0x1F,
                       .row = 5,
                       .col = 1,
                       .text = "\xCC\xFF\xCD\x36\xB9"sv},
          Repeat{.rows = 3, .elements = 1},
          ConstantText{.flags = kTextFlags,
                       .colour = 0x1F,
                       .row = 6,
                       .col = 1,
                       .text = "\xBA\xFF\x00\x36\xBA"sv},
          ConstantText{.flags = kTextFlags,
                       .colour = 0x1F,
                       .row = 9,
                       .col = 1,
                       .text = "\xC8\xFF\xCD\x36\xBC"sv},
          // The question and the hint.
          ConstantText{.flags = kHasText, .colour = 0x1F, .row = 3, .col = 2},
          ConstantText{.flags = kHasText,
                       .colour = 0x1F,
                       .row = 4,
                       .col = 2,
                       .text = "       or ORGANIZATION ?    "sv},
          ConstantText{.flags = kHasText,
                       .colour = 0x0F,
                       .row = 7,
                       .col = 7,
                       .text = "Type in any letter & ENTER for Pop-Up Table "sv},
          // Field 1: a stop; field 2: the name; field 3: a stop that prints.
          EntryField{.row = 7, .col = 51},
          EntryField{.flags = kSelectReverse | kTrimLeading | kOverwrite,
                     .colour = 0x1F,
                     .row = 4,
                     .col = 30,
                     .picture = &pictures::kText25,
                     .variable = &club_field()},
          EntryField{.row = 4, .col = 55},
      } {
  // The element holds a view of the text, not a copy. A deque leaves its strings in place when one
  // is added at the end, so the views of earlier prompts stay valid; a vector could move them.
  // Every prompt built adds one string.
  static std::deque<std::string> titles;  // the title texts, kept for the whole run (never moved)
  titles.push_back(title_row(title));
  // The title's element is found by its position, row 3 and column 2, where it was declared
  // without a text. Moving that element means changing the numbers here too.
  std::get<ConstantText>(
      elements[static_cast<std::size_t>(element_at<ConstantText>(elements, 3, 2))])
      .text = titles.back();
  screen = Screen{.colour = 0x0B, .rows = 9, .cols = 56, .elements = elements};
}

void run_organization_prompt(const OrganizationPrompt& prompt, std::string_view print_procedure) {
  const Var club = GLD_CLUB();
  const Var organization = ORG_ORGANIZATION();
  open_screen(prompt.screen);
  set_cursor();
  display_fields();
  // Typing a letter that is no stored name opens the list; a pick puts the full name in the field,
  // and field 3 then prints for it. Leaving a turn ends the prompt from any field, while a turn
  // marked again has nothing to act on yet.
  for (;;) {
    const screen::Turn turn = screen::accept_turn();
    if (turn.leave) return;
    if (turn.again) continue;
    const int last = turn.last;
    switch (turn.field) {
      case 1:
        if (last == key::kEsc) return;
        break;
      case 2: {
        // A blank name is not looked up and opens no list.
        if (clip(load(club).text).empty()) break;
        // The key is read from the organization record, so the typed name must be there before the
        // get.
        assign(organization, club);
        files::get(ORGANZTN(), files::key_of(ORGANZTN(), kOrgByOrganztn));
        if (error_code() == 0) {
          // The organization as stored: the roster compares the members' clubs with it.
          assign(club, organization);
          display_fields(2);
          break;
        }
        // The list takes its mode from ACTION and answers in it. The value from before is put back
        // afterwards, because field 3 tests it.
        const int saved_action = action();
        set_action(kActionPick);
        call_procedure("FIND_CLUB");
        // Without kActionDone nothing was picked, so the name is asked again; otherwise the picked
        // record is in the organization buffer and its name is taken from there.
        if (action() != kActionDone) {
          select_field(2);
        } else {
          assign(club, organization);
          display_fields(2);
        }
        set_action(saved_action);
        break;
      }
      case 3:
        // A prompt reached with ACTION at delete ends as done without printing.
        if (action() == kActionDelete) {
          set_action(kActionDone);
          return;
        }
        set_action(kActionChange);
        call_procedure(print_procedure);
        // A printing procedure that ends as done closes the prompt; after another outcome the name
        // is asked for the next listing.
        if (action() == kActionDone) return;
        select_field(2);
        break;
      default:
        break;
    }
  }
}

}  // namespace guild::app
