#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/InputSynthesis.h"
#include "platform/Workspace.h"
#include "values/Descriptor.h"
#include "values/ScriptValue.h"

namespace tarvel {

// The three commands that move the pointer, click and type as if the user did:
// "Post" "Move", "Post" "Clck" and "Post" "KeyE". None replies.
class InputSynthesisCommands {
 public:
  struct Collaborators {
    platform::InputSynthesis* synthesis = nullptr;  // none: the commands do nothing
    // A key name or character to its virtual key code, 0xFFFF for no key.
    std::function<std::uint16_t(const std::string&)> keyCodeOfText;
    // Running applications with this bundle identifier, or failing that this name.
    std::function<std::vector<platform::RunningApplication>(const std::string&)>
        runningApplicationsWithNameOrBundleIdentifier;
    std::function<void(const std::string& line)> log;
  };

  explicit InputSynthesisCommands(Collaborators parts) : parts_(std::move(parts)) {}

  // {x, y}: exactly two items, each read as a number.
  std::optional<ScriptValue> handleAppleEvent_moveMouse(const std::optional<Descriptor>& direct);
  // A mouse-click record: "x", "y", "button", "clickcount", "presssec", "modifierkeys".
  std::optional<ScriptValue> handleAppleEvent_mouseClick(const std::optional<Descriptor>& direct);
  // A key record: "app", "modifierkeylist", "keycode", "keychar".
  std::optional<ScriptValue> handleAppleEvent_postKeyEvent(const std::optional<Descriptor>& direct);

  // One button-down and button-up pair at (x, y), the press time apart (which the calling
  // thread sleeps); the click count and the modifier flags go with the down event only.
  int mouseClick(const std::string& button, std::int64_t clickCount, const std::string& modifiers,
                 float x, float y, float pressSec);
  void postKeyEvent(const ScriptRecord& record);

 private:
  Collaborators parts_;
};

}  // namespace tarvel
