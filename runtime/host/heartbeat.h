// This process's marks of life in the operator list, written by the host itself so that the
// paths that run while the program waits (the key wait, long work) and the suspend signal
// can keep them without knowing the list: every kIntervalMs the heartbeat counter goes up
// and its time is stamped, with the time of the last key and the mask of the other slots
// whose locks this process sees (so a newcomer learns whether its own lock reaches them); a stop by
// SIGTSTP marks the slot suspended before the process stops, and the return marks it as it was. The
// operator list says where those bytes are when it joins and stops the beat before it lets its slot
// go. Writes are single pwrite calls (async-signal-safe); a failed one is left for the next.
#pragma once

#include <cstdint>

namespace guild::host::heartbeat {

inline constexpr long long kIntervalMs = 5000;

// Where the marks are, as offsets into the file open on `fd`.
struct Place {
  int fd = -1;
  std::uint64_t state = 0;     // one byte
  std::uint64_t counter = 0;   // u64 little-endian, then the i64 seconds of the beat
  std::uint64_t last_key = 0;  // i64 seconds
  std::uint8_t suspended_state = 0;
  std::uint64_t seen_mask = 0;   // u64: bit s set when slot s's lock byte is held
  std::uint64_t slot_locks = 0;  // the lock byte of slot 0; slot s's is s bytes on
  int slots = 0;                 // how many slots to look at (0: no mask)
  int own_slot = -1;
  // Off a local disk: each beat is written under a write lock on this byte and flushed, so
  // it reaches the server (0: a local disk, nothing of the kind).
  std::uint64_t coherence_byte = 0;
  // Off a local disk too: each beat reads every slot's state byte and counter (slot s at
  // slots_at + s * slot_size; its counter counter_in_slot bytes on) and watches the ones in
  // use whose lock this process does not see; one whose counter moves between two beats is
  // an operator whose locks do not reach this computer (unseen_live_slot()).
  bool recheck_unseen = false;
  std::uint64_t slots_at = 0;
  std::uint64_t slot_size = 0;
  std::uint64_t counter_in_slot = 0;
};

// Starts the beat on `place`; `counter` is the count stored there now, `state` the slot's.
void start(const Place& place, std::uint64_t counter, std::uint8_t state);
// Stops it (nothing more is written to the descriptor; an unseen live slot is forgotten).
void stop();
bool running();

// The slot's state as the list set it, written back after a suspend.
void set_state(std::uint8_t state);

// A beat when the interval has passed since the last: from the key wait and long work.
void beat();
// A beat now.
void beat_now();
std::uint64_t count();
// A key came: its time goes out with the next beat.
void key_typed();

// The slot of an operator seen working with a lock this process cannot see, -1 when none:
// locks do not reach every operator, so nothing more may be written. The key wait ends the
// program on it, and a job stops.
int unseen_live_slot();

// From SIGTSTP's handler, just before the stop, and after the return.
void mark_stopped();
void mark_continued();

}  // namespace guild::host::heartbeat
