/*
 * Holds the process-wide start-up settings, with their declared defaults until
 * keep_startup_settings() replaces them.
 */
#include "runtime/settings.h"

namespace guild {
namespace {

StartupSettings g_settings;

}  // namespace

const StartupSettings& startup_settings() {
  return g_settings;
}

void keep_startup_settings(const StartupSettings& settings) {
  g_settings = settings;
}

}  // namespace guild
