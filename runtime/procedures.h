// The procedure table and the call and return of procedures.
//
// Procedures are parameterless functions registered by name with their module, from static
// initialisers in app/ (GUILD_PROCEDURE below). call_procedure() runs one to its end under an
// activation record; when it returns, every screen it left open is closed through the hooks
// the screen layer installs, so the caller's screen shows again as it was. A procedure's
// static data (plain function-static or file-static variables) keeps its values between calls.
#pragma once

#include <deque>
#include <string>
#include <string_view>
#include <vector>

namespace guild {

using ProcedureEntry = void (*)();

struct ProcedureRow {
  std::string module;  // up to 12 characters, "GUILD01"
  std::string name;    // up to 19 characters, "SHO_NAME"
  ProcedureEntry entry = nullptr;
};

// Adds a row; a second row with the same name replaces the entry of the first. Returns true
// so that it can initialise a static.
bool register_procedure(std::string_view module, std::string_view name, ProcedureEntry entry);
// The rows in registration order (a deque: rows never move, so pointers to them stay valid).
const std::deque<ProcedureRow>& procedure_table();
// The row of a name (upper-case names; the lookup ignores letter case), or nullptr.
const ProcedureRow* find_procedure(std::string_view name);

// Registers a procedure from a static initialiser:
//   void SHO_NAME();
//   GUILD_PROCEDURE("GUILD01", SHO_NAME);
#define GUILD_PROCEDURE(module, name)                                    \
  [[maybe_unused]] static const bool guild_procedure_registered_##name = \
      ::guild::register_procedure(module, #name, &name)

// The same for code that prefers an object.
struct ProcedureRegistrar {
  ProcedureRegistrar(std::string_view module, std::string_view name, ProcedureEntry entry) {
    register_procedure(module, name, entry);
  }
};

enum class CallKind { kProcedure, kIntegerFunction, kRealFunction, kStringFunction };

// One active procedure.
struct Activation {
  const ProcedureRow* procedure = nullptr;
  const ProcedureRow* caller = nullptr;  // nullptr for the main procedure
  int screen_depth = 0;                  // open screens when the call began
  CallKind kind = CallKind::kProcedure;
};

// Runs the named procedure to its end. An unknown name halts with 20 "PROCEDURE OR FUNCTION
// NOT FOUND".
void call_procedure(std::string_view name);
// Ends the current procedure (unwinds to its call_procedure). With no active procedure the
// program ends at once with error code 69 and exit code 0.
[[noreturn]] void return_from_procedure();

// The active procedures, the main procedure first.
const std::vector<Activation>& activations();
// The name of the running procedure, "" when none.
std::string current_procedure();

// Installed by the screen layer: the number of open screens, and closing the newest screens
// until `depth` are left (each close restores what lay beneath).
using ScreenDepthFn = int (*)();
using CloseScreensToFn = void (*)(int depth);
void set_screen_depth_hooks(ScreenDepthFn depth, CloseScreensToFn close_to);

// Drops every activation record (start-up resets the run-time state with it).
void reset_activations();

}  // namespace guild
