// Keys, idle blanking, the bell.
//
// get_key() waits for a key code from the host KeySource, flushing the screen first, blanking
// it after the idle delay (the key that wakes it is discarded), calling the idle hook on
// every poll (the run-time acts on a pending Ctrl-Break there) and passing function keys to
// the function-key hook. A terminate request from the host (SIGTERM, SIGHUP) seen while
// waiting for or peeking at a key ends the program with exit code 255: those are the points
// where no file write is half done.
#pragma once

#include <functional>
#include <stdexcept>

#include "runtime/host/console.h"

namespace guild::keyboard {

void attach(host::KeySource* source);
host::KeySource* source();

// get_key() with no key source attached: there is nothing that could ever answer.
struct NoKeySource : std::logic_error {
  NoKeySource() : std::logic_error("get_key: no key source attached") {}
};

// The millisecond clock that measures idle time (host::monotonic_ms unless a test sets one;
// nullptr goes back to it).
void set_clock(std::function<long long()> clock);

// Waits for a key and returns its code; also stored as the last key.
int get_key();
// The same wait, also calling `poll` after the idle hook while no key comes: a code it
// returns ends the wait as if that key had come (a screen watching its file asks to be
// refilled so), and is stored as the last key.
int get_key(const std::function<int()>& poll);
// Milliseconds since get_key last returned a key typed by the operator (a code a poll made
// up does not count).
long long ms_since_last_key();
// The idle clock's milliseconds (the one set_clock sets).
long long clock_ms();
int last_key();
void set_last_key(int code);
// The next waiting key, left waiting; 0 when none.
int peek_key();

// An idle routine called while no key is waiting (the run-time's break check).
void set_idle_hook(std::function<void()> hook);

// Blank delay in timer ticks of 1/18.2 s (0 = never blank); the default is 10920 (10 min).
void set_blank_delay_ticks(long ticks);
long blank_delay_ticks();
bool blanked();

// Sound: beep(frequency Hz, duration hundredths). Below 100 Hz: a silent pause; a negative
// frequency sets the sound flag to (duration != 0).
void beep(int frequency, int hundredths);
// The refused-key sound, 150 Hz for 0.16 s, when sound is on.
void bell();
void set_sound(bool on);
bool sound_on();

// Num Lock save stack (10 entries); a terminal has no Num Lock to set, the stack is kept so
// callers pair their calls.
void set_numlock(bool on);
void restore_numlock();
// The Num Lock state the stack tracks, and the start-up option that enables the handling
// (default on; off makes set_numlock and restore_numlock do nothing).
bool numlock();
void set_numlock_control(bool on);
bool numlock_control();

// Back to the start-up state: no hooks, last key 0, blank delay 10920 ticks, not blanked,
// sound on, Num Lock off with an empty stack and control on. The attached source stays.
void reset();

}  // namespace guild::keyboard
