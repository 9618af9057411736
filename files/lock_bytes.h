// The lock bytes of a table in a shared folder: open-file-description locks on bytes of the
// data file past any data (host::kLockBase = 2^62), so that no read or write touches one.
// The map is part of the format: every build uses these bytes.
#pragma once

#include <cstdint>

#include "runtime/host/file.h"

namespace guild::files {

// Read for the whole run; write while alone (first in, last out, a build).
inline constexpr std::uint64_t kOpenByte = host::kLockBase;
// The table's readers-writer lock: read per read operation, write per write operation.
inline constexpr std::uint64_t kUpdateByte = host::kLockBase + 1;
// Taken just before the update byte and dropped once it is granted, so that new readers
// queue behind a waiting writer.
inline constexpr std::uint64_t kPendingByte = host::kLockBase + 2;
// Write, without waiting: one checkpointer per table.
inline constexpr std::uint64_t kCheckpointByte = host::kLockBase + 3;
// Write, without waiting: kHoldBase + n holds record n while a form edits it.
inline constexpr std::uint64_t kHoldBase = host::kLockBase + (std::uint64_t{1} << 32);

}  // namespace guild::files
