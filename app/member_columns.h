// A member as text columns, the way the export and the import see the roster: one column per
// field of the member form, texts in UTF-8, the phones as the form shows them, the date
// joined in ISO 8601 (YYYY-MM-DD), the birthday as MM-DD and the memo's lines joined with
// line feeds. Reading columns back applies the member form's rules where the file could not
// hold the value otherwise: the fields' widths, a date between 1801 and 2099, a birthday as
// month and day; what an export writes of any member the file can hold (leading blanks, a
// telephone number of eleven digits or with a sign, no birthday, "#N" for a date or birthday
// number no calendar gives) is read back as it was.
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

// The month and day of a birthday text (MM-DD): false unless a day some year has (02-29
// included, 02-30 not).
bool calendar_month_day(std::string_view birthday, int& month, int& day);

}  // namespace guild::app
