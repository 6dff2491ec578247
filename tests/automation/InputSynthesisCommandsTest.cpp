/*
 * Checks that script parameters for mouse clicks, key presses and mouse moves turn into the right
 * simulated input events. A helper sends each parameter through the same descriptor conversion and
 * event handler, then returns the new events as short texts. Most tests are tables of a reason, a
 * parameter and the expected texts, where an empty list means that nothing was posted. Cases in a
 * table share one simulation, so they depend on the helpers taking out just the events added since
 * the last call. The last tests cover an application that refuses the keys and commands built
 * without any collaborators.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "automation/InputSynthesisCommands.h"
#include "events/KeyNames.h"
#include "platform/sim/SimDesktop.h"
#include "platform/sim/SimInputSynthesis.h"
#include "platform/sim/SimKeyboard.h"
#include "values/Conversion.h"

namespace tarvel {
namespace {

using Event = platform::SimInputSynthesis::Event;
using Type = Event::Type;

// Builds a record value from pairs. The tables vary the case of the keys on purpose: "App" and
// "modifierKeyList" work like "app" and "modifierkeylist".
ScriptValue record(std::initializer_list<std::pair<const char*, ScriptValue>> fields) {
  ScriptRecord r;
  for (const auto& [key, value] : fields) r.set(key, value);
  return ScriptValue(r);
}

ScriptValue texts(std::initializer_list<const char*> items) {
  ScriptList list;
  for (const char* item : items) list.push_back(ScriptValue(item));
  return ScriptValue(list);
}

// The events in a short form: "down 0 100,200 n1 f0", "wait 0.1", "key+55 -", ...
std::vector<std::string> described(const std::vector<Event>& events) {
  std::vector<std::string> out;
  // Six significant digits hide single-precision noise, so a float 0.1 still prints as "0.1".
  auto number = [](double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", v);
    return std::string(text);
  };
  for (const auto& e : events) {
    // There is no default, so an event of a type not listed here would leave no text in the
    // result.
    switch (e.type) {
      case Type::MouseMoved:
        out.push_back("move " + number(e.point.x) + "," + number(e.point.y));
        break;
      case Type::MouseDown:
      case Type::MouseUp:
        // Press and release share one form, so a release shows its count and flags too, as in "up
        // 0 100,200 n0 f0".
        out.push_back(std::string(e.type == Type::MouseDown ? "down " : "up ") +
                      std::to_string(e.button) + " " + number(e.point.x) + "," + number(e.point.y) +
                      " n" + std::to_string(e.clickCount) + " f" + std::to_string(e.flags));
        break;
      case Type::Wait:
        out.push_back("wait " + number(e.seconds));
        break;
      case Type::KeyDown:
      case Type::KeyUp:
        // The last part is the target's pid, or "-" when the key goes to the system as a whole.
        out.push_back(std::string(e.type == Type::KeyDown ? "key+" : "key-") +
                      std::to_string(e.keyCode) + " " +
                      (e.processIdentifier ? std::to_string(*e.processIdentifier) : "-"));
        break;
    }
  }
  return out;
}

class InputSynthesisCommandsTest : public ::testing::Test {
 protected:
  InputSynthesisCommandsTest() {
    // Two applications with different pids, so the expected texts show which one a key was sent
    // to.
    desktop.setRunningApplications({{"Editor", "org.example.editor", 4242, std::nullopt, false},
                                    {"Viewer", "org.example.viewer", 77, std::nullopt, true}});
    InputSynthesisCommands::Collaborators parts;
    parts.synthesis = &synthesis;
    parts.keyCodeOfText = [this](const std::string& text) {
      return keyNames.NSStringToKeyCode(text);
    };
    // Bundle identifiers come first; names are compared only when no identifier matched, so the
    // two kinds of match are not mixed.
    parts.runningApplicationsWithNameOrBundleIdentifier = [this](const std::string& text) {
      std::vector<platform::RunningApplication> found;
      for (const auto& app : desktop.runningApplications())
        if (app.bundleIdentifier == text) found.push_back(app);
      if (found.empty())
        for (const auto& app : desktop.runningApplications())
          if (app.localizedName == text) found.push_back(app);
      return found;
    };
    parts.log = [this](const std::string& line) { logLines.push_back(line); };
    // The callbacks hold this and the synthesis is passed by address, so the commands work on the
    // members below and must not outlive the fixture.
    commands = std::make_unique<InputSynthesisCommands>(std::move(parts));
  }

  // The handler is expected to answer without a reply value, whether or not the parameter was
  // usable. The outcome shows only in the events.
  std::vector<std::string> click(const ScriptValue& parameter) {
    EXPECT_FALSE(commands->handleAppleEvent_mouseClick(descriptorFromScriptValue(parameter)));
    return take();
  }
  std::vector<std::string> key(const ScriptValue& parameter) {
    EXPECT_FALSE(commands->handleAppleEvent_postKeyEvent(descriptorFromScriptValue(parameter)));
    return take();
  }
  std::vector<std::string> move(const ScriptValue& parameter) {
    EXPECT_FALSE(commands->handleAppleEvent_moveMouse(descriptorFromScriptValue(parameter)));
    return take();
  }
  // The simulation keeps all its events, so this returns those from seen_ onwards and then moves
  // seen_ to the end. After a first click with three events, the next call starts at index 3. It
  // relies on the simulation's list not shrinking.
  std::vector<std::string> take() {
    auto events = described(synthesis.events());
    std::vector<std::string> fresh(events.begin() + static_cast<std::ptrdiff_t>(seen_),
                                   events.end());
    seen_ = events.size();
    return fresh;
  }

  // The synthesis refers to the desktop and the keyboard, and the key names to the keyboard, so
  // those two come first. The commands come after all of them and are destroyed before them.
  platform::SimDesktop desktop;
  platform::SimKeyboard keyboard;
  platform::SimInputSynthesis synthesis{desktop, keyboard};
  KeyNames keyNames{&keyboard};
  std::unique_ptr<InputSynthesisCommands> commands;
  std::vector<std::string> logLines;

 private:
  // Number of simulated events already handed out by take().
  std::size_t seen_ = 0;
};

using V = std::vector<std::string>;

TEST_F(InputSynthesisCommandsTest, AClickWithOnlyAPointIsALeftClickPressedATenthOfASecond) {
  // Left out fields give button 0, one click, no flags and a press of 0.1 seconds. The release
  // carries count 0 and flags 0.
  EXPECT_EQ(click(record({{"x", 100}, {"y", 200}})),
            (V{"down 0 100,200 n1 f0", "wait 0.1", "up 0 100,200 n0 f0"}));
  // The cursor ends at the click point although no separate move event is listed.
  EXPECT_EQ(desktop.cursorLocation().x, 100);
  EXPECT_EQ(desktop.cursorLocation().y, 200);
}

TEST_F(InputSynthesisCommandsTest, ClickRecords) {
  // Written as numbers so that the expected flags don't follow a change in the platform constants.
  // Command and shift together give 0x120000, which appears as "f1179648"; all four give
  // "f1966080".
  const std::uint64_t command = 0x100000, shift = 0x20000, option = 0x80000, control = 0x40000;
  // A press time that is NaN or infinite posts no wait at all, just like a negative one. It does
  // not fall back to 0.1, as a value of the wrong kind does.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* why;
    // Many cases set presssec to 0, which removes the wait line and leaves the part under test.
    // Button names are compared exactly, so "Right" falls back to the left button, while modifier
    // text may have capitals.
    ScriptValue parameter;
    // The huge x shows as "inf" because 1e300 does not fit in single precision; the click is
    // posted all the same. A parameter that is no record posts nothing, not even a default click.
    V events;
  } cases[] = {
      {"button Right is the left button",
       record({{"Button", "Right"}, {"presssec", 0}}),
       {"down 0 0,0 n1 f0", "up 0 0,0 n0 f0"}},
      {"right and middle",
       record({{"button", "right"}, {"presssec", 0}}),
       {"down 1 0,0 n1 f0", "up 1 0,0 n0 f0"}},
      {"middle",
       record({{"button", "middle"}, {"presssec", 0}}),
       {"down 2 0,0 n1 f0", "up 2 0,0 n0 f0"}},
      {"modifier text lower-cased, found as parts",
       record({{"modifierKeys", "Command+Shift"}, {"presssec", 0}}),
       {"down 0 0,0 n1 f" + std::to_string(command | shift), "up 0 0,0 n0 f0"}},
      {"all four",
       record({{"modifierkeys", "optioncontrolcommandshift"}, {"presssec", 0}}),
       {"down 0 0,0 n1 f" + std::to_string(command | shift | option | control), "up 0 0,0 n0 f0"}},
      {"a double click is one pair",
       record({{"clickcount", 2}, {"presssec", "0"}}),
       {"down 0 0,0 n2 f0", "up 0 0,0 n0 f0"}},
      {"numbers as texts",
       record({{"x", "12.5"}, {"y", "7"}, {"clickcount", "3"}, {"presssec", "0.25"}}),
       {"down 0 12.5,7 n3 f0", "wait 0.25", "up 0 12.5,7 n0 f0"}},
      // Wrong kinds read as their defaults.
      {"wrong kinds",
       record({{"x", ScriptValue(ScriptList{1})},
               {"y", ScriptValue::null()},
               {"button", 5},
               {"clickcount", ScriptValue(ScriptList{})},
               {"presssec", ScriptValue::missing()},
               {"modifierkeys", texts({"command"})}}),
       {"down 0 0,0 n1 f0", "wait 0.1", "up 0 0,0 n0 f0"}},
      {"negative press time", record({{"presssec", -3}}), {"down 0 0,0 n1 f0", "up 0 0,0 n0 f0"}},
      {"press time not a number",
       record({{"presssec", ScriptValue::real(nan)}}),
       {"down 0 0,0 n1 f0", "up 0 0,0 n0 f0"}},
      {"infinite press time",
       record({{"presssec", ScriptValue::real(inf)}}),
       {"down 0 0,0 n1 f0", "up 0 0,0 n0 f0"}},
      {"huge values",
       record({{"x", ScriptValue::real(1e300)}, {"presssec", 0}}),
       {"down 0 inf,0 n1 f0", "up 0 inf,0 n0 f0"}},
      {"not a record: a text", ScriptValue("x"), {}},
      {"not a record: a number", ScriptValue(5), {}},
      {"not a record: a list", ScriptValue(ScriptList{100, 200}), {}},
      {"not a record: null", ScriptValue::null(), {}},
  };
  // The reason is printed on failure, since the loop gives all cases the same source line.
  for (const auto& c : cases) EXPECT_EQ(click(c.parameter), c.events) << c.why;
  // Unusable values are replaced or ignored silently; none of them is logged.
  EXPECT_TRUE(logLines.empty());
}

TEST_F(InputSynthesisCommandsTest, KeyRecords) {
  struct Case {
    const char* why;
    // The key comes from keychar if that field is present, even when it names no key, and
    // otherwise from keycode. Without a usable key, modifiers alone are still pressed and
    // released. Modifier names must match exactly here, so "Command" is ignored, unlike in a
    // click.
    ScriptValue parameter;
    // Modifiers go down in the order 55, 56, 59, 58, then the key goes down and up, then the
    // modifiers go up in that same order. A name listed twice is pressed once. An application that
    // is not running, or an app value that is no text, drops the whole event; an empty app sends
    // it to the system.
    V events;
  } cases[] = {
      {"command return",
       record({{"keychar", "return"}, {"modifierkeylist", texts({"command"})}}),
       {"key+55 -", "key+36 -", "key-36 -", "key-55 -"}},
      {"only shift", record({{"modifierKeyList", texts({"shift"})}}), {"key+56 -", "key-56 -"}},
      {"modifier names compared exactly",
       record({{"modifierkeylist", texts({"Command"})}, {"keycode", 0}}),
       {"key+0 -", "key-0 -"}},
      {"modifiers in their fixed order, each once",
       record({{"modifierkeylist", texts({"option", "control", "shift", "command", "shift"})}}),
       {"key+55 -", "key+56 -", "key+59 -", "key+58 -", "key-55 -", "key-56 -", "key-59 -",
        "key-58 -"}},
      {"keychar replaces keycode even naming no key",
       record({{"keycode", 0}, {"keychar", "nokey"}}),
       {}},
      {"keychar not a text is no key", record({{"keycode", 0}, {"keychar", 3}}), {}},
      {"keycode as text", record({{"keycode", "36"}}), {"key+36 -", "key-36 -"}},
      {"keycode of no kind", record({{"keycode", ScriptValue(ScriptList{1})}}), {}},
      {"a code outside the keyboard", record({{"keycode", 300}}), {}},
      {"a negative code", record({{"keycode", -2}}), {}},
      {"to the application by bundle identifier",
       record({{"app", "org.example.editor"}, {"keychar", "a"}}),
       {"key+0 4242", "key-0 4242"}},
      {"by name", record({{"App", "Viewer"}, {"keychar", "a"}}), {"key+0 77", "key-0 77"}},
      {"empty app is the system", record({{"app", ""}, {"keychar", "a"}}), {"key+0 -", "key-0 -"}},
      {"an application that is not running", record({{"app", "Nothing"}, {"keychar", "a"}}), {}},
      {"app not a text", record({{"app", 5}, {"keychar", "a"}}), {}},
      {"modifier list not a list",
       record({{"modifierkeylist", "command"}, {"keycode", 1}}),
       {"key+1 -", "key-1 -"}},
      {"nothing to type", record({{"app", "Viewer"}}), {}},
      {"not a record", ScriptValue("return"), {}},
      {"a list", ScriptValue(ScriptList{"command", "return"}), {}},
  };
  for (const auto& c : cases) EXPECT_EQ(key(c.parameter), c.events) << c.why;
  // Even an application that was not found leaves no log line.
  EXPECT_TRUE(logLines.empty());
}

TEST_F(InputSynthesisCommandsTest, MoveParameters) {
  struct Case {
    const char* why;
    // The parameter must be a list of exactly two items, each a number or a text holding one. One
    // bad item drops the whole move, so the mouse does not go to a half-read point.
    ScriptValue parameter;
    V events;
  } cases[] = {
      {"two numbers", ScriptValue(ScriptList{10, 20}), {"move 10,20"}},
      {"single precision",
       ScriptValue(ScriptList{ScriptValue::real(0.1), "2.5"}),
       {"move 0.1,2.5"}},
      {"three items", ScriptValue(ScriptList{10, 20, 30}), {}},
      {"one item", ScriptValue(ScriptList{10}), {}},
      {"a single number", ScriptValue(10), {}},
      {"an item of no number", ScriptValue(ScriptList{10, ScriptValue(ScriptList{1})}), {}},
      {"null item", ScriptValue(ScriptList{ScriptValue::null(), 1}), {}},
      {"a record", record({{"x", 1}, {"y", 2}}), {}},
  };
  for (const auto& c : cases) EXPECT_EQ(move(c.parameter), c.events) << c.why;
  // A call without any parameter is accepted too, and the next line checks that it moved nothing.
  EXPECT_FALSE(commands->handleAppleEvent_moveMouse(std::nullopt));
  EXPECT_TRUE(take().empty());
}

// A desktop on which no application takes the keyboard focus.
class RefusingSynthesis : public platform::InputSynthesis {
 public:
  void moveMouse(platform::Point) override {}
  void mouseDown(platform::MouseButton, platform::Point, std::int64_t, std::uint64_t) override {}
  void mouseUp(platform::MouseButton, platform::Point) override {}
  void wait(double) override {}
  bool postKeys(std::optional<std::int32_t> pid, const std::vector<platform::KeyStroke>&) override {
    // Keys for the system succeed and keys for any application are refused, which is what leads to
    // the log line.
    return !pid;
  }
};

TEST_F(InputSynthesisCommandsTest, AnApplicationThatTakesNoFocusIsLoggedOnce) {
  // Declared before the commands that hold its address, so it is still there when they are
  // destroyed.
  RefusingSynthesis refusing;
  InputSynthesisCommands::Collaborators parts;
  parts.synthesis = &refusing;
  parts.keyCodeOfText = [this](const std::string& text) {
    return keyNames.NSStringToKeyCode(text);
  };
  // Answers any name with the same application, so the lookup succeeds and the refusal can come
  // only from posting the keys.
  parts.runningApplicationsWithNameOrBundleIdentifier = [](const std::string&) {
    return std::vector<platform::RunningApplication>{
        {"Editor", std::nullopt, 9, std::nullopt, false}};
  };
  parts.log = [this](const std::string& line) { logLines.push_back(line); };
  InputSynthesisCommands refused(std::move(parts));
  // The first call has a target and is refused. The second has none, is accepted, and must not add
  // a line.
  refused.postKeyEvent(record({{"app", "Editor"}, {"keycode", 1}}).record());
  refused.postKeyEvent(record({{"keycode", 1}}).record());
  EXPECT_EQ(logLines, V{"postKeyEvent: 'Editor' did not take the keyboard focus"});
}

TEST(InputSynthesisCommandsWithoutService, DoNothing) {
  // With no synthesis and empty callbacks, each call must return before it uses one of them;
  // calling an empty std::function would throw.
  InputSynthesisCommands commands({});
  // The result is 0 even though no click took place, so a caller can't tell from it that the
  // service is absent.
  EXPECT_EQ(commands.mouseClick("left", 1, "", 1, 2, 0.1f), 0);
  commands.postKeyEvent(ScriptRecord{});
  EXPECT_FALSE(commands.handleAppleEvent_moveMouse(descriptorFromScriptValue(ScriptList{1, 2})));
}

}  // namespace
}  // namespace tarvel
