// Giving memory back to the system.
#pragma once

#include <cstdint>

namespace guild::host {

// The machine's physical memory in bytes (0 when it cannot be told).
std::uint64_t physical_memory();

// Returns the free parts of the heap (of every thread's arena) to the system, so that a
// large passing use, such as the sort memory of a key build, does not stay resident.
void give_back_free_memory();

}  // namespace guild::host
