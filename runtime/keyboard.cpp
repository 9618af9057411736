// Key reading with its idle routine, idle blanking, sound and the Num Lock stack.
#include "runtime/keyboard.h"

#include <algorithm>
#include <array>

#include "runtime/error.h"
#include "runtime/host/clock.h"
#include "runtime/host/events.h"
#include "runtime/host/heartbeat.h"
#include "runtime/keys.h"
#include "runtime/video.h"

namespace guild::keyboard {
namespace {

constexpr long kDefaultBlankTicks = 10920;
// The idle hook runs at least this often while no key comes, so a pending break or
// terminate request is acted on promptly even when the source does not wake early.
constexpr int kPollMs = 200;

host::KeySource* g_source = nullptr;
int g_last_key = 0;
long long g_last_key_ms = 0;
std::function<void()> g_idle_hook;
std::function<long long()> g_clock;
long g_blank_ticks = kDefaultBlankTicks;
bool g_blanked = false;
bool g_sound = true;

bool g_numlock = false;
bool g_numlock_control = true;
std::array<bool, 10> g_numlock_stack{};
int g_numlock_depth = 0;

long long now_ms() {
  return g_clock ? g_clock() : host::monotonic_ms();
}

// One timer tick is 1/18.2 s; the delay in milliseconds, rounded.
long long blank_delay_ms() {
  return (static_cast<long long>(g_blank_ticks) * 10000 + 91) / 182;
}

void set_blank(bool on) {
  g_blanked = on;
  if (host::Display* d = video::display()) d->set_blanked(on);
}

void end_if_terminating() {
  if (host::terminate_requested()) end_program(255);
}

}  // namespace

void attach(host::KeySource* source) {
  g_source = source;
}
host::KeySource* source() {
  return g_source;
}
void set_clock(std::function<long long()> clock) {
  g_clock = std::move(clock);
  // Times kept from the clock before mean nothing on this one.
  g_last_key_ms = now_ms();
}

int get_key() {
  return get_key(nullptr);
}

int get_key(const std::function<int()>& poll) {
  if (g_source == nullptr) throw NoKeySource();
  video::flush();
  long long idle_since = now_ms();
  for (;;) {
    end_if_terminating();
    int timeout = kPollMs;
    if (g_blank_ticks > 0 && !g_blanked) {
      const long long left = blank_delay_ms() - (now_ms() - idle_since);
      if (left <= 0) {
        set_blank(true);
      } else {
        timeout = static_cast<int>(std::min<long long>(left, kPollMs));
      }
    }
    int k = g_source->read_key(timeout);
    host::heartbeat::beat();
    // Another operator's locks do not reach this one: nothing more may be written.
    if (host::heartbeat::unseen_live_slot() >= 0) end_program(255);
    if (k == 0) {
      if (g_idle_hook) {
        g_idle_hook();
        // The hook may have drawn (the program-stop window, and the screen put back after it).
        video::flush();
      }
      if (poll) {
        const int made = poll();
        video::flush();
        if (made != 0) {
          g_last_key = made;
          return made;
        }
      }
      continue;
    }
    idle_since = now_ms();
    g_last_key_ms = idle_since;
    if (g_blanked) {
      // The key that wakes the screen does nothing else.
      set_blank(false);
      video::flush();
      continue;
    }
    g_last_key = k;
    host::heartbeat::key_typed();
    return k;
  }
}

int last_key() {
  return g_last_key;
}
void set_last_key(int code) {
  g_last_key = code;
}

long long clock_ms() {
  return now_ms();
}

long long ms_since_last_key() {
  return now_ms() - g_last_key_ms;
}

int peek_key() {
  end_if_terminating();
  return g_source != nullptr ? g_source->peek_key() : 0;
}

void set_idle_hook(std::function<void()> hook) {
  g_idle_hook = std::move(hook);
}

void set_blank_delay_ticks(long ticks) {
  g_blank_ticks = std::max(0L, ticks);
}
long blank_delay_ticks() {
  return g_blank_ticks;
}
bool blanked() {
  return g_blanked;
}

void beep(int frequency, int hundredths) {
  if (frequency < 0) {
    g_sound = hundredths != 0;
    return;
  }
  if (hundredths <= 0) return;
  host::Display* d = video::display();
  if (d == nullptr) return;
  // A low frequency, or sound switched off, still takes its time: a silent pause.
  d->sound(frequency >= 100 && g_sound ? frequency : 0, hundredths);
}

void bell() {
  if (g_sound) beep(150, 16);
}

void set_sound(bool on) {
  g_sound = on;
}
bool sound_on() {
  return g_sound;
}

void set_numlock(bool on) {
  if (!g_numlock_control) return;
  // A full stack overwrites its top entry.
  if (g_numlock_depth == static_cast<int>(g_numlock_stack.size())) --g_numlock_depth;
  g_numlock_stack[g_numlock_depth++] = g_numlock;
  g_numlock = on;
}

void restore_numlock() {
  if (!g_numlock_control || g_numlock_depth == 0) return;
  g_numlock = g_numlock_stack[--g_numlock_depth];
}

bool numlock() {
  return g_numlock;
}
void set_numlock_control(bool on) {
  g_numlock_control = on;
}
bool numlock_control() {
  return g_numlock_control;
}

void reset() {
  g_last_key = 0;
  g_last_key_ms = now_ms();
  g_idle_hook = nullptr;
  g_blank_ticks = kDefaultBlankTicks;
  g_blanked = false;
  g_sound = true;
  g_numlock = false;
  g_numlock_control = true;
  g_numlock_depth = 0;
}

}  // namespace guild::keyboard
