// The value checks of the member form: a telephone number has at most ten digits, and a
// birthday (month and day as four digits) must be given.
#pragma once

#include "runtime/values.h"

namespace guild::app {

// Within 0 .. 9999999999.
bool telephone_acceptable(const Value& number);
// Within 1 .. 9999.
bool birthday_acceptable(const Value& month_day);

}  // namespace guild::app
