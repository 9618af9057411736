#include "runtime/shutdown.h"

#include <exception>
#include <utility>

#include "runtime/error.h"

namespace guild {
namespace {

struct Step {
  std::string name;
  std::function<void()> run;
};

// Function-local so that steps registered from static initialisers find it constructed.
std::vector<Step>& steps() {
  static std::vector<Step> registry;
  return registry;
}

bool g_running = false;
bool g_done = false;

}  // namespace

void register_shutdown_step(const std::string& name, std::function<void()> step) {
  for (Step& s : steps()) {
    if (s.name == name) {
      s.run = std::move(step);
      return;
    }
  }
  steps().push_back(Step{name, std::move(step)});
}

bool unregister_shutdown_step(const std::string& name) {
  auto& all = steps();
  for (auto it = all.begin(); it != all.end(); ++it) {
    if (it->name == name) {
      all.erase(it);
      return true;
    }
  }
  return false;
}

std::vector<std::string> shutdown_step_names() {
  std::vector<std::string> names;
  for (const Step& s : steps()) names.push_back(s.name);
  return names;
}

std::optional<int> run_shutdown_steps() {
  if (g_done || g_running) return std::nullopt;
  g_running = true;
  std::optional<int> ended;
  // A copy: a step may register or remove steps while it runs.
  const std::vector<Step> snapshot = steps();
  for (auto it = snapshot.rbegin(); it != snapshot.rend(); ++it) {
    if (!it->run) continue;
    try {
      it->run();
    } catch (const ProgramEnd& end) {
      if (end.exit_code != 0) ended = end.exit_code;
    } catch (...) {
      // One failing step must not keep the others (closing files above all) from running.
    }
  }
  g_running = false;
  g_done = true;
  return ended;
}

bool shutdown_running() {
  return g_running;
}
bool shutdown_done() {
  return g_done;
}
void rearm_shutdown() {
  g_running = false;
  g_done = false;
}

}  // namespace guild
