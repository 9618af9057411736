#include "runtime/long_work.h"

#include "runtime/host/clock.h"
#include "runtime/host/console.h"
#include "runtime/host/heartbeat.h"
#include "runtime/keyboard.h"
#include "runtime/video.h"

namespace guild::long_work {
namespace {

std::function<long long()> g_clock;
bool g_shown = false;
long long g_last_ms = 0;

long long now_ms() {
  return g_clock ? g_clock() : host::monotonic_ms();
}

}  // namespace

void show_now() {
  video::flush();
  g_last_ms = now_ms();
  g_shown = true;
}

void keep_live() {
  const long long now = now_ms();
  if (g_shown && now - g_last_ms < kIntervalMs) return;
  host::heartbeat::beat();
  show_now();
  // The source itself, not keyboard::peek_key(): that would end the program on a terminate
  // request, which must wait for a point where no write is half done.
  if (host::KeySource* source = keyboard::source()) source->peek_key();
}

void set_clock(std::function<long long()> clock) {
  g_clock = std::move(clock);
}

void reset() {
  g_shown = false;
  g_last_ms = 0;
}

}  // namespace guild::long_work
