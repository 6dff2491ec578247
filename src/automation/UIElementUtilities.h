#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "automation/UIElementSlots.h"
#include "platform/Accessibility.h"
#include "platform/InputSynthesis.h"
#include "platform/Workspace.h"
#include "values/ScriptValue.h"

namespace tarvel {

using platform::AccessibilityValue;

// Reading, finding, setting and acting on other applications' elements. Every request is
// synchronous and answers a neutral value when it fails; nothing here logs.
class UIElementUtilities {
 public:
  // Running applications by bundle identifier, or failing that by name.
  using ApplicationLookup =
      std::function<std::vector<platform::RunningApplication>(const std::string& text)>;

  UIElementUtilities(platform::Accessibility& accessibility, ApplicationLookup lookup,
                     const UIElementSlots& slots, platform::InputSynthesis* synthesis);

  // Listed read: the value of an attribute the element lists among its names.
  std::optional<AccessibilityValue> valueOfAttribute(const std::string& attribute,
                                                     const AccessibilityElement& element);
  std::optional<AccessibilityElement> parentOfUIElement(const AccessibilityElement& element);
  std::optional<std::vector<std::string>> attributeNamesOfUIElement(
      const AccessibilityElement& element);
  // Raw read, with the pseudo-attributes "lineage" and "actions".
  std::optional<AccessibilityValue> copyValueOfExistingAttribute(
      const std::string& attribute, const AccessibilityElement& element);

  // The nearest ancestor whose listed attribute matches the wanted value.
  std::optional<AccessibilityElement> parentElementOfUIElement(const AccessibilityElement& element,
                                                               const std::string& parentAttr,
                                                               const ScriptValue& parentValue,
                                                               const std::string& parentMatch);
  // The same, testing the element itself first.
  std::optional<AccessibilityElement> parentAndMeElementOfUIElement(
      const AccessibilityElement& element, const std::string& parentAttr,
      const ScriptValue& parentValue, const std::string& parentMatch);

  // The children whose raw attribute text the pattern is found in; none when the children
  // cannot be read.
  std::optional<std::vector<AccessibilityElement>> copyElementsInChildrenByRegex(
      const AccessibilityElement& element, const std::string& attribute,
      const std::string& pattern);
  // Walks an element path in each application the value names.
  std::vector<AccessibilityElement> getElementFromApp(
      const ScriptValue& application, const ScriptList& path,
      const std::optional<AccessibilityElement>& start);

  // Sets an attribute from its text form, in the kind of its current value.
  void setStringValue(const std::string& text, const std::string& attribute,
                      const AccessibilityElement& element);
  // A "click..." action clicks the element's centre; any other is performed with the
  // option record's modifier keys held. 0 on success, else an error code.
  int performAction(const std::string& action, const AccessibilityElement& element,
                    const ScriptRecord& args);

  platform::Accessibility& accessibility() { return accessibility_; }

 private:
  std::vector<platform::RunningApplication> applicationsOf(const ScriptValue& application);
  int clickElement(const AccessibilityElement& element, const ScriptRecord& args);

  platform::Accessibility& accessibility_;
  ApplicationLookup lookup_;
  const UIElementSlots& slots_;
  platform::InputSynthesis* synthesis_;
};

// The match of an attribute value against a wanted value: a mode containing "regex"
// searches the pattern in a text value, any other compares; "not" inverts.
bool UIElementUtilities_matchString(const std::optional<AccessibilityValue>& value,
                                    const ScriptValue& wanted, const std::string& mode);

// Walks from an element to its ancestors at most this far, so that an application whose
// parents form a loop cannot hang the host.
inline constexpr int kMaximumAncestorDepth = 4096;

}  // namespace tarvel
