/*
 * Reads attributes, searches ancestors and walks element paths on top of the platform
 * accessibility object. A path walk looks up the applications, starts from each one's root or a
 * given element, and narrows the current elements pair by pair. Ancestor searches and the first
 * step of a path use the listed read, while filtering children uses raw values and the
 * pseudo-attributes. The slots are only read here; changing the target is left to the caller.
 */
#include "automation/UIElementUtilities.h"

#include <algorithm>

#include "automation/ElementDescriptions.h"
#include "commands/regex/IcuRegex.h"

namespace tarvel {

namespace {
using Kind = AccessibilityValue::Kind;

bool contains(const std::string& text, const char* part) {
  return text.find(part) != std::string::npos;
}

// Plain equality of an attribute value with a script value: the same kind and equal.
bool equalValues(const AccessibilityValue& value, const ScriptValue& wanted) {
  if (value.kind == Kind::Text) return wanted.isText() && wanted.text() == value.text;
  if (value.isNumber()) {
    // The comparison is made in floating point, so a wanted integer 2 equals an attribute value of
    // 2.0. A boolean takes part through its integer value.
    if (wanted.isInteger() || wanted.isBoolean())
      return value.number() == static_cast<double>(wanted.integerValue());
    if (wanted.isReal()) return value.number() == wanted.realValue();
  }
  return false;
}
}  // namespace

// The inversion comes last and also turns a failed match into a success: a missing value, or a
// pattern that cannot be run, matches under "not". With mode "not regex", pattern "^Save" and text
// "Open", the search gives false and the result is true.
bool UIElementUtilities_matchString(const std::optional<AccessibilityValue>& value,
                                    const ScriptValue& wanted, const std::string& mode) {
  bool matched = false;
  if (value) {
    if (contains(mode, "regex")) {
      matched = value->kind == Kind::Text && wanted.isText() &&
                regexIsMatched(wanted.text(), value->text).value_or(false);
    } else {
      matched = equalValues(*value, wanted);
    }
  }
  return contains(mode, "not") ? !matched : matched;
}

UIElementUtilities::UIElementUtilities(platform::Accessibility& accessibility,
                                       ApplicationLookup lookup, const UIElementSlots& slots,
                                       platform::InputSynthesis* synthesis)
    : accessibility_(accessibility),
      lookup_(std::move(lookup)),
      slots_(slots),
      synthesis_(synthesis) {}

std::optional<std::vector<std::string>> UIElementUtilities::attributeNamesOfUIElement(
    const AccessibilityElement& element) {
  return accessibility_.attributeNames(element);
}

std::optional<AccessibilityValue> UIElementUtilities::valueOfAttribute(
    const std::string& attribute, const AccessibilityElement& element) {
  return accessibility_.listedAttributeValue(element, attribute);
}

std::optional<AccessibilityElement> UIElementUtilities::parentOfUIElement(
    const AccessibilityElement& element) {
  auto parent = valueOfAttribute("AXParent", element);
  // An attribute of another kind counts as no parent, which ends an ancestor walk.
  if (!parent || parent->kind != Kind::Element) return std::nullopt;
  return parent->element;
}

std::optional<AccessibilityValue> UIElementUtilities::copyValueOfExistingAttribute(
    const std::string& attribute, const AccessibilityElement& element) {
  if (attribute.empty()) return std::nullopt;
  if (attribute == "lineage")
    return AccessibilityValue::ofText(lineageDescriptionOfUIElement(*this, element));
  if (attribute == "actions") {
    auto names = accessibility_.actionNames(element);
    if (!names) return std::nullopt;
    std::string text;
    // Each name ends with a newline, so AXPress and AXRaise give two lines. An element without
    // actions gives an empty text, which differs from the none returned when the names cannot be
    // read.
    for (const std::string& name : *names) text += name + "\n";
    return AccessibilityValue::ofText(std::move(text));
  }
  return accessibility_.attributeValue(element, attribute);
}

std::optional<AccessibilityElement> UIElementUtilities::parentElementOfUIElement(
    const AccessibilityElement& element, const std::string& parentAttr,
    const ScriptValue& parentValue, const std::string& parentMatch) {
  if (parentAttr.empty()) return element;
  std::optional<AccessibilityElement> current = element;
  for (int depth = 0; depth < kMaximumAncestorDepth; ++depth) {
    // The step up comes before the test, so the first element tested is the parent, not the
    // starting element.
    current = parentOfUIElement(*current);
    if (!current) return std::nullopt;
    auto value = valueOfAttribute(parentAttr, *current);
    // The value must exist before it is matched; otherwise a "not" mode would accept an ancestor
    // that lacks the attribute.
    if (value && UIElementUtilities_matchString(value, parentValue, parentMatch)) return current;
  }
  return std::nullopt;
}

std::optional<AccessibilityElement> UIElementUtilities::parentAndMeElementOfUIElement(
    const AccessibilityElement& element, const std::string& parentAttr,
    const ScriptValue& parentValue, const std::string& parentMatch) {
  if (parentAttr.empty()) return element;
  auto value = valueOfAttribute(parentAttr, element);
  // The starting element gets the same existence test as its ancestors, and the search goes on
  // from its parent when it does not match.
  if (value && UIElementUtilities_matchString(value, parentValue, parentMatch)) return element;
  return parentElementOfUIElement(element, parentAttr, parentValue, parentMatch);
}

std::optional<std::vector<AccessibilityElement>> UIElementUtilities::copyElementsInChildrenByRegex(
    const AccessibilityElement& element, const std::string& attribute, const std::string& pattern) {
  std::vector<AccessibilityElement> kept;
  // An empty attribute also comes this way: the raw read answers none for it, so the result is an
  // empty list if the children can be read.
  if (attribute == "lineage" || attribute == "actions" || attribute.empty()) {
    // The pseudo-attributes are put together here, child by child.
    auto children = accessibility_.attributeValue(element, "AXChildren");
    if (!children || children->kind != Kind::List) return std::nullopt;
    for (const AccessibilityValue& child : children->items) {
      if (child.kind != Kind::Element) continue;
      auto value = copyValueOfExistingAttribute(attribute, child.element);
      if (value && value->kind == Kind::Text &&
          regexIsMatched(pattern, value->text).value_or(false))
        kept.push_back(child.element);
    }
    return kept;
  }
  auto children = accessibility_.childrenWithAttribute(element, attribute);
  if (!children) return std::nullopt;
  // Children whose value is not text are dropped, as are those for which the pattern fails to run.
  for (const auto& [child, value] : *children)
    if (value && value->kind == Kind::Text && regexIsMatched(pattern, value->text).value_or(false))
      kept.push_back(child);
  return kept;
}

std::vector<platform::RunningApplication> UIElementUtilities::applicationsOf(
    const ScriptValue& application) {
  if (application.isText()) return lookup_(application.text());
  if (application.isNumber()) {
    double pid = application.isInteger() ? static_cast<double>(application.integerValue())
                                         : application.realValue();
    // Written as a negated range test so that NaN is refused too; converting a number outside the
    // range would be undefined. A real such as 500.9 becomes process 500.
    if (!(pid >= INT32_MIN && pid <= INT32_MAX)) return {};
    platform::RunningApplication byPid;
    byPid.processIdentifier = static_cast<std::int32_t>(pid);
    return {byPid};
  }
  return {};
}

// The path is a flat list of pairs. The first pair reads an attribute of the starting element and
// ignores its second item; each later pair keeps the children whose attribute matches a pattern.
// {"AXWindows", "x", "AXTitle", "^Save"} takes the application's windows, then those of their
// children whose title starts with Save.
std::vector<AccessibilityElement> UIElementUtilities::getElementFromApp(
    const ScriptValue& application, const ScriptList& path,
    const std::optional<AccessibilityElement>& start) {
  std::vector<AccessibilityElement> result;
  for (const auto& running : applicationsOf(application)) {
    std::vector<AccessibilityElement> current;
    // A given start replaces the root, but the walk still runs once per application found, so
    // without an application there is no result.
    if (start) {
      current.push_back(*start);
    } else if (auto root = accessibility_.applicationElement(running.processIdentifier)) {
      current.push_back(*root);
    } else {
      continue;
    }
    // A path of fewer than two items skips the loop and yields the starting element itself. A last
    // item without a partner is ignored.
    for (std::size_t i = 1; i < path.size(); i += 2) {
      const ScriptValue& attributeValue = path[i - 1];
      const ScriptValue& pattern = path[i];
      std::vector<AccessibilityElement> next;
      if (!attributeValue.isText()) {
        current.clear();
        break;
      }
      const std::string& attribute = attributeValue.text();
      if (i == 1) {
        if (attribute == "CreatedWindow") {
          // The start is the same for each application, so without one no application can give a
          // result and the whole search ends.
          if (!start) return result;
          next = current;
        } else if (attribute == "AXEl" || attribute == "UIEl") {
          const auto& slot = attribute == "AXEl" ? slots_.hadleAXNotificationElementRef
                                                 : slots_.targetUIElementRef;
          if (slot) next.push_back(*slot);
        } else {
          for (const AccessibilityElement& element : current) {
            auto value = valueOfAttribute(attribute, element);
            if (!value) continue;
            // Only elements go on: a value of another kind has no children to filter.
            if (value->kind == Kind::Element) next.push_back(value->element);
            if (value->kind == Kind::List)
              for (const AccessibilityValue& item : value->items)
                if (item.kind == Kind::Element) next.push_back(item.element);
          }
        }
      } else if (pattern.isText()) {
        // Unreadable children add nothing, while the other elements still count. A pattern that is
        // not text leaves next empty, and with it the rest of this walk.
        for (const AccessibilityElement& element : current)
          if (auto kept = copyElementsInChildrenByRegex(element, attribute, pattern.text()))
            next.insert(next.end(), kept->begin(), kept->end());
      }
      current = std::move(next);
    }
    result.insert(result.end(), current.begin(), current.end());
  }
  return result;
}

}  // namespace tarvel
