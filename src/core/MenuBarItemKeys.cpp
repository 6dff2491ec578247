// Keys 20 to 40 of the control record drive the menu-bar item. The status item and the
// menu builder they call into are built by the menus subsystem; until it is attached
// here these keys have no effect.
#include "core/KestraneAppDelegate.h"

namespace tarvel {

void KestraneAppDelegate::applyMenuBarItemKeys(const ScriptRecord& /*record*/) {}

}  // namespace tarvel
