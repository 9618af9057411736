// A member as text columns, the way the export and the import see the roster: one column per
// field of the member form, texts in UTF-8, the phones as the form shows them, the date
// joined in ISO 8601 (YYYY-MM-DD), the birthday as MM-DD and the memo's lines joined with
// line feeds. Reading columns back applies the member form's rules: the fields' widths,
// leading blanks removed where the form removes them, telephone numbers of at most ten
// digits, a date between 1801 and 2099, a birthday (month and day) that is given.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace guild::app {

enum MemberColumn : int {
  kColLast,
  kColFirst,
  kColMiddle,
  kColClub,
  kColOffice,
  kColStreet,
  kColCity,
  kColState,
  kColZip,
  kColHomePhone,
  kColWorkPhone,
  kColJoined,
  kColBirthday,
  kColSpouse,
  kColMemo,
  kMemberColumnCount,
};

using MemberTexts = std::array<std::string, kMemberColumnCount>;

// The header of each column ("Last name", ..., "Memo").
std::string_view member_column_header(int column);
// The column a header names: its header in any letter case, with blanks, "_" and "-" left
// out, or the field's own name without its prefix ("LAST", "HOMEPHON", "BIRTH").
std::optional<int> member_column_named(std::string_view header);

// The member in the record and memo buffers as texts.
MemberTexts member_texts();
// Fills the record and memo buffers from texts (a column not given is blank). Returns "" or
// the first reason the member form would refuse the member ("Home phone ... ").
std::string member_from_texts(
    const std::array<std::optional<std::string>, kMemberColumnCount>& texts);

// The month and day of a birthday text (MM-DD): false unless a month 1-12 and a day 1-31.
bool calendar_month_day(std::string_view birthday, int& month, int& day);

}  // namespace guild::app
