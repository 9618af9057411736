// Giving memory back to the system.
#pragma once

namespace guild::host {

// Returns the free parts of the heap (of every thread's arena) to the system, so that a
// large passing use, such as the sort memory of a key build, does not stay resident.
void give_back_free_memory();

}  // namespace guild::host
