// Screen tables built from parts: screens that share a run of elements keep it in one
// constexpr part and join it with their own, in drawing order.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>

#include "screen/screen.h"

namespace guild::screen {

template <std::size_t... N>
constexpr std::array<Element, (N + ...)> join(const std::array<Element, N>&... parts) {
  std::array<Element, (N + ...)> all{};
  auto out = all.begin();
  ((out = std::copy(parts.begin(), parts.end(), out)), ...);
  return all;
}

}  // namespace guild::screen
