// The key codes, for the layers above the host: their one table is runtime/host/keys.h, next
// to the key decoder that produces them.
#pragma once

#include "runtime/host/keys.h"  // IWYU pragma: export
