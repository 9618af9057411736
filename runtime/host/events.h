// Flags set asynchronously (signal handlers, the key decoder) and read by the run-time.
// Lock-free atomics, so a signal handler may set them.
#pragma once

namespace guild::host {

// Ctrl-Break: Ctrl-C typed in raw mode, Ctrl+Pause, or SIGINT.
void request_break();
// True once per request (reads and clears).
bool take_break();
bool break_pending();

// SIGTERM or SIGHUP: the program must end through the shutdown steps with exit code 255.
void request_terminate();
bool terminate_requested();

}  // namespace guild::host
