// The headless driver's hot keys and synthetic input, and the hot-key launcher example,
// driven through the tarvel program as applet authors drive it.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/JsonValues.h"

namespace tarvel {
namespace {

namespace fs = std::filesystem;

// Each test gets a folder of its own that also serves as HOME and as the configuration folder, so
// the program neither reads nor changes the settings of the user who runs the tests. The script
// has to be written before run, which starts a new process on the bundle each time.
class InputDriver : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/tarvel-input-XXXXXX";
    root = mkdtemp(pattern);
    bundle = root / "Probe.app";
    fs::create_directories(bundle / "Contents/Resources/Scripts");
  }
  void TearDown() override { fs::remove_all(root); }

  void writeScript(const std::string& source) {
    std::ofstream(bundle / "Contents/Resources/Scripts/main.scpt") << source;
  }

  // Hands the whole input over as a file and returns once the program has ended. The text in extra
  // goes into the command line unquoted, so it can hold several options, and an empty string gives
  // a run in real time. Every output line has to be JSON: parse throws on anything else and the
  // test fails.
  std::vector<Json> run(const std::string& input, const std::string& extra = "--virtual-time") {
    std::ofstream(root / "input") << input;
    std::string command = "XDG_CONFIG_HOME='" + (root / "config").string() + "' HOME='" +
                          root.string() + "' '" TARVEL_BINARY_DIR "/bin/tarvel' --headless " +
                          extra + " '" + bundle.string() + "' < '" + (root / "input").string() +
                          "' > '" + (root / "output").string() + "' 2>/dev/null";
    // An EXPECT, since the ASSERT macros return without a value and cannot stand in a function
    // that returns one.
    EXPECT_EQ(std::system(command.c_str()), 0);
    std::vector<Json> lines;
    std::ifstream output(root / "output");
    for (std::string line; std::getline(output, line);) lines.push_back(Json::parse(line));
    return lines;
  }

  // Keeps the order of the output, so the first element answers the first state command of the
  // input.
  static std::vector<Json> states(const std::vector<Json>& lines) {
    std::vector<Json> found;
    for (const auto& line : lines)
      if (line.contains("state")) found.push_back(line["state"]);
    return found;
  }
  static bool hasLine(const std::vector<Json>& lines, const Json& wanted) {
    for (const auto& line : lines)
      if (line == wanted) return true;
    return false;
  }

  fs::path root;
  fs::path bundle;
};

// Two hot keys share the name Clip, so the name alone does not tell them apart. A handler's name
// is the hot key's in lower case with the space turned into an underscore: "my key" runs
// dohotkeymy_key. Modifiers are sums of bits: command 256 and shift 512 make 768, control is 4096
// and option 2048.
TEST_F(InputDriver, HotKeysArePressedByNameAndListedInRegistrationOrder) {
  writeScript(R"(
    function doinit()
      return {hotkeylist = {{name = "Clip", keychar = "Space", modifierkeylist = {"Command", "Shift"}},
                            {name = "my key", keycode = 0, modifierkeylist = {"control"}},
                            {name = "Clip", keychar = "f1", modifierkeylist = {"option"}}}}
    end
    function dohotkeyclip() tarvel.NSLog("clip") return {removehotkeynamelist = {"Clip"}} end
    function dohotkeymy_key() tarvel.NSLog("mine") end
  )");
  auto lines = run("state\nhotkey Clip\nhotkey \"my key\"\nstate\nhotkey nothing\nhotkey\n");
  auto found = states(lines);
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0]["hotKeys"], Json::parse(R"([{"name": "Clip", "keyCode": 49, "modifiers": 768},
      {"name": "my key", "keyCode": 0, "modifiers": 4096},
      {"name": "Clip", "keyCode": 122, "modifiers": 2048}])"));
  // The handler asked for the removal of Clip by name, and only the first registration of that
  // name went. The f1 one stays, behind "my key" as before.
  EXPECT_EQ(found[1]["hotKeys"],
            Json::parse(R"([{"name": "my key", "keyCode": 0, "modifiers": 4096},
      {"name": "Clip", "keyCode": 122, "modifiers": 2048}])"))
      << "the press withdrew the first Clip";
  // Each answer comes after what the press caused.
  std::vector<Json> expected = {
      {{"log", "clip"}}, {{"ok", true}}, {{"log", "mine"}}, {{"ok", true}}};
  auto at = std::find(lines.begin(), lines.end(), expected[0]);
  ASSERT_NE(at, lines.end());
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), at));
  EXPECT_TRUE(hasLine(lines, {{"error", "no hot key nothing"}}));
  EXPECT_TRUE(hasLine(lines, {{"error", "hotkey needs one hot-key name"}}));
}

// The world command has to come before the hot keys are asked for. Clip wants key 49 with command
// and shift, 256 + 512 = 768, which is the pair held elsewhere. Other uses the same key with
// command alone, 256, and is registered, so key and modifiers are compared together. The string
// and the entry without modifiers in the list do not keep the valid entry from counting.
TEST_F(InputDriver, ACombinationHeldElsewhereLogsAndStaysUnregistered) {
  writeScript("function doinit() end\n");
  auto lines =
      run("world {\"heldHotKeys\": [{\"keyCode\": 49, \"modifiers\": 768}, \"junk\", {\"keyCode\": "
          "1}]}\n"
          "send TrVl Hndl {\"hotkeylist\": [{\"name\": \"Clip\", \"keychar\": \"space\", "
          "\"modifierkeylist\": [\"command\", \"shift\"]}, {\"name\": \"Other\", \"keycode\": 49, "
          "\"modifierkeylist\": [\"command\"]}]}\nstate\nhotkey Clip\n");
  EXPECT_TRUE(hasLine(lines, {{"log",
                               "Hot key 'Clip' not registered: the key combination is "
                               "taken by another program"}}));
  auto found = states(lines);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0]["hotKeys"],
            Json::parse(R"([{"name": "Other", "keyCode": 49, "modifiers": 256}])"));
  EXPECT_TRUE(hasLine(lines, {{"error", "no hot key Clip"}}));
}

TEST_F(InputDriver, SynthesizedEventsAndThePointerAreInTheState) {
  writeScript(R"(
    function doinit() end
    function dohandlergo()
      tarvel.moveMouse{10, 20.5}
      tarvel.mouseClick{x = 100, y = 200, modifierkeys = "command", clickcount = 2}
      tarvel.mouseClick{x = 1, y = 2, button = "middle", presssec = 0}
      tarvel.postKeyEvent{keychar = "return", modifierkeylist = {"command"}}
      tarvel.postKeyEvent{app = "org.example.editor", keycode = 0}
      tarvel.postKeyEvent{app = "Gone", keycode = 0}
      tarvel.moveMouse{1, 2, 3}
    end
  )");
  auto lines = run(
      "state\nworld {\"applications\": [{\"name\": \"Editor\", \"bundleIdentifier\": "
      "\"org.example.editor\", \"pid\": 4242}]}\nsend TrVl RunH {\"handler\": \"go\"}\nstate\n");
  auto found = states(lines);
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0]["cursor"], Json::parse(R"({"x": 0, "y": 0})"));
  EXPECT_EQ(found[0]["synthesized"], Json::array());
  EXPECT_EQ(found[1]["cursor"], Json::parse(R"({"x": 1, "y": 2})"));
  // The default press puts a wait of 0.1 s between down and up, while presssec = 0 leaves the wait
  // out. Command shows as a flag on the mouse event but as key 55 pressed around key 36 for the
  // keyboard. The bundle identifier becomes pid 4242 through the world command. The post to the
  // unknown app Gone and the moveMouse with three numbers leave no events.
  EXPECT_EQ(found[1]["synthesized"], Json::parse(R"([
      {"type": "mouseMoved", "x": 10, "y": 20.5},
      {"type": "mouseDown", "button": 0, "x": 100, "y": 200, "clickCount": 2, "flags": 1048576},
      {"type": "wait", "seconds": 0.1},
      {"type": "mouseUp", "button": 0, "x": 100, "y": 200, "clickCount": 0, "flags": 0},
      {"type": "mouseDown", "button": 2, "x": 1, "y": 2, "clickCount": 1, "flags": 0},
      {"type": "mouseUp", "button": 2, "x": 1, "y": 2, "clickCount": 0, "flags": 0},
      {"type": "keyDown", "keyCode": 55, "pid": null},
      {"type": "keyDown", "keyCode": 36, "pid": null},
      {"type": "keyUp", "keyCode": 36, "pid": null},
      {"type": "keyUp", "keyCode": 55, "pid": null},
      {"type": "keyDown", "keyCode": 0, "pid": 4242},
      {"type": "keyUp", "keyCode": 0, "pid": 4242}])"));
}

// The empty second argument of run drops --virtual-time, so the 0.3 s of the press have to pass on
// the real clock. The measured time includes starting and ending the program, which is why only a
// lower bound is checked.
TEST_F(InputDriver, ThePressTimeBlocksTheMainThreadInARealTimeRun) {
  writeScript(R"(
    function doinit() end
    function dohandlergo() tarvel.mouseClick{presssec = 0.3} end
  )");
  auto start = std::chrono::steady_clock::now();
  auto lines = run("send TrVl RunH {\"handler\": \"go\"}\n", "");
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_GE(seconds, 0.3);
  EXPECT_TRUE(hasLine(lines, {{"reply", nullptr}, {"none", true}}));
}

// The example applet, with launchers that start programs whose output shows.
TEST_F(InputDriver, TheHotKeyLauncherExampleStartsProgramsAndPauses) {
  // SetUp's bundle goes first so that nothing of it mixes with the copy. The test then changes the
  // copy's launcher list and leaves the example itself alone.
  fs::remove_all(bundle);
  fs::copy(TARVEL_SOURCE_DIR "/examples/HotKeyLauncher.app", bundle, fs::copy_options::recursive);
  // The comment line is not counted, which leaves two launchers. Fields after the program's path
  // become its arguments, and ~ becomes the home folder: run sets HOME to root, so echo prints
  // "hello" followed by root's path.
  std::ofstream(bundle / "Contents/Resources/launchers.txt")
      << "# test launchers\nGreet | g | command shift | /bin/echo | hello | ~\n"
      << "Two Words | f2 | control | /bin/echo | two\n";
  auto lines =
      run("state\nhotkey Greet\nwait 0.5\nhotkey \"Two Words\"\nwait 0.5\nhotkey Pause\nstate\n"
          "hotkey Greet\nclick\nchoose menu [\"Resume hot keys\"]\n"
          "state\n");
  auto found = states(lines);
  ASSERT_EQ(found.size(), 3u);
  EXPECT_EQ(found[0]["hotKeys"], Json::parse(R"([{"name": "Greet", "keyCode": 5, "modifiers": 768},
      {"name": "Two Words", "keyCode": 120, "modifiers": 4096},
      {"name": "Pause", "keyCode": 35, "modifiers": 2304}])"));
  EXPECT_TRUE(hasLine(lines, {{"log", "HotKeyLauncher: 2 launcher(s)"}}));
  EXPECT_TRUE(hasLine(lines, {{"log", "Launching Greet"}}));
  EXPECT_TRUE(hasLine(lines, {{"log", "Finished: hello " + root.string()}}));
  EXPECT_TRUE(hasLine(lines, {{"log", "Finished: two"}}));
  EXPECT_TRUE(hasLine(lines, {{"log", "Hot keys paused"}}));
  // Pausing withdraws the launchers' hot keys but keeps Pause itself, so pressing Greet now is an
  // error. Resuming from the menu brings the list back to three.
  EXPECT_EQ(found[1]["hotKeys"],
            Json::parse(R"([{"name": "Pause", "keyCode": 35, "modifiers": 2304}])"));
  EXPECT_TRUE(hasLine(lines, {{"error", "no hot key Greet"}}));
  EXPECT_TRUE(hasLine(lines, {{"log", "Hot keys resumed"}}));
  EXPECT_EQ(found[2]["hotKeys"].size(), 3u);
}

}  // namespace
}  // namespace tarvel
