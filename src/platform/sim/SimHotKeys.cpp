/*
 * Keeps a list of key grabs that are taken first and checked for conflicts later. A grab enters
 * the list unconfirmed, confirmGrabs drops the ones whose combination is held elsewhere, and press
 * calls the handler for a grab still listed.
 */
#include "platform/sim/SimHotKeys.h"

#include <algorithm>

namespace tarvel::platform {

HotKeyService::Grab SimHotKeys::grab(KeyCombination combination) {
  // A combination without modifiers is turned down here, as is a key the keyboard lacks.
  if (!keyboard_.hasKey(combination.keyCode) || combination.modifiers == 0) return kNoGrab;
  Grab grab = next_++;
  grabs_.push_back({grab, combination, false});
  return grab;
}

void SimHotKeys::release(Grab grab) {
  std::erase_if(grabs_, [grab](const Held& held) { return held.grab == grab; });
}

std::vector<HotKeyService::Grab> SimHotKeys::confirmGrabs() {
  std::vector<Grab> refused;
  for (Held& held : grabs_) {
    // Each grab is checked once: a combination that becomes held elsewhere after confirmation does
    // not cost the grab.
    if (held.confirmed) continue;
    held.confirmed = true;
    if (heldElsewhere(held.combination)) refused.push_back(held.grab);
  }
  // Released only after the loop, because erasing from grabs_ would invalidate its iteration.
  for (Grab grab : refused) release(grab);
  return refused;
}

void SimHotKeys::setHeldElsewhere(std::vector<KeyCombination> combinations) {
  heldElsewhere_ = std::move(combinations);
}

bool SimHotKeys::heldElsewhere(const KeyCombination& combination) const {
  return std::find(heldElsewhere_.begin(), heldElsewhere_.end(), combination) !=
         heldElsewhere_.end();
}

bool SimHotKeys::press(Grab grab) {
  for (const Held& held : grabs_) {
    if (held.grab == grab) {
      if (handler_) handler_(held.grab);
      return true;
    }
  }
  return false;
}

std::vector<KeyCombination> SimHotKeys::heldGrabs() const {
  std::vector<KeyCombination> combinations;
  for (const Held& held : grabs_) combinations.push_back(held.combination);
  return combinations;
}

}  // namespace tarvel::platform
