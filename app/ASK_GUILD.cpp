// ASK_GUILD: the prompt before the labels of one organization. Asks for the organization
// (picked from the organization list when the name typed is not one), prints its labels and
// asks again.
#include "app/listing_prompt.h"
#include "runtime/procedures.h"

namespace guild::proc {

void ASK_GUILD() {
  static const app::OrganizationPrompt prompt(" Print Labels for which CLUB");
  app::run_organization_prompt(prompt, "PRNT_GUILD");
}
GUILD_PROCEDURE("GUILD22", ASK_GUILD);

}  // namespace guild::proc
