#include "runtime/procedures.h"

#include <cctype>

#include "runtime/error.h"
#include "runtime/halt.h"

namespace guild {
namespace {

// Function-local so that registrations from static initialisers find it constructed.
std::deque<ProcedureRow>& table() {
  static std::deque<ProcedureRow> rows;
  return rows;
}

std::vector<Activation> g_stack;
ScreenDepthFn g_depth = nullptr;
CloseScreensToFn g_close_to = nullptr;

// Thrown by return_from_procedure, caught by the call_procedure that started the procedure.
struct ProcedureReturn {};

bool same_name(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::toupper(static_cast<unsigned char>(a[i])) !=
        std::toupper(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

int screen_depth() {
  return g_depth ? g_depth() : 0;
}

void close_screens_to(int depth) {
  if (g_close_to && g_depth && g_depth() > depth) g_close_to(depth);
}

}  // namespace

bool register_procedure(std::string_view module, std::string_view name, ProcedureEntry entry) {
  for (ProcedureRow& row : table()) {
    if (same_name(row.name, name)) {
      row.module = std::string(module);
      row.entry = entry;
      return true;
    }
  }
  table().push_back(ProcedureRow{std::string(module), std::string(name), entry});
  return true;
}

const std::deque<ProcedureRow>& procedure_table() {
  return table();
}

const ProcedureRow* find_procedure(std::string_view name) {
  for (const ProcedureRow& row : table()) {
    if (same_name(row.name, name)) return &row;
  }
  return nullptr;
}

void call_procedure(std::string_view name) {
  const ProcedureRow* row = find_procedure(name);
  if (row == nullptr || row->entry == nullptr) halt(name, kProcedureNotFound);

  Activation record;
  record.procedure = row;
  record.caller = g_stack.empty() ? nullptr : g_stack.back().procedure;
  record.screen_depth = screen_depth();
  g_stack.push_back(record);
  const std::size_t level = g_stack.size();

  try {
    row->entry();
  } catch (const ProcedureReturn&) {
    // The callee returned early; the same as running off its end.
  } catch (...) {
    // The program is ending (or something failed below): drop the record and let it pass.
    // Screens are left as they are; the end path shows its own window over them.
    if (g_stack.size() >= level) g_stack.resize(level - 1);
    throw;
  }
  // Close what the callee left open, then pop its record: the caller's screen is back.
  close_screens_to(record.screen_depth);
  if (g_stack.size() >= level) g_stack.resize(level - 1);
}

void return_from_procedure() {
  if (g_stack.empty()) {
    set_error_code(kNormalEnd);
    end_program(0);
  }
  throw ProcedureReturn{};
}

const std::vector<Activation>& activations() {
  return g_stack;
}

std::string current_procedure() {
  return g_stack.empty() ? "" : g_stack.back().procedure->name;
}

void set_screen_depth_hooks(ScreenDepthFn depth, CloseScreensToFn close_to) {
  g_depth = depth;
  g_close_to = close_to;
}

void reset_activations() {
  g_stack.clear();
}

}  // namespace guild
