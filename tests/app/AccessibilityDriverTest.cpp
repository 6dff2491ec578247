/*
 * Feeds line commands to a headless run of a small script and checks the JSON lines that come
 * back. A test writes its script first, then passes one input text that sets up an accessibility
 * world, provokes notifications, handlers or refusals, asks for the state and quits. The order
 * within that text matters, since a state line shows what the commands before it did. Logged texts
 * are compared through logs(), the end state through lastState(), and refused commands through
 * their error objects.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "app/HeadlessRun.h"

namespace tarvel::test {
namespace {

using ::testing::HasSubstr;

const char* kZenity =
    R"(world {"applications": [{"name": "zenity", "pid": 700, "path": "/usr/bin/zenity"}]})";

// Gives pid 700 one window, Question, with one group in it. The argument is the comma-separated
// JSON of the group's children, and an empty text gives an empty group. A child's index path is
// therefore 0/0/n: window 0, group 0, child n.
std::string question(const char* buttons) {
  return std::string(
             R"(world {"applications": [{"name": "zenity", "pid": 700, "path": "/usr/bin/zenity"}], )") +
         R"("accessibility": [{"pid": 700, "windows": [{"role": "AXWindow", "title": "Question", )" +
         R"("children": [{"role": "AXGroup", "children": [)" + buttons + "]}]}]}]}";
}

class AccessibilityDriver : public HeadlessRunTest {
 protected:
  // Searches from the end, so with several state commands the latest answer wins. It relies on
  // "state" being the first key of the line. Without such a line the result is null, which a test
  // can tell apart with is_object() before it indexes.
  Json lastState(const HeadlessRun& run) {
    for (auto line = run.lines.rbegin(); line != run.lines.rend(); ++line)
      if (line->rfind("{\"state\"", 0) == 0) return Json::parse(*line)["state"];
    return nullptr;
  }
  // Keeps the logged texts in output order. The parse has no fallback, so an output line that is
  // not JSON throws and ends the test.
  std::vector<std::string> logs(const HeadlessRun& run) {
    std::vector<std::string> out;
    for (const auto& line : run.lines) {
      Json json = Json::parse(line);
      if (json.contains("log")) out.push_back(json["log"]);
    }
    return out;
  }
};

TEST_F(AccessibilityDriver, TheAutoConfirmExamplePressesTheConfirmingButtonOfNewWindows) {
  // Reads the example from the source tree, so the script under test is the one users get.
  std::stringstream source;
  source << std::ifstream(TARVEL_SOURCE_DIR
                          "/examples/AutoConfirm.app/Contents/Resources/Scripts/main.scpt")
                .rdbuf();
  writeScript(source.str());
  // The first world line brings the application without windows and the second adds the Question
  // window, which is what makes the window a new one to the running script.
  HeadlessRun run =
      this->run(std::string(kZenity) + "\n" +
                question(R"({"role": "AXButton", "title": "No", "actions": ["AXPress"]}, )"
                         R"({"role": "AXButton", "title": "Yes", "actions": ["AXPress"]})") +
                "\nchoose menu [\"Pause\"]\nstate\nquit\n");
  ASSERT_EQ(run.status, 0) << run.errorOutput;
  EXPECT_THAT(logs(run), ::testing::Contains("pressed Yes in Question"));
  Json state = lastState(run);
  ASSERT_TRUE(state.is_object());
  // Path 0/0/1 is window 0, group 0, child 1: the Yes button, as No is child 0.
  EXPECT_EQ(state["accessibilityActions"],
            Json::parse(R"([{"pid": 700, "element": "0/0/1", "action": "AXPress"}])"));
  EXPECT_EQ(state["statusItem"]["title"], "Confirmed: 1");
  EXPECT_EQ(state["axNotifications"]["registrations"]["zenity"],
            Json::parse(R"([{"name": "AXWindowCreated", "pid": 700, "element": ""}])"));
}

TEST_F(AccessibilityDriver, TreesNotificationsAndTheirErrors) {
  writeScript(R"(
    function doInit()
      return {axnotificationlist = {{appname = "zenity", notificationlist = {
        {name = "AXValueChanged", targetlist = {"AXFocusedWindow", "", "AXRole", "Group", "AXRole", "TextField"}},
      }}}}
    end
    function doAXValueChanged(app)
      tarvel.NSLog("value " .. tarvel.getHadleAXNotificationElementRefValue{"AXValue"}[1])
    end
    function doAXUIElementDestroyed() tarvel.NSLog("never: the window observer's own") end
  )");
  std::string tree = question(R"({"id": "entry", "role": "AXTextField", "value": "typed"})");
  // The input notifies for entry, for an unknown id and for a pid without a tree, then sends a
  // world with a repeated id and asks for the state. After that the group is emptied and the state
  // asked for again.
  HeadlessRun run = this->run(
      tree + "\n" + R"(ax-notify 700 AXValueChanged "entry")" + "\n" +
      R"(ax-notify 700 AXValueChanged "missing")" + "\n" + R"(ax-notify 9 AXValueChanged "")" +
      "\n" + R"(world {"accessibility": [{"pid": 700, "windows": [{"id": "a"}, {"id": "a"}]}]})" +
      "\nstate\n" + question("") + "\nstate\nquit\n");
  ASSERT_EQ(run.status, 0) << run.errorOutput;
  // Exactly one line: the two refused notifications do not reach the script, and the removal of
  // the field does not call the script's doAXUIElementDestroyed.
  EXPECT_THAT(logs(run), ::testing::ElementsAre("value typed"));
  EXPECT_NE(run.find(Json::parse(R"({"error": "no element \"missing\" in pid 700"})")), -1);
  EXPECT_NE(run.find(Json::parse(R"({"error": "no element \"\" in pid 9"})")), -1);
  EXPECT_NE(run.find(Json::parse(R"({"error": "two elements of pid 700 share an id"})")), -1);
  // The refused world changed nothing; the next one removed the field and its registration.
  Json first;
  // Takes the first state line from the front, because lastState() would give the one after the
  // field was removed.
  for (const auto& line : run.lines)
    if (line.rfind("{\"state\"", 0) == 0) {
      first = Json::parse(line)["state"];
      break;
    }
  EXPECT_EQ(first["accessibility"][0]["windows"][0]["children"][0]["children"][0]["id"], "entry");
  EXPECT_EQ(first["axNotifications"]["registrations"]["zenity"].size(), 1u);
  Json last = lastState(run);
  EXPECT_TRUE(last["axNotifications"]["registrations"]["zenity"].empty());
  // The element of the last notification is still reported although entry has left the tree.
  EXPECT_EQ(last["uiElements"]["notification"], Json::parse(R"({"pid": 700, "element": "entry"})"));
}

TEST_F(AccessibilityDriver, AnObserverThatCannotBeCreatedIsLoggedOnce) {
  writeScript(R"(
    function doInit()
      return {axnotificationlist = {{appname = "zenity", notificationlist = {{name = "AXMoved", target = "*"}}}}}
    end
  )");
  HeadlessRun run = this->run(
      std::string(
          R"(world {"applications": [{"name": "zenity", "pid": 700, "path": "/usr/bin/zenity"}], )") +
      R"("accessibility": [{"pid": 700, "observerError": -25204}]})" + "\nstate\nquit\n");
  EXPECT_THAT(logs(run), ::testing::ElementsAre("AXObserverCreate Error -25204"));
  EXPECT_EQ(lastState(run)["accessibility"][0]["observerError"], -25204);
}

TEST_F(AccessibilityDriver, MalformedAccessibilityWorldsAreRefused) {
  writeScript("function doInit() end");
  // One defect per entry: a wrong type, no pid, a window that is a number, a repeated pid, an
  // empty id, a position given as a list, a size without height, then ax-notify without arguments,
  // with an unquoted element and with a quoted pid.
  const char* worlds[] = {
      R"(world {"accessibility": 5})",
      R"(world {"accessibility": [{"windows": []}]})",
      R"(world {"accessibility": [{"pid": 1, "windows": [3]}]})",
      R"(world {"accessibility": [{"pid": 1}, {"pid": 1}]})",
      R"(world {"accessibility": [{"pid": 1, "windows": [{"id": ""}]}]})",
      R"(world {"accessibility": [{"pid": 1, "windows": [{"position": [1, 2]}]}]})",
      R"(world {"accessibility": [{"pid": 1, "windows": [{"size": {"width": 1}}]}]})",
      "ax-notify",
      "ax-notify 700 AXMoved entry",
      R"(ax-notify "700" AXMoved "")",
  };
  std::string input;
  for (const char* world : worlds) input += std::string(world) + "\n";
  HeadlessRun run = this->run(input + "state\nquit\n");
  ASSERT_EQ(run.status, 0);
  // Output line i belongs to worlds[i] only while every refused command prints one line and the
  // script logs nothing.
  for (std::size_t i = 0; i < std::size(worlds); ++i)
    EXPECT_TRUE(run.json(i).contains("error")) << worlds[i] << " -> " << run.lines[i];
  // Nothing is taken over in part: even the first of the two entries with pid 1 is absent.
  EXPECT_TRUE(lastState(run)["accessibility"].empty());
}

TEST_F(AccessibilityDriver, GeometryComesBackInTheFormItWasGiven) {
  writeScript("function doInit() end");
  HeadlessRun run = this->run(
      R"(world {"accessibility": [{"pid": 1, "windows": [{"role": "AXWindow", )"
      R"("position": {"x": 5, "y": 6.5}, "size": {"width": 300, "height": 200}, )"
      R"("attributes": {"AXFrame": {"rect": [5, 6.5, 300, 200]}, "AXOwner": {"element": "0"}}}]}]})"
      "\nstate\nquit\n");
  Json window = lastState(run)["accessibility"][0]["windows"][0];
  // Position and size are objects with named members, while a rect attribute is a list in the
  // order x, y, width, height.
  EXPECT_EQ(window["position"], Json::parse(R"({"x": 5.0, "y": 6.5})"));
  EXPECT_EQ(window["size"], Json::parse(R"({"width": 300.0, "height": 200.0})"));
  EXPECT_EQ(window["attributes"],
            Json::parse(
                R"({"AXFrame": {"rect": [5.0, 6.5, 300.0, 200.0]}, "AXOwner": {"element": "0"}})"));
}

TEST_F(AccessibilityDriver, ElementClicksAndModifierKeysAreSynthesizedInput) {
  writeScript(R"(
    function doInit() end
    function doHandlerPress()
      tarvel.setUIElement{1, {"AXWindows", "", "AXTitle", "^OK$"}}
      tarvel.NSLog("click " .. tarvel.UIElPerformAction{"click", {clickCount = 2, modifierKeys = "shift"}})
      tarvel.NSLog("press " .. tarvel.UIElPerformAction{"AXPress", {modifierKeys = "command"}})
    end
  )");
  HeadlessRun run = this->run(
      std::string(R"(world {"accessibility": [{"pid": 1, "windows": [{"role": "AXWindow", )") +
      R"("children": [{"role": "AXButton", "title": "OK", "actions": ["AXPress"], )" +
      R"("position": {"x": 100, "y": 200}, "size": {"width": 50, "height": 21}}]}]}]})" + "\n" +
      R"(send "TrVl" "RunH" {"handler": "Press"})" + "\nstate\nquit\n");
  EXPECT_THAT(logs(run), ::testing::ElementsAre("click 0", "press 0"));
  Json synthesized = lastState(run)["synthesized"];
  ASSERT_TRUE(synthesized.is_array()) << lastState(run).dump();
  // Two events from the click and two from the press. The double click is one down and up pair
  // carrying clickCount 2, not two pairs.
  ASSERT_EQ(synthesized.size(), 4u) << synthesized.dump();
  EXPECT_EQ(synthesized[0]["type"], "mouseDown");
  // The click lands in the middle of the button: 100 + 50 / 2 = 125 across and 200 + 21 / 2 =
  // 210.5 down, expected as 210.
  EXPECT_EQ(synthesized[0]["x"], 125);
  EXPECT_EQ(synthesized[0]["y"], 210);
  EXPECT_EQ(synthesized[0]["clickCount"], 2);
  EXPECT_EQ(synthesized[0]["flags"], 0x20000);
  EXPECT_EQ(synthesized[1]["type"], "mouseUp");
  // For the press, the command modifier becomes key events of its own, whereas the click carries
  // shift in its flags.
  EXPECT_EQ(synthesized[2], Json::parse(R"({"type": "keyDown", "keyCode": 55, "pid": null})"));
  EXPECT_EQ(synthesized[3], Json::parse(R"({"type": "keyUp", "keyCode": 55, "pid": null})"));
  // AXPress is the one accessibility action; the click exists as mouse events alone.
  EXPECT_EQ(lastState(run)["accessibilityActions"].size(), 1u);
}

}  // namespace
}  // namespace tarvel::test
