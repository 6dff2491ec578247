/*
 * Selects, remembers, reads, writes and acts on accessibility elements through one current target
 * kept in the shared slots. The selecting commands fill or clear that target, and the reading,
 * writing and acting ones use whatever it then holds, so a script has to select first. Elements
 * saved by name live in a map of this object, apart from the slots. Reading and writing are
 * written once, with the slot passed in, and the accessibility work goes through utilities_.
 */
#include "automation/UIElementCommands.h"

#include "automation/ElementDescriptions.h"
#include "values/RecordHelpers.h"

namespace tarvel {

namespace {
using Kind = AccessibilityValue::Kind;

// The static text keeps the returned reference valid for a value that is not text; otherwise the
// reference lives no longer than the value passed in.
const std::string& textOrEmpty(const ScriptValue& value) {
  static const std::string empty;
  return value.isText() ? value.text() : empty;
}
}  // namespace

std::optional<ScriptValue> UIElementCommands::handleAppleEvent_setUIElement(
    const ScriptList& parameter) {
  // Clearing comes before the checks, so a malformed or fruitless call leaves no target instead of
  // the previous one.
  slots_.setTargetUIElementRef(std::nullopt);
  if (parameter.size() != 2) return std::nullopt;
  // A path that is no list finds nothing.
  if (!parameter[1].isList()) return ScriptValue(0);
  auto found = utilities_.getElementFromApp(parameter[0], parameter[1].list(), std::nullopt);
  // The reply counts the matches over the applications searched, but the first alone becomes the
  // target: three matches reply 3 and select one.
  if (!found.empty()) slots_.setTargetUIElementRef(found.front());
  return ScriptValue(static_cast<std::int64_t>(found.size()));
}

std::optional<ScriptValue> UIElementCommands::handleAppleEvent_AXELToUIEl() {
  // An empty notification slot leaves the target as it was. The element is copied, so a later
  // notification does not move the target.
  if (slots_.hadleAXNotificationElementRef)
    slots_.setTargetUIElementRef(slots_.hadleAXNotificationElementRef);
  return std::nullopt;
}

std::optional<ScriptValue> UIElementCommands::handleAppleEvent_UIElSave(
    const ScriptList& parameter) {
  if (parameter.size() != 2 || !parameter[0].isText() || !parameter[1].isText())
    return std::nullopt;
  const std::string& source = parameter[1].text();
  // Stays null for an unknown source name, hence the two tests below: one for the pointer, one for
  // an empty slot. In either case an element saved earlier under the name is kept.
  const std::optional<AccessibilityElement>* slot = nullptr;
  if (source == "AXEl") slot = &slots_.hadleAXNotificationElementRef;
  if (source == "UIEl") slot = &slots_.targetUIElementRef;
  if (slot && *slot) targetUIElementDic_[parameter[0].text()] = **slot;
  return std::nullopt;
}

std::optional<ScriptValue> UIElementCommands::handleAppleEvent_UIElLoad(
    const ScriptList& parameter) {
  if (parameter.size() != 1) return std::nullopt;
  auto saved = parameter[0].isText() ? targetUIElementDic_.find(parameter[0].text())
                                     : targetUIElementDic_.end();
  // An unknown name clears the target, whereas a wrong number of parameters returns above and
  // leaves it alone.
  if (saved == targetUIElementDic_.end())
    slots_.setTargetUIElementRef(std::nullopt);
  else
    slots_.setTargetUIElementRef(saved->second);
  return std::nullopt;
}

// Takes {mode, {attribute, value, match}} and moves the target to the element found. A reply of 0
// means that the target has not moved.
std::optional<ScriptValue> UIElementCommands::handleAppleEvent_UIElFind(
    const ScriptList& parameter) {
  if (parameter.size() != 2) return std::nullopt;
  const ScriptValue no(0);
  if (!slots_.targetUIElementRef || !parameter[1].isList() || parameter[1].list().size() != 3)
    return no;
  std::string mode = lowercaseText(textOrEmpty(parameter[0]));
  const ScriptList& test = parameter[1].list();
  // An attribute that is not text becomes empty, and both searches answer an empty attribute with
  // the starting element itself, so the reply is 1 and the target stays the same.
  const std::string& attribute = textOrEmpty(test[0]);
  const std::string& match = textOrEmpty(test[2]);
  std::optional<AccessibilityElement> found;
  if (mode == "parentandself")
    found = utilities_.parentAndMeElementOfUIElement(*slots_.targetUIElementRef, attribute, test[1],
                                                     match);
  else if (mode == "parent")
    found =
        utilities_.parentElementOfUIElement(*slots_.targetUIElementRef, attribute, test[1], match);
  if (!found) return no;
  slots_.setTargetUIElementRef(found);
  return ScriptValue(1);
}

ScriptValue UIElementCommands::resultItem(const std::optional<AccessibilityValue>& value,
                                          bool inList) {
  if (!value) return ScriptValue::missing();
  switch (value->kind) {
    case Kind::Text:
      return ScriptValue(value->text);
    case Kind::Integer:
      return ScriptValue::integer(value->integer);
    case Kind::Real:
      return ScriptValue::real(value->real);
    case Kind::List:
      // One level of list is converted item by item; a list inside it falls through to its
      // description. A value {"a", {1, 2}} gives the text "a" and then one description for the
      // inner list.
      if (!inList) {
        ScriptList items;
        items.reserve(value->items.size());
        for (const AccessibilityValue& item : value->items) items.push_back(resultItem(item, true));
        return ScriptValue(std::move(items));
      }
      break;
    default:
      break;
  }
  auto description = descriptionOfValueForCommand(utilities_, value);
  return description ? ScriptValue(*description) : ScriptValue::missing();
}

// The reply has one item per requested name, in the same order, with a missing value where a name
// is not text or cannot be read, so a script can match results by position. Without an element
// there is no reply.
std::optional<ScriptValue> UIElementCommands::handleAppleEvent_getElementRefValue(
    const ScriptList& parameter, const std::optional<AccessibilityElement>& element) {
  if (!element) return std::nullopt;
  ScriptList results;
  results.reserve(parameter.size());
  for (const ScriptValue& name : parameter) {
    if (!name.isText()) {
      results.push_back(ScriptValue::missing());
      continue;
    }
    results.push_back(resultItem(utilities_.valueOfAttribute(name.text(), *element), false));
  }
  return ScriptValue(std::move(results));
}

std::optional<ScriptValue> UIElementCommands::handleAppleEvent_setElementRefValue(
    const ScriptList& parameter, const std::optional<AccessibilityElement>& element) {
  if (!element) return std::nullopt;
  // The list holds name and value pairs. A last name without a value is ignored: {"AXValue", "a",
  // "AXTitle"} sets AXValue alone. A pair that is not all text is skipped and the later ones still
  // run.
  for (std::size_t i = 1; i < parameter.size(); i += 2)
    if (parameter[i - 1].isText() && parameter[i].isText())
      utilities_.setStringValue(parameter[i].text(), parameter[i - 1].text(), *element);
  return std::nullopt;
}

std::optional<ScriptValue> UIElementCommands::handleAppleEvent_getUIElementValue(
    const ScriptList& parameter) {
  return handleAppleEvent_getElementRefValue(parameter, slots_.targetUIElementRef);
}

std::optional<ScriptValue> UIElementCommands::handleAppleEvent_setUIElementValue(
    const ScriptList& parameter) {
  return handleAppleEvent_setElementRefValue(parameter, slots_.targetUIElementRef);
}

std::optional<ScriptValue>
UIElementCommands::handleAppleEvent_getHadleAXNotificationElementRefValue(
    const ScriptList& parameter) {
  return handleAppleEvent_getElementRefValue(parameter, slots_.hadleAXNotificationElementRef);
}

std::optional<ScriptValue>
UIElementCommands::handleAppleEvent_setHadleAXNotificationElementRefValue(
    const ScriptList& parameter) {
  return handleAppleEvent_setElementRefValue(parameter, slots_.hadleAXNotificationElementRef);
}

std::optional<ScriptValue> UIElementCommands::handleAppleEvent_UIElPerformAction(
    const ScriptList& parameter) {
  if (parameter.empty()) return std::nullopt;
  const ScriptValue failed(-1);
  if (!slots_.targetUIElementRef || !parameter[0].isText()) return failed;
  ScriptRecord options;
  if (parameter.size() > 1 && parameter[1].isRecord()) options = parameter[1].record();
  int error = utilities_.performAction(parameter[0].text(), *slots_.targetUIElementRef, options);
  // Error codes are folded into -1, the same reply as for no target or an action name that is not
  // text.
  return ScriptValue(error == 0 ? 0 : -1);
}

}  // namespace tarvel
