#pragma once

#include <map>
#include <optional>
#include <string>

#include "automation/UIElementSlots.h"
#include "automation/UIElementUtilities.h"
#include "values/ScriptValue.h"

namespace tarvel {

// The element commands: they select the target element (by path, from a saved name, from
// the notification element, or up the ancestors) and read, set and act on it. Each takes
// its direct parameter as a list and answers its reply, or none.
class UIElementCommands {
 public:
  UIElementCommands(UIElementSlots& slots, UIElementUtilities& utilities)
      : slots_(slots), utilities_(utilities) {}

  std::optional<ScriptValue> handleAppleEvent_setUIElement(const ScriptList& parameter);
  std::optional<ScriptValue> handleAppleEvent_AXELToUIEl();
  std::optional<ScriptValue> handleAppleEvent_UIElSave(const ScriptList& parameter);
  std::optional<ScriptValue> handleAppleEvent_UIElLoad(const ScriptList& parameter);
  std::optional<ScriptValue> handleAppleEvent_UIElFind(const ScriptList& parameter);
  std::optional<ScriptValue> handleAppleEvent_getUIElementValue(const ScriptList& parameter);
  std::optional<ScriptValue> handleAppleEvent_setUIElementValue(const ScriptList& parameter);
  std::optional<ScriptValue> handleAppleEvent_UIElPerformAction(const ScriptList& parameter);
  std::optional<ScriptValue> handleAppleEvent_getHadleAXNotificationElementRefValue(
      const ScriptList& parameter);
  std::optional<ScriptValue> handleAppleEvent_setHadleAXNotificationElementRefValue(
      const ScriptList& parameter);

  // Shared by the target and notification forms: the slot is the only difference.
  std::optional<ScriptValue> handleAppleEvent_getElementRefValue(
      const ScriptList& parameter, const std::optional<AccessibilityElement>& element);
  std::optional<ScriptValue> handleAppleEvent_setElementRefValue(
      const ScriptList& parameter, const std::optional<AccessibilityElement>& element);

  const std::map<std::string, AccessibilityElement>& targetUIElementDic() const {
    return targetUIElementDic_;
  }

 private:
  ScriptValue resultItem(const std::optional<AccessibilityValue>& value, bool inList);

  UIElementSlots& slots_;
  UIElementUtilities& utilities_;
  std::map<std::string, AccessibilityElement> targetUIElementDic_;
};

}  // namespace tarvel
