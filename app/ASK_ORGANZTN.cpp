// ASK_ORGANZTN: the prompt before the roster. Asks for the organization (picked from the
// organization list when the name typed is not one), prints its roster and asks again.
#include "app/listing_prompt.h"
#include "runtime/procedures.h"

namespace guild::proc {

void ASK_ORGANZTN() {
  static const app::OrganizationPrompt prompt(" Print Roster for which CLUB");
  app::run_organization_prompt(prompt, "RPT_GUILD");
}
GUILD_PROCEDURE("GUILD23", ASK_ORGANZTN);

}  // namespace guild::proc
