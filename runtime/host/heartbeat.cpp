#include "runtime/host/heartbeat.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <ctime>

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

void put_u64(std::uint8_t* out, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) out[i] = static_cast<std::uint8_t>(v >> (8 * i));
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
  g_fd.store(place.fd);
}

void stop() {
  g_fd.store(-1);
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
    std::uint8_t mask[8];
    put_u64(mask, seen_locks(fd));
    ignored = ::pwrite(fd, mask, sizeof mask, static_cast<off_t>(g_place.seen_mask));
  }
  if (g_place.coherence_byte != 0) {
    ignored = ::fdatasync(fd);
    coherence(fd, F_UNLCK);
  }
  (void)ignored;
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
