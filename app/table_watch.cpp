/*
 * Spaces out the looks at a shared file and holds back the news of a change until the operator
 * pauses in typing, so a page does not move under their keys.
 */
#include "app/table_watch.h"

#include <cstdlib>
#include <string>

#include "runtime/keyboard.h"
#include "runtime/keys.h"

namespace guild::app {
namespace {

constexpr long long kDefaultRefreshMs = 1000;
constexpr long long kLongestRefreshS = 3600;

}  // namespace

long long refresh_interval_ms() {
  const char* text = std::getenv("GUILD_REFRESH");
  if (text == nullptr || *text == '\0') return kDefaultRefreshMs;
  char* end = nullptr;
  const long long seconds = std::strtoll(text, &end, 10);
  // The whole text must be a number in range: "5" gives 5000, while "5s", "-1" and "3601" give the
  // default.
  if (*end != '\0' || seconds < 0 || seconds > kLongestRefreshS) return kDefaultRefreshMs;
  return seconds * 1000;
}

bool TableWatch::due() {
  const long long interval = refresh_interval_ms();
  if (interval == 0 || !files::shared_open(file_)) return false;
  const long long now = keyboard::clock_ms();
  if (last_look_ms_ >= 0 && now - last_look_ms_ < interval) return false;
  last_look_ms_ = now;
  return true;
}

int TableWatch::poll_for_list() {
  // due() stands first, so most passes of the waiting loop end without asking the file layer.
  if (due() && files::changed_by_others(file_)) changed_ = true;
  if (!changed_ || keyboard::ms_since_last_key() < refresh_interval_ms()) return 0;
  return key::kRefresh;
}

}  // namespace guild::app
