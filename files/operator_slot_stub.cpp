#include "files/operator_slot_stub.h"

namespace guild::files {
namespace {
int g_slot = -1;
}  // namespace

// Weak, so the file layer's own definitions take their place wherever they are linked.
__attribute__((weak)) void set_operator_slot(int slot) {
  g_slot = slot;
}
__attribute__((weak)) int operator_slot() {
  return g_slot;
}

}  // namespace guild::files
