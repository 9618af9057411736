#include "runtime/host/heartbeat.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <ctime>
#include <vector>

#include "runtime/host/clock.h"

namespace guild::host::heartbeat {
namespace {

// Read by the stop signal's handler: atomics only.
std::atomic<int> g_fd{-1};
std::atomic<std::uint8_t> g_state{0};
std::atomic<std::uint64_t> g_counter{0};
std::atomic<std::int64_t> g_last_key{0};
Place g_place;
long long g_last_beat_ms = 0;
// The counters of the slots in use whose lock was not seen at the last beat.
std::uint64_t g_unseen_counters[64];
bool g_unseen_known[64];
int g_unseen_live = -1;

void put_u64(std::uint8_t* out, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) out[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
std::uint64_t get_u64(const std::uint8_t* in) {
  std::uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | in[i];
  return v;
}

// The slots whose lock byte another description holds, as this process sees them.
std::uint64_t seen_locks(int fd) {
  std::uint64_t mask = 0;
  for (int s = 0; s < g_place.slots && s < 64; ++s) {
    if (s == g_place.own_slot) continue;
    struct flock probe {};
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    probe.l_start = static_cast<off_t>(g_place.slot_locks + static_cast<std::uint64_t>(s));
    probe.l_len = 1;
    if (fcntl(fd, F_OFD_GETLK, &probe) == 0 && probe.l_type != F_UNLCK)
      mask |= std::uint64_t{1} << s;
  }
  return mask;
}

// Slots in use whose lock is not seen, and whose counter moved since the last beat.
void recheck_unseen(int fd, std::uint64_t seen) {
  const int slots = g_place.slots < 64 ? g_place.slots : 64;
  std::vector<std::uint8_t> list(g_place.slots_at + slots * g_place.slot_size);
  const ssize_t got = ::pread(fd, list.data(), list.size(), 0);
  if (got != static_cast<ssize_t>(list.size())) return;
  for (int s = 0; s < slots; ++s) {
    const std::uint8_t* slot = list.data() + g_place.slots_at + s * g_place.slot_size;
    const bool unseen = s != g_place.own_slot && slot[0] != 0 && (seen >> s & 1) == 0;
    if (!unseen) {
      g_unseen_known[s] = false;
      continue;
    }
    const std::uint64_t counter = get_u64(slot + g_place.counter_in_slot);
    if (g_unseen_known[s] && g_unseen_counters[s] != counter) g_unseen_live = s;
    g_unseen_counters[s] = counter;
    g_unseen_known[s] = true;
  }
}

void write_state(std::uint8_t state) {
  const int fd = g_fd.load();
  if (fd < 0) return;
  const ssize_t ignored = ::pwrite(fd, &state, 1, static_cast<off_t>(g_place.state));
  (void)ignored;
}

}  // namespace

void start(const Place& place, std::uint64_t counter, std::uint8_t state) {
  g_fd.store(-1);
  g_place = place;
  g_counter.store(counter);
  g_state.store(state);
  g_last_beat_ms = monotonic_ms();
  for (bool& known : g_unseen_known) known = false;
  g_unseen_live = -1;
  g_fd.store(place.fd);
}

void stop() {
  g_fd.store(-1);
  g_unseen_live = -1;
}

bool running() {
  return g_fd.load() >= 0;
}

void set_state(std::uint8_t state) {
  g_state.store(state);
}

void beat() {
  if (g_fd.load() < 0) return;
  if (monotonic_ms() - g_last_beat_ms < kIntervalMs) return;
  beat_now();
}

// The coherence lock around a beat off a local disk; false when it cannot be had now (the
// beat is left for the next time).
bool coherence(int fd, short type) {
  if (g_place.coherence_byte == 0) return true;
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = static_cast<off_t>(g_place.coherence_byte);
  lock.l_len = 1;
  return fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

void beat_now() {
  const int fd = g_fd.load();
  if (fd < 0) return;
  g_last_beat_ms = monotonic_ms();
  if (!coherence(fd, F_WRLCK)) return;
  // Counter and its time side by side: one write.
  std::uint8_t bytes[16];
  put_u64(bytes, g_counter.fetch_add(1) + 1);
  put_u64(bytes + 8, static_cast<std::uint64_t>(std::time(nullptr)));
  ssize_t ignored = ::pwrite(fd, bytes, sizeof bytes, static_cast<off_t>(g_place.counter));
  if (const std::int64_t key = g_last_key.exchange(0); key != 0) {
    std::uint8_t at[8];
    put_u64(at, static_cast<std::uint64_t>(key));
    ignored = ::pwrite(fd, at, sizeof at, static_cast<off_t>(g_place.last_key));
  }
  if (g_place.slots > 0) {
    const std::uint64_t seen = seen_locks(fd);
    std::uint8_t mask[8];
    put_u64(mask, seen);
    ignored = ::pwrite(fd, mask, sizeof mask, static_cast<off_t>(g_place.seen_mask));
    if (g_place.recheck_unseen) recheck_unseen(fd, seen);
  }
  if (g_place.coherence_byte != 0) {
    ignored = ::fdatasync(fd);
    coherence(fd, F_UNLCK);
  }
  (void)ignored;
}

int unseen_live_slot() {
  return g_unseen_live;
}

std::uint64_t count() {
  return g_counter.load();
}

void key_typed() {
  if (g_fd.load() >= 0) g_last_key.store(static_cast<std::int64_t>(std::time(nullptr)));
}

void mark_stopped() {
  write_state(g_place.suspended_state);
}

void mark_continued() {
  write_state(g_state.load());
}

}  // namespace guild::host::heartbeat
