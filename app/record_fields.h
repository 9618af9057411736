// The fields of a member and of an organization as the windows about another operator's
// change name and show them, in the order of their forms.
#pragma once

#include <span>

#include "app/refused_save.h"

namespace guild::app {

std::span<const FormField> member_fields();
std::span<const FormField> organization_fields();

}  // namespace guild::app
