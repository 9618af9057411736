// The version the program reports: in --version, the halt listing and the program-stop
// window's title.
#pragma once

#include <string_view>

namespace guild {

inline constexpr std::string_view kVersionText = "Version 2.1 Release 2105";

}  // namespace guild
