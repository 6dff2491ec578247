// Hot keys and synthetic input of the tarvel program on the X server of the test harness,
// checked with clients we did not write: xdotool presses keys and reads the pointer,
// xbindkeys holds a combination, xev and xterm receive what the applet types and clicks.
#include <chrono>
#include <fstream>
#include <regex>
#include <thread>

#include "app/desktop/DesktopAppletFixture.h"

namespace tarvel::test {
namespace {

// Both hot keys share their modifiers and differ in the key, and each handler logs its own word,
// so a log count tells which one ran. The script logs "ready" 0.2 s after launch, and the tests
// wait for that before they press keys.
const char* kHotKeyApplet = R"(
  function doinit()
    return {hotkeylist = {{name = "Clip", keychar = "Space", modifierkeylist = {"Command", "Shift"}},
                          {name = "Free", keychar = "f", modifierkeylist = {"command", "shift"}}},
            doaftersec = {handler = "Ready", sec = 0.2}}
  end
  function doaftersecready() tarvel.NSLog("ready") end
  function dohotkeyclip() tarvel.NSLog("clip") end
  function dohotkeyfree() tarvel.NSLog("free") end
)";

class HotKeyDesktop : public DesktopApplet {
 protected:
  void SetUp() override {
    STEP(DesktopApplet::SetUp());
    for (const char* tool : {"xev", "xterm", "xbindkeys", "stdbuf"})
      if (!haveProgram(tool)) GTEST_SKIP() << tool << " missing";
  }
  void TearDown() override {
    // The helper programs are released before the base class tears down, in case they still use
    // its display or its directory.
    programs_.clear();
    ::unsetenv("XDG_DATA_HOME");
    DesktopApplet::TearDown();
  }

  // The combination goes to xdotool as one argument, such as "super+shift+space". Its result is
  // dropped, so a press that failed shows up later as a missing log line.
  static void key(const std::string& keys) { output({"xdotool", "key", keys}); }

  // Starts a program whose output goes to its own file.
  void start(const std::vector<std::string>& argv, const std::filesystem::path& log) {
    programs_.push_back(std::make_unique<ChildProgram>(argv, log));
  }

  // The first visible window matching, or "" when none shows within the time.
  static std::string window(const std::string& option, const std::string& pattern) {
    std::string id;
    // A window may take a while to be mapped, so the search is repeated until it prints something.
    // xdotool prints one id per line and the first is kept; with no match `id` stays empty, and
    // substr(0, npos) returns "".
    eventually([&] {
      id = output({"xdotool", "search", "--onlyvisible", option, pattern});
      return !id.empty();
    });
    return id.substr(0, id.find('\n'));
  }

  // An xev window with the keyboard focus; its output lines go to `xevLog`.
  void startFocusedXev() {
    xevLog_ = root_ / "xev.log";
    // Without line buffering xev would hold its output back while writing to a file, and the tests
    // would wait for events that had already happened.
    start({"stdbuf", "-oL", "xev", "-event", "keyboard", "-event", "button"}, xevLog_);
    xev_ = window("--name", "^Event Tester$");
    ASSERT_FALSE(xev_.empty()) << "xev never showed";
    output({"xdotool", "windowactivate", "--sync", xev_});
    // Activating a window and giving it the keyboard are separate steps, so the focus is read back
    // until the printed id starts with xev's.
    ASSERT_TRUE(eventually([&] {
      return output({"xdotool", "getwindowfocus"}).find(xev_) == 0;
    })) << "xev did not take the focus";
  }

  std::vector<std::unique_ptr<ChildProgram>> programs_;
  std::filesystem::path xevLog_;
  std::string xev_;
};

// X reports Num Lock and Caps Lock as modifier bits of a key press, so a grab for Super+Shift
// alone would miss the key while a lock is on. Each lock is switched off again, so that the two
// are tested one at a time.
TEST_F(HotKeyDesktop, APressRunsTheHandlerWhateverLockIsOn) {
  startApplet(kHotKeyApplet);
  ASSERT_TRUE(waitForLog("ready")) << log();
  key("super+shift+space");
  ASSERT_TRUE(eventually([&] { return logCount("clip") == 1; })) << log();
  key("Num_Lock");
  key("super+shift+space");
  ASSERT_TRUE(eventually([&] { return logCount("clip") == 2; })) << "with Num Lock on\n" << log();
  key("Num_Lock");
  key("Caps_Lock");
  key("super+shift+space");
  ASSERT_TRUE(eventually([&] { return logCount("clip") == 3; })) << "with Caps Lock on\n" << log();
  key("Caps_Lock");
  // Another combination of the same key, and the key alone, are not the hot key.
  key("super+space");
  key("shift+space");
  // This press comes last on purpose: once "free" is logged, the two earlier combinations have had
  // their chance to run the wrong handler, and the count of 3 means something.
  key("super+shift+f");
  ASSERT_TRUE(waitForLog("free")) << log();
  EXPECT_EQ(logCount("clip"), 3) << "one run per press, releases are not delivered";
}

TEST_F(HotKeyDesktop, ACombinationXbindkeysHoldsIsLoggedAndTheOthersWork) {
  // Mod4 is the Super key, so this is the same combination as the applet's Command+Shift+Space. X
  // lets one client hold a given key grab, which makes the applet's own attempt fail.
  std::ofstream(root_ / "xbindkeysrc") << "\"true\"\n  Mod4+Shift + space\n";
  start({"xbindkeys", "-n", "-f", (root_ / "xbindkeysrc").string()}, root_ / "xbindkeys.log");
  // xbindkeys grabs as it starts; give it a moment to get there.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  startApplet(kHotKeyApplet);
  ASSERT_TRUE(waitForLog("ready")) << log();
  EXPECT_EQ(
      logCount("Hot key 'Clip' not registered: the key combination is taken by another program"), 1)
      << log();
  key("super+shift+f");
  EXPECT_TRUE(waitForLog("free")) << log();
  key("super+shift+space");
  // Nothing can be waited for when nothing should happen, so a short pause gives a wrong delivery
  // time to reach the log.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(logCount("clip"), 0);
}

TEST_F(HotKeyDesktop, MoveMouseMovesThePointer) {
  startApplet(R"(
    function doinit() return {doaftersec = {handler = "Go", sec = 0.1}} end
    function doaftersecgo() tarvel.moveMouse{100, 200} tarvel.NSLog("moved") end
  )");
  ASSERT_TRUE(waitForLog("moved")) << log();
  // The twelve characters include the space after the second number, so a pointer at y 2001 would
  // not pass for 200.
  EXPECT_EQ(output({"xdotool", "getmouselocation"}).substr(0, 12), "x:100 y:200 ");
}

TEST_F(HotKeyDesktop, AFocusedXevSeesSystemWideKeysAndAModifiedRightClick) {
  STEP(startFocusedXev());
  std::string geometry = output({"xdotool", "getwindowgeometry", "--shell", xev_});
  std::smatch x, y;
  ASSERT_TRUE(std::regex_search(geometry, x, std::regex("X=(\\d+)")));
  ASSERT_TRUE(std::regex_search(geometry, y, std::regex("Y=(\\d+)")));
  // The click lands 30 pixels right of and below the window's origin, so that xev receives it: an
  // origin of X=200, Y=100 gives 230, 130.
  int clickX = std::stoi(x[1]) + 30, clickY = std::stoi(y[1]) + 30;
  startApplet(
      "function doinit() return {doaftersec = {handler = \"Go\", sec = 0.2}} end\n"
      "function doaftersecgo()\n"
      "  tarvel.postKeyEvent{keychar = \"return\", modifierkeylist = {\"command\"}}\n"
      "  tarvel.mouseClick{x = " +
      std::to_string(clickX) + ", y = " + std::to_string(clickY) +
      ", button = \"right\", modifierkeys = \"Shift\", presssec = 0.05}\n"
      "  tarvel.NSLog(\"done\")\n"
      "end\n");
  ASSERT_TRUE(waitForLog("done")) << log();
  auto seen = [&](const char* pattern) {
    return eventually([&] { return std::regex_search(fileText(xevLog_), std::regex(pattern)); });
  };
  // xev prints an event over several lines with the state on the third, hence the two skipped line
  // ends. State 0x0 here and 0x40 (Mod4) on Return show that Super went down first and was held
  // during the key.
  EXPECT_TRUE(
      seen("KeyPress event[^\\n]*\\n[^\\n]*\\n[^\\n]*state 0x0, keycode 133 \\(keysym "
           "0xffeb, Super_L\\)"))
      << fileText(xevLog_);
  EXPECT_TRUE(
      seen("KeyPress event[^\\n]*\\n[^\\n]*\\n[^\\n]*state 0x40, keycode 36 \\(keysym "
           "0xff0d, Return\\)"));
  EXPECT_TRUE(seen("ButtonPress event[^\\n]*\\n[^\\n]*\\n[^\\n]*state 0x1, button 3,"));
  // The state holds what was down just before the event: 0x400 is button 3 itself, and the missing
  // 0x1 means Shift was let go before the button.
  EXPECT_TRUE(seen("ButtonRelease event[^\\n]*\\n[^\\n]*\\n[^\\n]*state 0x400, button 3,"));
  // xev marks events made with XSendEvent as synthetic, which many programs ignore; these must
  // arrive like real input.
  EXPECT_FALSE(std::regex_search(fileText(xevLog_), std::regex("synthetic YES")));
}

TEST_F(HotKeyDesktop, KeysForAnApplicationReachItWhileAnotherWindowHasTheFocus) {
  std::filesystem::path typed = root_ / "typed.txt";
  // An xterm is named by xterm's own desktop entry unless an entry claims its window class.
  std::filesystem::create_directories(root_ / "data/applications");
  std::ofstream(root_ / "data/applications/keyprobe.desktop")
      << "[Desktop Entry]\nType=Application\nName=KeyProbe\nExec=xterm -class KeyProbe\n"
         "StartupWMClass=KeyProbe\n";
  ::setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
  // The terminal hands cat a whole line at a time, so the file stays empty until Return is typed
  // and then holds "ab" with its line end; key code 11 supplies the "b".
  start({"xterm", "-class", "KeyProbe", "-e", "sh", "-c", "cat > '" + typed.string() + "'"},
        root_ / "xterm.log");
  ASSERT_FALSE(window("--class", "KeyProbe").empty()) << "xterm never showed";
  STEP(startFocusedXev());
  startApplet(R"(
    function doinit() return {doaftersec = {handler = "Go", sec = 0.2}} end
    function doaftersecgo()
      tarvel.postKeyEvent{app = "KeyProbe", keychar = "a"}
      tarvel.postKeyEvent{app = "KeyProbe", keycode = 11}
      tarvel.postKeyEvent{app = "KeyProbe", keychar = "return"}
      tarvel.postKeyEvent{app = "NotRunning", keychar = "x"}
      tarvel.NSLog("typed")
    end
  )");
  ASSERT_TRUE(waitForLog("typed")) << log();
  EXPECT_TRUE(eventually([&] { return fileText(typed) == "ab\n"; }))
      << "[" << fileText(typed) << "]";
  // The key for "NotRunning" must not fall back to the focused window either, so xev's log has to
  // be free of key presses altogether.
  EXPECT_EQ(fileText(xevLog_).find("KeyPress"), std::string::npos)
      << "nothing was typed into the focused window";
}

}  // namespace
}  // namespace tarvel::test
