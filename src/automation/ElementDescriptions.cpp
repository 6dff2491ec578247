/*
 * Writes accessibility values as text for two readers: command results and lineage lines. Both
 * share the geometry, list and generic forms and differ for elements, in how they ask for
 * attributes, which quotes they use and whether a description can replace the title. A lineage is
 * built by following AXParent upwards from an element and describing each stop.
 */
#include "automation/ElementDescriptions.h"

#include <cinttypes>
#include <cstdio>

#include "automation/UIElementUtilities.h"

namespace tarvel {

namespace {
using Kind = AccessibilityValue::Kind;

// snprintf returns the length the whole text would have had, so it is capped at 255, the most the
// buffer holds beside its closing zero. Longer text is cut, not read past the buffer.
std::string formatted(const char* format, auto... values) {
  char buffer[256];
  int length = std::snprintf(buffer, sizeof buffer, format, values...);
  if (length < 0) return {};
  return std::string(buffer,
                     std::min<std::size_t>(static_cast<std::size_t>(length), sizeof buffer - 1));
}

// The pointer leads into the value passed in, so callers keep that value in a named variable for
// as long as they use the text.
const std::string* textOf(const std::optional<AccessibilityValue>& value) {
  return value && value->kind == Kind::Text ? &value->text : nullptr;
}

// The text the platform would give for a value that has no description of its own.
std::string genericText(const AccessibilityValue& value) {
  switch (value.kind) {
    case Kind::Text:
    case Kind::Other:
      return value.text;
    case Kind::Integer:
      return std::to_string(value.integer);
    case Kind::Real:
      return formatted("%.17g", value.real);
    case Kind::Element:
      return formatted("<AXUIElement pid=%d>", static_cast<int>(value.element.pid));
    default:
      return stringDescriptionOfAXValue(value);
  }
}
bool isGeometry(const AccessibilityValue& value) {
  return value.kind == Kind::Point || value.kind == Kind::Size || value.kind == Kind::Rect ||
         value.kind == Kind::Range;
}
}  // namespace

// setStringValue scans texts of these same forms, so a change here needs the matching change
// there. %g keeps six significant digits: 1234567 is written as 1.23457e+06.
std::string stringDescriptionOfAXValue(const AccessibilityValue& value, bool) {
  switch (value.kind) {
    case Kind::Point:
      return formatted("x=%g y=%g", value.x, value.y);
    case Kind::Size:
      return formatted("w=%g h=%g", value.width, value.height);
    case Kind::Rect:
      return formatted("x=%g y=%g w=%g h=%g", value.x, value.y, value.width, value.height);
    case Kind::Range:
      return formatted("pos=%" PRId64 " len=%" PRId64, value.location, value.length);
    default:
      return "AXValue???";
  }
}

// No value stays no value instead of becoming a text. An element whose role is not a text falls
// through to the generic form, such as "<AXUIElement pid=42>". A missing and an empty title both
// give the role alone.
std::optional<std::string> descriptionOfValueForCommand(
    UIElementUtilities& utilities, const std::optional<AccessibilityValue>& value) {
  if (!value) return std::nullopt;
  if (isGeometry(*value)) return stringDescriptionOfAXValue(*value);
  if (value->kind == Kind::List) return formatted("<array of size %zu>", value->items.size());
  if (value->kind == Kind::Element) {
    auto roleValue = utilities.valueOfAttribute("AXRole", value->element);
    if (const std::string* role = textOf(roleValue)) {
      auto titleValue = utilities.valueOfAttribute("AXTitle", value->element);
      const std::string* title = textOf(titleValue);
      if (title && !title->empty()) return "<" + *role + ": \u201C" + *title + "\u201D>";
      return "<" + *role + ">";
    }
  }
  return genericText(*value);
}

std::string descriptionOfValue(UIElementUtilities& utilities, const AccessibilityValue& value) {
  if (isGeometry(value)) return stringDescriptionOfAXValue(value);
  if (value.kind == Kind::List) return formatted("<array of size %zu>", value.items.size());
  if (value.kind == Kind::Element) {
    auto& accessibility = utilities.accessibility();
    auto role = accessibility.attributeValue(value.element, "AXRole");
    if (const std::string* roleText = textOf(role)) {
      auto title = accessibility.attributeValue(value.element, "AXTitle");
      const std::string* label = textOf(title);
      // The description is asked for only when the title is missing or empty, and it is used even
      // if it is empty itself.
      if (!label || label->empty()) {
        auto description = accessibility.attributeValue(value.element, "AXDescription");
        if (const std::string* text = textOf(description))
          return "<" + *roleText + ": \"" + *text + "\">";
      }
      // Without a description, an empty title still prints as an empty label, <AXButton: "">,
      // while a missing one gives <AXButton>.
      if (label) return "<" + *roleText + ": \"" + *label + "\">";
      return "<" + *roleText + ">";
    }
  }
  return genericText(value);
}

std::vector<std::string> lineageOfUIElement(UIElementUtilities& utilities,
                                            const platform::AccessibilityElement& element) {
  std::vector<std::string> lines;
  std::optional<platform::AccessibilityElement> current = element;
  // The depth limit ends the walk even if the parents form a loop; otherwise it ends at the first
  // element whose AXParent is no element.
  for (int depth = 0; current && depth < kMaximumAncestorDepth; ++depth) {
    lines.push_back(descriptionOfValue(utilities, AccessibilityValue::ofElement(*current)));
    auto parent = utilities.accessibility().attributeValue(*current, "AXParent");
    if (parent && parent->kind == Kind::Element)
      current = parent->element;
    else
      current.reset();
  }
  // The walk collected the element first and its furthest ancestor last, so the copy is made
  // backwards to put the root first.
  return {lines.rbegin(), lines.rend()};
}

std::string lineageDescriptionOfUIElement(UIElementUtilities& utilities,
                                          const platform::AccessibilityElement& element) {
  std::string text;
  std::size_t indent = 0;
  for (const std::string& line : lineageOfUIElement(utilities, element)) {
    // The indent grows after use: the root line gets no space, its child one and the next two.
    text.append(indent++, ' ');
    text += line;
    text += '\n';
  }
  return text;
}

}  // namespace tarvel
