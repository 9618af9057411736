/*
 * Tests a whole value against fixed limits; zero passes as a telephone number but not as a
 * birthday.
 */
#include "app/member_form_checks.h"

namespace guild::app {

bool telephone_acceptable(const Value& number) {
  static const Value low = Value::of(0);
  // A real, since ten digits exceed a 32-bit integer.
  static const Value high = Value::of_real(9999999999.0);
  return inrange(number, low, high);
}

bool birthday_acceptable(const Value& month_day) {
  static const Value low = Value::of(1);
  static const Value high = Value::of(9999);
  return inrange(month_day, low, high);
}

}  // namespace guild::app
