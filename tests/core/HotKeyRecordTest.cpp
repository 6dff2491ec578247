// Hot keys and synthetic input from a script's point of view: control records declare hot
// keys, a press runs the script's handler, and the commands type, move and click.
#include <gtest/gtest.h>

#include "support/AppletFixture.h"

namespace tarvel::testing {
namespace {

// Simulates the key press of a registered hot key, found by its name. It returns false if no such
// hot key is registered; the && also keeps the null pointer from being read.
bool press(AppletFixture& applet, const std::string& name) {
  const auto* hotKey = applet.delegate().hotKeys().hotKeyWithIdentifier(name);
  return hotKey && applet.hotKeys().press(hotKey->grab);
}

// Lists the identifiers in the order the registry returns them. Duplicates are kept, so a name
// registered twice shows up twice.
std::vector<std::string> names(AppletFixture& applet) {
  std::vector<std::string> out;
  for (const auto& hotKey : applet.delegate().hotKeys().registeredHotKeys())
    out.push_back(hotKey.identifier);
  return out;
}

// select("#", ...) counts the arguments: a press passes none of its own, so the 2 are the active
// and host records. The handler name is "dohotkey" plus the sanitised, lower-cased name. The
// record returned by a press is applied like any other, and its hotkeylist adds "Later" to the two
// existing keys instead of replacing them.
TEST(HotKeyRecord, APressRunsItsHandlerWithOnlyTheContextRecordsAndAppliesItsResult) {
  AppletFixture applet(R"(
    function doinit()
      return {HotKeyList = {{Name = "Clip", KeyChar = "Space", ModifierKeyList = {"Command", "Shift"}},
                            {name = "my key", keycode = 0, modifierkeylist = {"control"}}}}
    end
    function dohotkeyclip(...)
      tarvel.NSLog("clip " .. select("#", ...))
      return {idlesec = 5, hotkeylist = {{name = "Later", keychar = "f1", modifierkeylist = {"option"}}}}
    end
    function dohotkeymy_key() tarvel.NSLog("my key") end
    function doidle() end
  )");
  applet.launch();
  EXPECT_EQ(names(applet), (std::vector<std::string>{"Clip", "my key"}));
  ASSERT_TRUE(press(applet, "Clip"));
  EXPECT_TRUE(applet.logged("clip 2"));
  EXPECT_TRUE(applet.delegate().lifecycle().idleTimerRunning()) << "the result is a control record";
  EXPECT_EQ(names(applet), (std::vector<std::string>{"Clip", "my key", "Later"}));
  ASSERT_TRUE(press(applet, "my key"));
  EXPECT_TRUE(applet.logged("my key")) << "a name with a space runs doHotKeymy_key";
}

// Registration first gives a, a, b; the removal list then takes out one "a" and the "b", which
// leaves a single "a". In the other order all three would remain. The "bad" record shows that a
// string in place of the list skips that key alone, and "mid" that handleResult applies a record
// from inside a running handler.
TEST(HotKeyRecord, RegistrationComesBeforeRemovalAndAWrongKindListIsSkipped) {
  AppletFixture applet(R"(
    function dorun()
      return {hotkeylist = {{name = "a", keycode = 1, modifierkeylist = {"command"}},
                            {name = "a", keycode = 2, modifierkeylist = {"command"}},
                            {name = "b", keycode = 3, modifierkeylist = {"command"}}},
              removehotkeynamelist = {"a", "b"}}
    end
    function dohandlerbad()
      return {hotkeylist = "not a list", removehotkeynamelist = {"a"}}
    end
    function dohandlermid()
      tarvel.handleResult{hotkeylist = {{name = "m", keycode = 4, modifierkeylist = {"shift"}}}}
    end
  )");
  applet.launch();
  EXPECT_EQ(names(applet), std::vector<std::string>{"a"});
  applet.send("TrVl", "RunH", ScriptValue(ScriptRecord{{"handler", "bad"}}));
  EXPECT_TRUE(names(applet).empty()) << "the removal list still applies";
  applet.send("TrVl", "RunH", ScriptValue(ScriptRecord{{"handler", "mid"}}));
  EXPECT_EQ(names(applet), std::vector<std::string>{"m"});
}

TEST(HotKeyRecord, ScriptsTypeMoveAndClickOnTheSimulatedDesktop) {
  AppletFixture applet(R"(
    function dorun()
      tarvel.moveMouse{30, 40}
      tarvel.mouseClick{x = 5, y = 6, button = "right", clickcount = 2, presssec = 0}
      tarvel.postKeyEvent{app = "Editor", keychar = "a", modifierkeylist = {"shift"}}
      tarvel.postKeyEvent{app = "Missing", keychar = "a"}
      tarvel.mouseClick{}
    end
  )");
  // launch() runs dorun, which looks up "Editor", so the application has to be in place before it.
  applet.desktop().setRunningApplications(
      {{"Editor", "org.example.editor", 321, std::nullopt, false}});
  applet.launch();
  using Type = platform::SimInputSynthesis::Event::Type;
  // Seven events come from five commands: one move, one down and up for the click, and four for
  // the key, with shift pressed before "a" and released after it. A double click is one pair with
  // clickCount 2, not two pairs. The unknown application and the empty mouseClick add nothing.
  const auto& events = applet.inputSynthesis().events();
  std::vector<Type> types;
  for (const auto& event : events) types.push_back(event.type);
  EXPECT_EQ(types, (std::vector<Type>{Type::MouseMoved, Type::MouseDown, Type::MouseUp,
                                      Type::KeyDown, Type::KeyDown, Type::KeyUp, Type::KeyUp}));
  ASSERT_EQ(events.size(), 7u);
  EXPECT_EQ(events[1].button, 1);
  EXPECT_EQ(events[1].clickCount, 2);
  EXPECT_EQ(events[3].keyCode, 56);
  EXPECT_EQ(events[4].keyCode, 0);
  EXPECT_EQ(events[4].processIdentifier, 321);
  // The click leaves the cursor at its own point, 5 and 6, replacing the 30 and 40 of moveMouse,
  // although it records no move event of its own.
  EXPECT_EQ(applet.desktop().cursorLocation().x, 5);
  EXPECT_EQ(applet.desktop().cursorLocation().y, 6);
}

TEST(HotKeyRecord, ACombinationHeldElsewhereLogsTheLineAndRegistersNothing) {
  AppletFixture applet(R"(
    function dorun() return {hotkeylist = {{name = "Clip", keychar = "space", modifierkeylist = {"command", "shift"}}}} end
  )");
  // Has to come before launch(), since dorun registers the key during it. The pair must equal what
  // "space" with command and shift resolves to, or there would be no clash to report.
  applet.hotKeys().setHeldElsewhere({{49, 0x300}});
  applet.launch();
  EXPECT_TRUE(names(applet).empty());
  EXPECT_TRUE(applet.logged(
      "Hot key 'Clip' not registered: the key combination is taken by another program"));
}

}  // namespace
}  // namespace tarvel::testing
