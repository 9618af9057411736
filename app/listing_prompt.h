// The prompt window that asks for an organization before printing for it: a name field for
// GLD:CLUB that checks the name against the organization file and, when it is not there,
// opens the organization list in pick mode. ASK_ORGANZTN asks with it before the roster,
// ASK_GUILD before the labels: the same window with another title and printing procedure.
#pragma once

#include <span>
#include <string_view>
#include <vector>

#include "screen/screen.h"

namespace guild::app {

// The prompt's screen: `title` is the text at row 3 (" Print Roster for which CLUB"); the
// elements live as long as the returned object.
struct OrganizationPrompt {
  explicit OrganizationPrompt(std::string_view title);
  OrganizationPrompt(const OrganizationPrompt&) = delete;
  OrganizationPrompt& operator=(const OrganizationPrompt&) = delete;

  std::vector<screen::Element> elements;
  screen::Screen screen;
};

// Runs the prompt: asks for the name, and on the third field calls `print_procedure` with
// ACTION 2; after it the name is asked again. Esc in the name field, then Esc again on the
// first field, or Ctrl-Esc anywhere, returns.
void run_organization_prompt(const OrganizationPrompt& prompt, std::string_view print_procedure);

}  // namespace guild::app
