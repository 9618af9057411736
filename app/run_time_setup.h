// Connects the layers that the run-time cannot reach by itself (pictures, menus, screen
// stack) before the application runs. Safe to call more than once.
#pragma once

namespace guild::app {
void install_run_time_hooks();
}
