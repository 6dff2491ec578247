#pragma once

// Text forms of accessibility values: the geometry formats that setting from text reads
// back, the descriptions of command results and of lineage lines, and the lineage.
#include <optional>
#include <string>
#include <vector>

#include "platform/Accessibility.h"

namespace tarvel {

using platform::AccessibilityValue;

class UIElementUtilities;

// "x=%g y=%g", "w=%g h=%g", "x=%g y=%g w=%g h=%g", "pos=%ld len=%ld"; "AXValue???" for a
// value of another kind.
std::string stringDescriptionOfAXValue(const AccessibilityValue& value, bool verbose = false);

// The description of a command result: an element as "<role: “title”>" or "<role>".
std::optional<std::string> descriptionOfValueForCommand(
    UIElementUtilities& utilities, const std::optional<AccessibilityValue>& value);
// The description of a lineage line: an element as "<role: "label">" or "<role>", the
// label being the title, else the description.
std::string descriptionOfValue(UIElementUtilities& utilities, const AccessibilityValue& value);

// The descriptions of the element's ancestors, root first, down to the element itself.
std::vector<std::string> lineageOfUIElement(UIElementUtilities& utilities,
                                            const platform::AccessibilityElement& element);
// One line per description, each indented one space more than the one before.
std::string lineageDescriptionOfUIElement(UIElementUtilities& utilities,
                                          const platform::AccessibilityElement& element);

}  // namespace tarvel
