// The host's local date and time; a fixed clock can be set for tests.
#pragma once

#include <optional>

namespace guild::host {

struct LocalTime {
  int year = 1991, month = 1, day = 1;
  int hour = 0, minute = 0, second = 0, hundredths = 0;
};

LocalTime now();
// Tests fix the clock; std::nullopt returns to the real one.
void set_fixed_clock(std::optional<LocalTime> fixed);

// Monotonic milliseconds, for time-outs and the idle counter.
long long monotonic_ms();

}  // namespace guild::host
