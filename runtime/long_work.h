// Long work (a key rebuild, a long report, a wait on a locked file) keeps the terminal live.
//
// The picture reaches the terminal only when it is flushed, and a Ctrl-C typed in raw mode is
// seen only when the terminal is read; both happen by themselves when the program waits for a
// key. Work that runs for a while calls keep_live() at its steps: every 100 ms the picture is
// flushed (so a status line drawn before the work shows, and a resize or a return from a
// suspend is redrawn) and typed keys are read ahead, left waiting, so a Ctrl-C among them is a
// pending Ctrl-Break for the next check_break(). Between those times a call costs one clock
// read. Call it from the program's own thread only: video memory is not shared.
#pragma once

#include <functional>

namespace guild::long_work {

constexpr long long kIntervalMs = 100;

// The picture as it is now, to the terminal at once; the interval starts again.
void show_now();
// At a step of long work: show_now() and a read-ahead of typed keys once the interval has
// passed since the last time. Never ends the program (a terminate request waits for the next
// decision point), so it may be called in the middle of a file write.
void keep_live();

// The millisecond clock (host::monotonic_ms unless a test sets one; nullptr goes back to it).
void set_clock(std::function<long long()> clock);
// Forgets the last flush, so the next keep_live() flushes.
void reset();

}  // namespace guild::long_work
