#pragma once

#include <optional>

#include "platform/Accessibility.h"

namespace tarvel {

using platform::AccessibilityElement;

// The two element slots the element commands and the accessibility notifications share:
// the element the commands act on, and the element of the notification being handled.
// Both start empty; each setter replaces what the slot held.
struct UIElementSlots {
  std::optional<AccessibilityElement> targetUIElementRef;
  std::optional<AccessibilityElement> hadleAXNotificationElementRef;

  void setTargetUIElementRef(std::optional<AccessibilityElement> element) {
    targetUIElementRef = std::move(element);
  }
  void setHadleAXNotificationElementRef(std::optional<AccessibilityElement> element) {
    hadleAXNotificationElementRef = std::move(element);
  }
};

}  // namespace tarvel
