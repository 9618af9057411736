#include "runtime/host/memory.h"

#include <malloc.h>
#include <unistd.h>

namespace guild::host {
namespace {

// Blocks from 256 KiB up are always mapped on their own, and so unmapped when freed. Left to
// itself the allocator raises that bound after each such free, and the sort memory of a
// build, allocated on worker threads, would then stay in their arenas after the build.
const bool g_fixed_mmap_threshold = mallopt(M_MMAP_THRESHOLD, 256 * 1024) == 1;

}  // namespace

std::uint64_t physical_memory() {
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  const long page_size = ::sysconf(_SC_PAGESIZE);
  if (pages <= 0 || page_size <= 0) return 0;
  return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page_size);
}

void give_back_free_memory() {
  (void)g_fixed_mmap_threshold;
  malloc_trim(0);
}

}  // namespace guild::host
