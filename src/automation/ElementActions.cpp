// Acting on an element: "click..." actions become a synthetic click on the element's
// centre, any other action is performed by the application with modifier keys held.
#include <cmath>

#include "automation/UIElementUtilities.h"
#include "commands/regex/IcuRegex.h"
#include "platform/InputState.h"
#include "values/NumberReading.h"

namespace tarvel {

namespace {
using Kind = AccessibilityValue::Kind;

// One modifier in its three uses: the name is matched against the script's text, the flag marks a
// synthetic mouse press, and the key code is posted as real strokes around an application action.
struct Modifier {
  const char* name;
  std::uint64_t flag;
  int keyCode;
};
// In the order their keys go down and up around an action.
constexpr Modifier kModifiers[] = {{"command", platform::modifier::kCommand, 55},
                                   {"shift", platform::modifier::kShift, 56},
                                   {"option", platform::modifier::kOption, 58},
                                   {"control", platform::modifier::kControl, 59}};

// A missing or non-text entry gives an empty text, so no modifier is taken from it.
std::string modifierText(const ScriptRecord& args) {
  const ScriptValue* keys = args.find("modifierKeys");
  return keys && keys->isText() ? keys->text() : std::string();
}

// The name may stand anywhere the matcher finds it in the text. A match that yields no result
// counts as "not named".
bool namesModifier(const std::string& text, const Modifier& modifier) {
  return regexIsMatched(modifier.name, text).value_or(false);
}

// A press time that is negative, not finite or no number is no wait at all.
double pressSeconds(const ScriptRecord& args) {
  const ScriptValue* value = args.find("pressSec");
  if (!value) return 0;
  auto seconds = readReal(*value);
  if (!seconds || !std::isfinite(*seconds) || *seconds < 0) return 0;
  return *seconds;
}

// The comparison is exact: "right" and "middle" are recognised, and everything else, "Right"
// included, is the left button.
platform::MouseButton buttonOf(const ScriptRecord& args) {
  const ScriptValue* button = args.find("clickButton");
  if (button && button->isText() && button->text() == "right") return platform::MouseButton::Right;
  if (button && button->isText() && button->text() == "middle")
    return platform::MouseButton::Middle;
  return platform::MouseButton::Left;
}
}  // namespace

// A position is required, a size is not. With position (10, 20) and size 25 by 11 the centre is
// (22.5, 25.5), which is cut to (22, 25).
int UIElementUtilities::clickElement(const AccessibilityElement& element,
                                     const ScriptRecord& args) {
  auto position = valueOfAttribute("AXPosition", element);
  if (!position || position->kind != Kind::Point) return platform::axerror::kCannotComplete;
  auto size = valueOfAttribute("AXSize", element);
  platform::Point point;
  if (size && size->kind == Kind::Size) {
    point.x = std::trunc(position->x + size->width * 0.5);
    point.y = std::trunc(position->y + size->height * 0.5);
  } else {
    // Without a usable size the click lands one unit inside the corner, so (10, 20) becomes (11,
    // 21).
    point.x = std::trunc(position->x + 1);
    point.y = std::trunc(position->y + 1);
  }
  if (!synthesis_) return platform::axerror::kCannotComplete;
  std::uint64_t flags = 0;
  std::string modifiers = modifierText(args);
  for (const Modifier& modifier : kModifiers)
    if (namesModifier(modifiers, modifier)) flags |= modifier.flag;
  std::int64_t clickCount = 0;
  if (const ScriptValue* count = args.find("clickCount"))
    clickCount = readInteger(*count).value_or(0);
  platform::MouseButton button = buttonOf(args);
  synthesis_->mouseDown(button, point, clickCount, flags);
  // The wait lies between press and release, so it is the time the button stays down; zero seconds
  // skips the call.
  if (double seconds = pressSeconds(args); seconds > 0) synthesis_->wait(seconds);
  synthesis_->mouseUp(button, point);
  return platform::axerror::kSuccess;
}

// Any action that begins with "click" takes the mouse path and never reaches the application as an
// action. For the others, the strokes for pressing and releasing are built together, so each key
// that goes down has its release ready.
int UIElementUtilities::performAction(const std::string& action,
                                      const AccessibilityElement& element,
                                      const ScriptRecord& args) {
  if (action.rfind("click", 0) == 0) return clickElement(element, args);
  std::string modifiers = modifierText(args);
  std::vector<platform::KeyStroke> downs, ups;
  for (const Modifier& modifier : kModifiers) {
    if (!namesModifier(modifiers, modifier)) continue;
    downs.push_back({modifier.keyCode, true});
    ups.push_back({modifier.keyCode, false});
  }
  if (synthesis_ && !downs.empty()) synthesis_->postKeys(std::nullopt, downs);
  int error = accessibility_.performAction(element, action);
  // The keys are released whatever the action returned; leaving early on an error would keep them
  // held down for the user's next input.
  if (synthesis_ && !ups.empty()) synthesis_->postKeys(std::nullopt, ups);
  return error;
}

}  // namespace tarvel
