// The pictures the roster's screens and reports show values through.
#pragma once

#include "runtime/picture.h"

namespace guild::pictures {

inline constexpr Picture kText1 = text_picture(1);
inline constexpr Picture kText2 = text_picture(2);
inline constexpr Picture kText10 = text_picture(10);
inline constexpr Picture kText15 = text_picture(15);
inline constexpr Picture kText20 = text_picture(20);
inline constexpr Picture kText25 = text_picture(25);

// Date picture 1: month/day/two-digit year, eight positions (" 5/01/91").
inline constexpr Picture kDate = date_picture(1);

// Month and day of a birthday, four digits ("0704").
inline constexpr Picture kFourDigits = pattern_picture("9999");

// Telephone number, thirteen positions ("(212)555-1234").
inline constexpr Picture kTelephone = pattern_picture("(999)999-9999");

// Page numbers of printed listings: three positions, blank before the first digit ("  1").
inline constexpr Picture kPageNumber =
    numeric_picture("ZZ9", numeric_format::kBlankBeforeFirstDigit);

}  // namespace guild::pictures
