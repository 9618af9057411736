// What the start-up options mean for the run-time, as start-up left them. A leaf of the
// run-time: the halt listing, the program-stop window and the application read the settings
// here without reaching start-up (runtime/startup.h sets them).
#pragma once

namespace guild {

struct StartupSettings {
  long blank_delay_ticks = 10920;   // V
  bool sound = true;                // B
  bool enhanced_keyboard = false;   // E
  bool numlock_control = true;      // L
  bool halt_pause = true;           // S
  bool fatal_float_errors = false;  // M
  bool stop_suppressed = false;     // C
  bool fast_video = false;          // F
};

const StartupSettings& startup_settings();
// Keeps the settings only; set_startup_settings (runtime/startup.h) also hands them to the
// keyboard and the value layer.
void keep_startup_settings(const StartupSettings& settings);

}  // namespace guild
