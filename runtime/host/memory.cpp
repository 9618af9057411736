#include "runtime/host/memory.h"

#include <malloc.h>

namespace guild::host {

void give_back_free_memory() {
  malloc_trim(0);
}

}  // namespace guild::host
