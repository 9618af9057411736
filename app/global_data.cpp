/*
 * Keeps the values that procedures share as one block of raw bytes, made on first use, with the
 * message blank and the rest zero.
 */
#include "app/global_data.h"

#include <cstring>

namespace guild::app {

GlobalData& globals() {
  static GlobalData data = [] {
    GlobalData d{};
    std::memset(d.message, ' ', sizeof d.message);
    return d;
  }();
  return data;
}

Var ACTION() {
  return Var::short_(globals().action);
}
Var MESSAGE() {
  return Var::string(globals().message, 30);
}
Var PAGE_COUNT() {
  return Var::decimal(globals().page_count, 3, 0);
}
Var LINE_COUNT() {
  return Var::decimal(globals().line_count, 3, 0);
}

int action() {
  const auto* p = globals().action;
  // Low byte first; the cast restores the sign, so bytes FF FF give -1, not 65535.
  return static_cast<std::int16_t>(p[0] | (p[1] << 8));
}

void set_action(int value) {
  auto* p = globals().action;
  p[0] = static_cast<std::uint8_t>(value & 0xFF);
  p[1] = static_cast<std::uint8_t>((value >> 8) & 0xFF);
}

}  // namespace guild::app
