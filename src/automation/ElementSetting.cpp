// Setting an attribute from its text form: the kind of the current value decides how the
// text is read, and the geometry forms are those the descriptions write.
#include <cinttypes>
#include <cstdio>

#include "automation/UIElementUtilities.h"
#include "values/NumberReading.h"

namespace tarvel {

namespace {
using Kind = AccessibilityValue::Kind;

// The value the text gives in the kind of `current`; none when the text does not fit
// the kind's form or the kind cannot be set from text.
std::optional<AccessibilityValue> valueFromText(const std::string& text,
                                                const AccessibilityValue& current) {
  float a = 0, b = 0, c = 0, d = 0;
  switch (current.kind) {
    case Kind::Point:
      if (std::sscanf(text.c_str(), "x=%g y=%g", &a, &b) != 2) return std::nullopt;
      return AccessibilityValue::ofPoint(a, b);
    case Kind::Size:
      if (std::sscanf(text.c_str(), "w=%g h=%g", &a, &b) != 2) return std::nullopt;
      return AccessibilityValue::ofSize(a, b);
    case Kind::Rect:
      if (std::sscanf(text.c_str(), "x=%g y=%g w=%g h=%g", &a, &b, &c, &d) != 4)
        return std::nullopt;
      return AccessibilityValue::ofRect(a, b, c, d);
    case Kind::Range: {
      std::int64_t location = 0, length = 0;
      if (std::sscanf(text.c_str(), "pos=%" SCNd64 " len=%" SCNd64, &location, &length) != 2)
        return std::nullopt;
      return AccessibilityValue::ofRange(location, length);
    }
    case Kind::Text:
      return AccessibilityValue::ofText(text);
    case Kind::Integer:
    case Kind::Real:
      return AccessibilityValue::ofReal(static_cast<float>(realFromText(text)));
    default:
      return std::nullopt;
  }
}
}  // namespace

void UIElementUtilities::setStringValue(const std::string& text, const std::string& attribute,
                                        const AccessibilityElement& element) {
  if (attribute.empty()) return;
  auto current = copyValueOfExistingAttribute(attribute, element);
  if (!current || (current->kind == Kind::List && current->items.empty())) return;
  bool wasList = current->kind == Kind::List;
  const AccessibilityValue& model = wasList ? current->items.front() : *current;
  auto value = valueFromText(text, model);
  if (!value) return;
  // Only a range keeps the list around it; the other geometry kinds are set bare.
  if (wasList && value->kind == Kind::Range) value = AccessibilityValue::ofList({*value});
  accessibility_.setAttributeValue(element, attribute, *value);
}

}  // namespace tarvel
