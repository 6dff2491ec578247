#pragma once

#include <atspi/atspi.h>

#include <string>

namespace tarvel::atspi {

// The AX role of an AT-SPI role (AXUnknown for those without one) and its subrole, if any.
std::string axRoleOf(AtspiRole role);
std::string axSubroleOf(AtspiRole role);
bool isWindowRole(AtspiRole role);
bool isCheckableRole(AtspiRole role);

}  // namespace tarvel::atspi
