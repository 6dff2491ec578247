/*
 * Drives the widgets of a running GTK3 program through its accessibility tree and checks what an
 * applet reads, changes and hears. The suite starts the program once and passes its process id to
 * the scripts in an environment variable. Each script is the common prologue plus its own
 * doAfterSecRun, which picks an element with setUIElement, works on it and logs the results for
 * the test to compare. As the program is shared, a changed widget stays changed for the next test
 * unless the script sets it back.
 */
#include <stdlib.h>

#include <optional>
#include <string>

#include "app/desktop/DesktopAppletFixture.h"

namespace tarvel::test {
namespace {

// gtk3-widget-factory's first page, read by element paths from its window: `path(depth,
// attribute, pattern)` takes every element down to depth - 1 and filters the last level.
const char* kFactory = R"(local factory = tonumber(os.getenv("TARVEL_TEST_FACTORY"))
  local function path(depth, attribute, pattern)
    local p = {"AXWindows", ""}
    for _ = 1, depth - 1 do p[#p + 1] = "AXRole"; p[#p + 1] = "." end
    p[#p + 1] = attribute
    p[#p + 1] = pattern
    return p
  end
  local function value(name) return tostring(tarvel.getUIElementValue{name}[1]) end
  function doInit() return {doAfterSec = {handler = "Run", sec = 0.3}} end
)";

// One widget factory for all the tests here: it takes seconds to start.
class WidgetFactory : public DesktopApplet {
 protected:
  // When the display or a program is missing this returns with factory_ still null, and SetUp then
  // skips each test. The process id is put in the environment here, before any applet of the suite
  // starts.
  static void SetUpTestSuite() {
    if (!haveDisplay() || !haveProgram("gtk3-widget-factory") || !haveProgram("xdotool")) return;
    factoryLog_ = new std::filesystem::path(std::filesystem::temp_directory_path() /
                                            "tarvel-widget-factory.log");
    // The harness turns GTK's accessibility bridge off; the factory needs it.
    factory_ = new ChildProgram({"gtk3-widget-factory"}, *factoryLog_, {"NO_AT_BRIDGE"});
    ::setenv("TARVEL_TEST_FACTORY", std::to_string(factory_->pid()).c_str(), 1);
    // The process runs well before its window is up, and the element paths start at that window.
    eventually(
        [] {
          return !output({"xdotool", "search", "--onlyvisible", "--class", "gtk3-widget-factory"})
                      .empty();
        },
        15);
  }
  // The program goes before its log file, which it may still be writing. Either pointer can be
  // null after an early return from the suite's setup: delete accepts that, but the path is
  // dereferenced and needs the check. Setting both to null lets the suite be set up again in the
  // same process.
  static void TearDownTestSuite() {
    delete factory_;
    factory_ = nullptr;
    if (factoryLog_) std::filesystem::remove(*factoryLog_);
    delete factoryLog_;
    factoryLog_ = nullptr;
  }
  // A skip in the base SetUp returns from that function alone, so it has to be asked for here
  // before going on.
  void SetUp() override {
    DesktopApplet::SetUp();
    if (IsSkipped()) return;
    if (!factory_ || !factory_->running()) GTEST_SKIP() << "gtk3-widget-factory is not running";
  }
  // Static because the suite's setup runs without a test object; null while no factory has been
  // started.
  static ChildProgram* factory_;
  static std::filesystem::path* factoryLog_;
};

ChildProgram* WidgetFactory::factory_ = nullptr;
std::filesystem::path* WidgetFactory::factoryLog_ = nullptr;

TEST_F(WidgetFactory, AToggleButtonFoundByItsPathIsPressedOnAndOff) {
  // path(6, ...) begins at the windows, passes five levels with the role pattern ".", which any
  // non-empty role matches, and applies the title pattern at the sixth. The button is pressed
  // twice and so ends as it began.
  STEP(startApplet(std::string(kFactory) + R"(
    function doAfterSecRun()
      tarvel.NSLog("found " .. tarvel.setUIElement{factory, path(6, "AXTitle", "^togglebutton$")})
      tarvel.NSLog("role " .. value("AXRole") .. " " .. value("AXSubrole") .. " " .. value("ATSPIRole"))
      tarvel.NSLog("before " .. value("AXValue"))
      tarvel.NSLog("press " .. tarvel.UIElPerformAction{"AXPress"})
      tarvel.NSLog("on " .. value("AXValue"))
      tarvel.NSLog("press " .. tarvel.UIElPerformAction{"AXPress"})
      tarvel.NSLog("off " .. value("AXValue"))
    end
  )"));
  // setUIElement returns the number of matches, here four toggle buttons; value() then reads the
  // first entry of the returned list.
  EXPECT_TRUE(waitForLog("found 4", 15)) << log();
  // The same widget under three names: the role and subrole the applet translates to, and the
  // toolkit's own role text.
  EXPECT_TRUE(waitForLog("role AXCheckBox AXToggle toggle button")) << log();
  EXPECT_TRUE(waitForLog("before 0")) << log();
  EXPECT_TRUE(waitForLog("on 1")) << log();
  EXPECT_TRUE(waitForLog("off 0")) << log();
  // An action that succeeds returns 0, and both presses must.
  EXPECT_EQ(logCount("press 0"), 2) << log();
}

// The applet runs in a German locale: the values still read with a decimal point.
TEST_F(WidgetFactory, ASpinButtonAndASliderStepUpAndDown) {
  // The old value is copied, since the pointer from getenv may not survive the setenv below. An
  // empty optional means the variable was not set, which differs from being set to an empty
  // string.
  std::optional<std::string> saved;
  if (const char* old = std::getenv("LC_ALL")) saved = old;
  ::setenv("LC_ALL", "de_DE.UTF-8", 1);
  // The destructor restores the locale on every way out of the test, including an early return
  // from a failed step; otherwise later applets would start in German. It refers to saved, which
  // is declared earlier and therefore outlives it.
  struct Restore {
    std::optional<std::string>& saved;
    ~Restore() { saved ? ::setenv("LC_ALL", saved->c_str(), 1) : ::unsetenv("LC_ALL"); }
  } restore{saved};
  // The applet starts while LC_ALL is already German. Each step is followed by a fresh read in the
  // same log line, and the step down undoes the step up.
  STEP(startApplet(std::string(kFactory) + R"(
    local function steps(label)
      tarvel.NSLog(label .. " at " .. value("AXValue") .. " of " .. value("AXMinValue") .. "-" ..
                   value("AXMaxValue"))
      tarvel.NSLog(label .. " up " .. tarvel.UIElPerformAction{"AXIncrement"} .. " " .. value("AXValue"))
      tarvel.NSLog(label .. " down " .. tarvel.UIElPerformAction{"AXDecrement"} .. " " .. value("AXValue"))
    end
    function doAfterSecRun()
      tarvel.NSLog("spin " .. tarvel.setUIElement{factory, path(7, "AXRole", "^AXIncrementor$")})
      steps("spin")
      tarvel.NSLog("slider " .. tarvel.setUIElement{factory, path(6, "AXRole", "^AXSlider$")})
      steps("slider")
    end
  )"));
  EXPECT_TRUE(waitForLog("spin 2", 15)) << log();
  // Formatted by the German locale these would read "50,0" and "1,0-1000,0".
  EXPECT_TRUE(waitForLog("spin at 50.0 of 1.0-1000.0")) << log();
  EXPECT_TRUE(waitForLog("spin up 0 51.0")) << log();
  EXPECT_TRUE(waitForLog("spin down 0 50.0")) << log();
  EXPECT_TRUE(waitForLog("slider 1")) << log();
  // The slider moves by 1 within 0 to 4, so it goes from 2.0 to 3.0 and back.
  EXPECT_TRUE(waitForLog("slider at 2.0 of 0.0-4.0")) << log();
  EXPECT_TRUE(waitForLog("slider up 0 3.0")) << log();
  EXPECT_TRUE(waitForLog("slider down 0 2.0")) << log();
}

TEST_F(WidgetFactory, AnEntryIsSetThroughItsValue) {
  // The text has letters outside ASCII, so reading it back also checks that its UTF-8 bytes
  // survive both directions.
  STEP(startApplet(std::string(kFactory) + R"(
    function doAfterSecRun()
      tarvel.NSLog("entries " .. tarvel.setUIElement{factory, path(6, "AXRole", "^AXTextField$")})
      tarvel.NSLog("enabled " .. value("AXEnabled"))
      tarvel.setUIElementValue{"AXValue", "Grüße, Tarvel"}
      tarvel.NSLog("value [" .. value("AXValue") .. "]")
    end
  )"));
  EXPECT_TRUE(waitForLog("entries 2", 15)) << log();
  EXPECT_TRUE(waitForLog("enabled 1")) << log();
  EXPECT_TRUE(waitForLog("value [Grüße, Tarvel]")) << log();
}

// The names an applet registers on the application hear the AT-SPI events of the
// factory's widgets and window (each handler logs its name and the element's role).
TEST_F(WidgetFactory, NotificationsFireFromTheWidgetsEvents) {
  // This doInit is defined after the one in the prologue and replaces it, so that the
  // notifications are registered before doAfterSecRun acts. The loop builds one handler per name,
  // each logging its own name; the last one, for example, becomes doobject_state_changed_checked.
  STEP(startApplet(std::string(kFactory) + R"(
    local names = {"AXValueChanged", "AXSelectedTextChanged", "AXFocusedUIElementChanged",
                   "AXWindowMoved", "AXWindowResized", "object:state-changed:checked"}
    local list = {}
    for _, name in ipairs(names) do
      list[#list + 1] = {name = name, target = "*"}
      -- A handler's name has "_" for the ":" and "-" of an AT-SPI event type.
      _G["do" .. name:gsub("[:-]", "_")] = function()
        tarvel.NSLog("note " .. name .. " " ..
                     tostring(tarvel.getHadleAXNotificationElementRefValue{"AXRole"}[1]))
      end
    end
    function doInit()
      return {axnotificationlist = {{appname = "gtk3-widget-factory", notificationlist = list}},
              doAfterSec = {handler = "Run", sec = 0.5}}
    end
    function doAfterSecRun()
      tarvel.setUIElement{factory, path(6, "AXTitle", "^togglebutton$")}
      tarvel.UIElPerformAction{"AXPress"}
      tarvel.UIElPerformAction{"AXPress"}
      tarvel.setUIElement{factory, path(6, "AXRole", "^AXSlider$")}
      tarvel.UIElPerformAction{"AXIncrement"}
      tarvel.UIElPerformAction{"AXDecrement"}
      tarvel.setUIElement{factory, path(6, "AXRole", "^AXTextField$")}
      tarvel.setUIElementValue{"AXValue", "moved"}
      tarvel.setUIElementValue{"AXFocused", "1"}
      tarvel.setUIElement{factory, {"AXWindows", ""}}
      tarvel.setUIElementValue{"AXPosition", "x=40 y=30"}
      tarvel.setUIElementValue{"AXSize", "w=1100 h=720"}
      tarvel.NSLog("done")
    end
  )"));
  // The line marks the end of the actions, not of their events, so each note below still gets a
  // wait of its own.
  ASSERT_TRUE(waitForLog("done", 15)) << log();
  for (const char* note :
       {"note object:state-changed:checked AXCheckBox", "note AXValueChanged AXSlider",
        "note AXValueChanged AXTextField", "note AXFocusedUIElementChanged AXTextField",
        "note AXWindowMoved AXWindow", "note AXWindowResized AXWindow"})
    EXPECT_TRUE(waitForLog(note, 3)) << note << "\n" << log();
}

// A dialog the factory opens: its window's creation and activation, and the main window's
// activation when it goes.
TEST_F(WidgetFactory, ADialogOpenedAndClosedFiresItsNotifications) {
  // The title is logged beside the role because the main window and the dialog are both AXWindow,
  // and it tells which of them an event came from.
  STEP(startApplet(std::string(kFactory) + R"(
    local names = {"AXWindowCreated", "AXCreated", "AXFocusedWindowChanged"}
    local list = {}
    for _, name in ipairs(names) do
      list[#list + 1] = {name = name, target = "*"}
      _G["do" .. name] = function()
        tarvel.NSLog("note " .. name .. " " ..
                     tostring(tarvel.getHadleAXNotificationElementRefValue{"AXRole"}[1]) .. " " ..
                     tostring(tarvel.getHadleAXNotificationElementRefValue{"AXTitle"}[1]))
      end
    end
    function doInit()
      return {axnotificationlist = {{appname = "gtk3-widget-factory", notificationlist = list}},
              doAfterSec = {handler = "Run", sec = 0.5}}
    end
    function doAfterSecRun()
      tarvel.NSLog("about " .. tarvel.setUIElement{factory, path(7, "AXTitle", "^About Widget Factory$")})
      tarvel.NSLog("press " .. tarvel.UIElPerformAction{"AXPress"})
    end
  )"));
  // Without the press there is no dialog, and none of the checks below would mean anything.
  ASSERT_TRUE(waitForLog("press 0", 15)) << log();
  // One new window answers to two names: AXWindowCreated and the more general AXCreated must both
  // report it.
  EXPECT_TRUE(waitForLog("note AXWindowCreated AXWindow About GTK Widget Factory")) << log();
  EXPECT_TRUE(waitForLog("note AXCreated AXWindow About GTK Widget Factory")) << log();
  EXPECT_TRUE(waitForLog("note AXFocusedWindowChanged AXWindow About GTK Widget Factory")) << log();
  // Escape hides the dialog (the factory keeps it) and the main window is active again.
  output({"xdotool", "key", "Escape"});
  EXPECT_TRUE(waitForLog("note AXFocusedWindowChanged AXWindow ")) << log();
}

TEST_F(WidgetFactory, AWindowBehindAnotherIsRaised) {
  if (!haveProgram("zenity")) GTEST_SKIP() << "zenity is not installed";
  ChildProgram zenity({"zenity", "--info", "--title=In front", "--text=Front"}, logFile_,
                      {"NO_AT_BRIDGE"});
  // Asks the window manager's side for the active window's title, independently of the applet; the
  // output ends with a newline, hence the "\n" in the comparisons.
  auto activeTitle = [] { return output({"xdotool", "getactivewindow", "getwindowname"}); };
  // The other window must be in front before the applet acts, or the raise would have nothing to
  // change.
  ASSERT_TRUE(eventually([&] { return activeTitle() == "In front\n"; }, 10)) << activeTitle();
  // An empty pattern selects the factory's window itself, so AXRaise acts on the window and not on
  // a widget in it.
  STEP(startApplet(std::string(kFactory) + R"(
    function doInit()
      return {axnotificationlist = {{appname = "gtk3-widget-factory", notificationlist = {
                {name = "AXFocusedWindowChanged", target = "*"}}}},
              doAfterSec = {handler = "Run", sec = 0.5}}
    end
    function doAfterSecRun()
      tarvel.NSLog("windows " .. tarvel.setUIElement{factory, {"AXWindows", ""}})
      tarvel.NSLog("raise " .. tarvel.UIElPerformAction{"AXRaise"})
    end
    function doAXFocusedWindowChanged()
      tarvel.NSLog("activated " .. tostring(tarvel.getHadleAXNotificationElementRefValue{"AXRole"}[1]))
    end
  )"));
  EXPECT_TRUE(waitForLog("windows 1", 15)) << log();
  EXPECT_TRUE(waitForLog("raise 0")) << log();
  // The 0 above is the applet's own account of the action; this checks that the desktop really
  // switched windows.
  EXPECT_TRUE(eventually([&] { return activeTitle() == "gtk3-widget-factory\n"; }, 5))
      << activeTitle();
  // The raise must also come back to the applet as an event, with the window as its element.
  EXPECT_TRUE(waitForLog("activated AXWindow")) << log();
}

}  // namespace
}  // namespace tarvel::test
