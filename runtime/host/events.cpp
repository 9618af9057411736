/*
 * Keeps two process-wide flags: repeated break requests merge into one until take_break clears it,
 * while a terminate request, once made, stays set.
 */
#include "runtime/host/events.h"

#include <atomic>

namespace guild::host {
namespace {
std::atomic<bool> g_break{false};
std::atomic<bool> g_terminate{false};
static_assert(std::atomic<bool>::is_always_lock_free);
}  // namespace

void request_break() {
  g_break.store(true);
}
bool take_break() {
  return g_break.exchange(false);
}
bool break_pending() {
  return g_break.load();
}
void request_terminate() {
  g_terminate.store(true);
}
bool terminate_requested() {
  return g_terminate.load();
}

}  // namespace guild::host
