// The shutdown steps: what must be undone on every way out of the program (files closed,
// devices put back). Layers register their steps once; start() runs them, newest first,
// exactly once per run, whether the program ended normally, by a halt or by a signal.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace guild {

// Registers (or, under a name already registered, replaces) a step. Registration order is
// kept; run_shutdown_steps() runs the steps in reverse order.
void register_shutdown_step(const std::string& name, std::function<void()> step);
// Removes a step; false when no step has that name.
bool unregister_shutdown_step(const std::string& name);
// The names of the registered steps, in registration order.
std::vector<std::string> shutdown_step_names();

// Runs every step once, newest first. A step that ends the program (ProgramEnd) or throws
// does not stop the others. Returns the exit code of the last step that ended the program
// with a non-zero code, if any. A second call in the same run does nothing until
// rearm_shutdown() is called (start() does that when a run begins).
std::optional<int> run_shutdown_steps();
bool shutdown_running();
bool shutdown_done();
void rearm_shutdown();

}  // namespace guild
