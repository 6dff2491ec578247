/*
 * Carries out three script commands that move the mouse, click and type, by turning loosely typed
 * parameters into calls on the input synthesis part. Each handler checks its parameter, fills in
 * defaults where it has them, and returns no value whether or not anything was posted. Without a
 * synthesis part the commands do nothing. Clicks and keys arrive as records, while a mouse move
 * takes a list of two numbers.
 */
#include "automation/InputSynthesisCommands.h"

#include <cmath>

#include "commands/CommandParameters.h"
#include "platform/InputState.h"
#include "values/NumberReading.h"
#include "values/RecordHelpers.h"

namespace tarvel {

namespace {

// The direct parameter when it is a record itself: a single value or a list is no
// mouse-click or key record, so the command does nothing then.
std::optional<ScriptRecord> recordItself(const std::optional<Descriptor>& direct) {
  std::optional<ScriptValue> value = anyParameter(direct);
  if (!value || !value->isRecord()) return std::nullopt;
  // The lookups in this file use lower-case keys such as "clickcount" to fit this form; a key
  // written there in mixed case would not be found.
  return lowercaseKeyDictionary(value->record());
}

// A value read as a single-precision number, or the default for a value of a kind that
// has no number.
float singleOr(const ScriptRecord& record, const char* key, float fallback) {
  const ScriptValue* value = record.find(key);
  if (!value) return fallback;
  auto number = readReal(*value);
  return number ? static_cast<float>(*number) : fallback;
}

// The pointer leads into the record, which must outlive its use.
const std::string* textOf(const ScriptRecord& record, const char* key) {
  const ScriptValue* value = record.find(key);
  return value && value->isText() ? &value->text() : nullptr;
}

// Marks "no key". As postKeyEvent accepts codes from 0 up to but not including this value, 65534
// is the highest that can be typed.
constexpr std::int64_t kNoKey = 0xFFFF;

// Modifier keys in the order they are pressed and released.
constexpr std::pair<const char*, int> kModifierKeys[] = {
    {"command", 55}, {"shift", 56}, {"control", 59}, {"option", 58}};

}  // namespace

// Nothing moves unless the list has exactly two items and both can be read as numbers; half a
// position is never used.
std::optional<ScriptValue> InputSynthesisCommands::handleAppleEvent_moveMouse(
    const std::optional<Descriptor>& direct) {
  ScriptList items = listParameter(direct);
  if (items.size() != 2 || !parts_.synthesis) return std::nullopt;
  auto x = readReal(items[0]);
  auto y = readReal(items[1]);
  if (!x || !y) return std::nullopt;
  // Going through float rounds the coordinates to single precision: 16777217 becomes 16777216,
  // while ordinary screen positions such as 640.5 are unchanged.
  parts_.synthesis->moveMouse(
      {static_cast<double>(static_cast<float>(*x)), static_cast<double>(static_cast<float>(*y))});
  return std::nullopt;
}

// Entries left out fall back one by one: left button, one click, no modifiers, position (0, 0) and
// a press of 0.1 seconds. An unreadable click count also becomes 1.
std::optional<ScriptValue> InputSynthesisCommands::handleAppleEvent_mouseClick(
    const std::optional<Descriptor>& direct) {
  std::optional<ScriptRecord> record = recordItself(direct);
  if (!record) return std::nullopt;
  const std::string* button = textOf(*record, "button");
  const std::string* modifiers = textOf(*record, "modifierkeys");
  std::int64_t clickCount = 1;
  if (const ScriptValue* count = record->find("clickcount"))
    clickCount = readInteger(*count).value_or(1);
  mouseClick(button ? *button : "left", clickCount, modifiers ? *modifiers : "",
             singleOr(*record, "x", 0), singleOr(*record, "y", 0),
             singleOr(*record, "presssec", 0.1f));
  return std::nullopt;
}

int InputSynthesisCommands::mouseClick(const std::string& button, std::int64_t clickCount,
                                       const std::string& modifiers, float x, float y,
                                       float pressSec) {
  if (!parts_.synthesis) return 0;
  platform::MouseButton which = button == "right"    ? platform::MouseButton::Right
                                : button == "middle" ? platform::MouseButton::Middle
                                                     : platform::MouseButton::Left;
  // The names are searched as parts of one lower-case text, so "Command+Shift" sets both flags and
  // separators do not matter.
  std::string names = lowercaseText(modifiers);
  std::uint64_t flags = 0;
  if (names.find("command") != std::string::npos) flags |= platform::modifier::kCommand;
  if (names.find("shift") != std::string::npos) flags |= platform::modifier::kShift;
  if (names.find("option") != std::string::npos) flags |= platform::modifier::kOption;
  if (names.find("control") != std::string::npos) flags |= platform::modifier::kControl;
  platform::Point point{x, y};
  parts_.synthesis->mouseDown(which, point, clickCount, flags);
  // A press time that is no time (negative, or no number at all) releases at once instead
  // of never.
  parts_.synthesis->wait(std::isfinite(pressSec) && pressSec > 0 ? pressSec : 0.0);
  parts_.synthesis->mouseUp(which, point);
  return 0;
}

std::optional<ScriptValue> InputSynthesisCommands::handleAppleEvent_postKeyEvent(
    const std::optional<Descriptor>& direct) {
  if (std::optional<ScriptRecord> record = recordItself(direct)) postKeyEvent(*record);
  return std::nullopt;
}

// Posts one batch: modifiers down, the key down and up, modifiers up. With "command" and key code
// 8 the strokes are 55 down, 8 down, 8 up, 55 up.
void InputSynthesisCommands::postKeyEvent(const ScriptRecord& record) {
  if (!parts_.synthesis) return;
  std::optional<std::int32_t> receiver;
  std::string appName;
  if (const ScriptValue* app = record.find("app")) {
    // An "app" that is not a text names no application: nothing is typed rather than
    // typing into whatever is in front.
    if (!app->isText()) return;
    appName = app->text();
    // An empty name is treated like a missing "app" and leaves the receiver unset. A name that
    // matches no running application stops the command, and of several matches the first one gets
    // the keys.
    if (!appName.empty()) {
      if (!parts_.runningApplicationsWithNameOrBundleIdentifier) return;
      auto found = parts_.runningApplicationsWithNameOrBundleIdentifier(appName);
      if (found.empty()) return;
      receiver = found.front().processIdentifier;
    }
  }

  std::vector<int> modifiers;
  if (const ScriptValue* list = record.find("modifierkeylist"); list && list->isList()) {
    // Going through the table on the outside fixes the order and drops duplicates: a list of
    // "shift", "command", "shift" gives 55, then 56. Here the names must match exactly, unlike in
    // mouseClick.
    for (const auto& [name, code] : kModifierKeys) {
      for (const auto& item : list->list()) {
        if (item.isText() && item.text() == name) {
          modifiers.push_back(code);
          break;
        }
      }
    }
  }

  std::int64_t key = kNoKey;
  if (const ScriptValue* code = record.find("keycode")) key = readInteger(*code).value_or(kNoKey);
  // A "keychar" entry overrides "keycode" even when it cannot be used: if it is no text, or no
  // lookup is set, the key becomes kNoKey.
  if (const ScriptValue* character = record.find("keychar"))
    key = character->isText() && parts_.keyCodeOfText ? parts_.keyCodeOfText(character->text())
                                                      : kNoKey;

  std::vector<platform::KeyStroke> strokes;
  for (int code : modifiers) strokes.push_back({code, true});
  // A code outside the range adds no key strokes, but modifiers that were named are still pressed
  // and released by themselves.
  if (key >= 0 && key < kNoKey) {
    strokes.push_back({static_cast<int>(key), true});
    strokes.push_back({static_cast<int>(key), false});
  }
  for (int code : modifiers) strokes.push_back({code, false});
  // With neither a usable key nor a modifier there is nothing to post, so the receiver is not
  // disturbed and no failure is logged.
  if (strokes.empty()) return;
  if (!parts_.synthesis->postKeys(receiver, strokes) && parts_.log)
    parts_.log("postKeyEvent: '" + appName + "' did not take the keyboard focus");
}

}  // namespace tarvel
