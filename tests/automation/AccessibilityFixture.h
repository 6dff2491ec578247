/*
 * Builds a simulated desktop with one application and a small tree of interface elements, and a
 * recorder that takes the place of real mouse and keyboard input. The fixture wires both into one
 * UIElementUtilities, so a test calls that object and then reads the changed attributes or the
 * recorded event lines. Elements are made as plain nested values and handed to setTree, which
 * publishes them under the application's pid. After that a test names an element by pid and id,
 * not by the value it built.
 */
#pragma once

#include <string>
#include <vector>

#include "automation/UIElementUtilities.h"
#include "platform/sim/SimAccessibility.h"
#include "platform/sim/SimDesktop.h"

namespace tarvel::testing {

using platform::AccessibilityElement;
using platform::AccessibilityValue;
using Element = platform::SimAccessibility::Element;

// Records every synthesized event as a line of text, in order.
class RecordingSynthesis : public platform::InputSynthesis {
 public:
  void moveMouse(platform::Point point) override {
    events.push_back("move " + number(point.x) + "," + number(point.y));
  }
  void mouseDown(platform::MouseButton button, platform::Point point, std::int64_t clickCount,
                 std::uint64_t flags) override {
    events.push_back("down " + std::to_string(static_cast<int>(button)) + " " + number(point.x) +
                     "," + number(point.y) + " count " + std::to_string(clickCount) + " flags " +
                     std::to_string(flags));
  }
  void mouseUp(platform::MouseButton button, platform::Point point) override {
    events.push_back("up " + std::to_string(static_cast<int>(button)) + " " + number(point.x) +
                     "," + number(point.y));
  }
  void wait(double seconds) override { events.push_back("wait " + number(seconds)); }
  bool postKeys(std::optional<std::int32_t> pid,
                const std::vector<platform::KeyStroke>& strokes) override {
    // A stroke sent to an application ends in its pid, as in "key down 55 to 4242"; one without a
    // pid has no suffix.
    for (const auto& stroke : strokes)
      events.push_back(std::string(stroke.down ? "key down " : "key up ") +
                       std::to_string(stroke.keyCode) + (pid ? " to " + std::to_string(*pid) : ""));
    // Reports success for any pid, so a test of refused keys needs another InputSynthesis.
    return true;
  }
  std::vector<std::string> events;

 private:
  // %g keeps six significant digits and drops trailing zeros: 125.0 becomes "125" and 0.25 stays
  // "0.25".
  static std::string number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
  }
};

// An empty title leaves the field unset instead of storing an empty text, so the element is
// described without a title part.
inline Element element(std::string role, std::string title = {},
                       std::vector<Element> children = {}) {
  Element made;
  made.role = std::move(role);
  if (!title.empty()) made.title = std::move(title);
  made.children = std::move(children);
  return made;
}

inline Element placed(Element made, double x, double y, double width, double height) {
  made.position = AccessibilityValue::ofPoint(x, y);
  made.size = AccessibilityValue::ofSize(width, height);
  return made;
}

// One running application, "Editor" (pid 4242, /apps/Editor.app), whose window "Doc" holds
// three buttons (OK, Cancel, OK), a text field and a group with a check box.
struct AccessibilityFixture {
  // The order of these members matters: the simulation refers to the desktop, and the utilities
  // take the accessibility, the slots and the synthesis declared before them.
  platform::SimDesktop desktop;
  platform::SimAccessibility accessibility{desktop};
  UIElementSlots slots;
  RecordingSynthesis synthesis;
  UIElementUtilities utilities{accessibility,
                               [this](const std::string& text) { return applicationsNamed(text); },
                               slots, &synthesis};

  static constexpr std::int32_t kPid = 4242;

  AccessibilityFixture() {
    platform::RunningApplication editor;
    editor.localizedName = "Editor";
    editor.bundleIdentifier = "org.example.Editor";
    editor.processIdentifier = kPid;
    editor.bundlePath = "/apps/Editor.app";
    desktop.setRunningApplications({editor});
    // The field has a description but no title, which lets tests tell the two apart.
    Element field = element("AXTextField");
    field.id = "field";
    field.value = AccessibilityValue::ofText("hello");
    field.description = AccessibilityValue::ofText("Name").text;
    // The odd height puts the centre at 125,210.5, so a click test also shows what happens to the
    // fraction.
    Element ok = placed(element("AXButton", "OK"), 100, 200, 50, 21);
    ok.actions = {"AXPress"};
    ok.id = "ok";
    Element check = element("AXCheckBox", "Bold");
    check.id = "bold";
    Element window = placed(element("AXWindow", "Doc",
                                    {ok, element("AXButton", "Cancel"), element("AXButton", "OK"),
                                     field, element("AXGroup", "", {check})}),
                            10, 20, 300, 200);
    window.id = "doc";
    window.focused = true;
    setTree({window});
  }

  // Replaces the application's whole tree. Elements without an id get one from their place: the
  // second child of the first window is "0/1", the second window "1".
  void setTree(std::vector<Element> windows,
               std::vector<platform::RunningApplication> before = {}) {
    platform::SimAccessibility::Application application;
    application.pid = kPid;
    application.windows = std::move(windows);
    platform::SimAccessibility::fillIds(application);
    if (before.empty()) before = desktop.runningApplications();
    accessibility.update(before, std::vector{application});
  }

  // One pass accepts either the bundle identifier or the name, so both kinds of match can be in
  // the result.
  std::vector<platform::RunningApplication> applicationsNamed(const std::string& text) {
    std::vector<platform::RunningApplication> found;
    for (const auto& application : desktop.runningApplications())
      if (application.bundleIdentifier == text || application.localizedName == text)
        found.push_back(application);
    return found;
  }

  AccessibilityElement at(const std::string& id) const { return {kPid, id}; }
  std::string attribute(const AccessibilityElement& of, const std::string& name) {
    auto value = accessibility.attributeValue(of, name);
    return value && value->kind == AccessibilityValue::Kind::Text ? value->text : "<none>";
  }
};

}  // namespace tarvel::testing
