#include <signal.h>
#include <stdlib.h>

#include <fstream>

#include "app/desktop/DesktopAppletFixture.h"

namespace tarvel::test {
namespace {

// zenity's dialogs hold their widgets three fillers deep below the dialog.
const char* kFiller = R"(local deep = {"AXRole", ".", "AXRole", ".", "AXRole", "."}
  local function path(last, pattern)
    local p = {"AXWindows", ""}
    for _, item in ipairs(deep) do p[#p + 1] = item end
    p[#p + 1] = last
    p[#p + 1] = pattern
    return p
  end
  local zenity = tonumber(os.getenv("TARVEL_TEST_ZENITY")))";

class AccessibilityDesktop : public DesktopApplet {
 protected:
  void startZenity(const std::vector<std::string>& arguments) {
    if (!haveProgram("zenity")) GTEST_SKIP() << "zenity is not installed";
    std::vector<std::string> argv{"zenity"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    // The harness turns GTK's accessibility bridge off; the dialog needs it.
    zenity_ =
        std::make_unique<ChildProgram>(argv, logFile_, std::vector<std::string>{"NO_AT_BRIDGE"});
    ::setenv("TARVEL_TEST_ZENITY", std::to_string(zenity_->pid()).c_str(), 1);
    // The dialog is on the accessibility desktop once its window is mapped.
    ASSERT_TRUE(eventually(
        [] {
          return !output({"xdotool", "search", "--onlyvisible", "--class", "zenity"}).empty();
        },
        10));
  }
  std::unique_ptr<ChildProgram> zenity_;
};

TEST_F(AccessibilityDesktop, AnEntryDialogIsFilledAndConfirmed) {
  STEP(startZenity({"--entry", "--title=Ask", "--text=Name"}));
  STEP(startApplet(std::string(kFiller) + R"(
    function doInit() return {doAfterSec = {handler = "Fill", sec = 1}} end
    function doAfterSecFill()
      tarvel.NSLog("fields " .. tarvel.setUIElement{zenity, path("AXRole", "^AXTextField$")})
      tarvel.setUIElementValue{"AXValue", "Ada"}
      tarvel.NSLog("value " .. tostring(tarvel.getUIElementValue{"AXValue"}[1]))
      tarvel.NSLog("buttons " .. tarvel.setUIElement{zenity, path("AXTitle", "^OK$")})
      tarvel.NSLog("role " .. tostring(tarvel.getUIElementValue{"AXRole"}[1]))
      tarvel.NSLog("press " .. tarvel.UIElPerformAction{"AXPress"})
    end
  )"));
  EXPECT_TRUE(waitForLog("fields 1", 10)) << log();
  EXPECT_TRUE(waitForLog("value Ada")) << log();
  EXPECT_TRUE(waitForLog("buttons 1")) << log();
  EXPECT_TRUE(waitForLog("role AXButton")) << log();
  EXPECT_TRUE(waitForLog("press 0")) << log();
  EXPECT_TRUE(eventually([&] { return !zenity_->running(); }, 5));
  EXPECT_EQ(zenity_->stop(), 0);
  EXPECT_NE(fileText(logFile_).find("Ada\n"), std::string::npos) << fileText(logFile_);
}

TEST_F(AccessibilityDesktop, AQuestionIsAnsweredByAClickAtTheButtonsCentre) {
  STEP(startZenity({"--question", "--title=Sure", "--text=Really?"}));
  STEP(startApplet(std::string(kFiller) + R"(
    function doInit() return {doAfterSec = {handler = "Answer", sec = 1}} end
    function doAfterSecAnswer()
      tarvel.NSLog("buttons " .. tarvel.setUIElement{zenity, path("AXTitle", "^Yes$")})
      tarvel.NSLog("click " .. tarvel.UIElPerformAction{"click"})
    end
  )"));
  EXPECT_TRUE(waitForLog("buttons 1", 10)) << log();
  EXPECT_TRUE(waitForLog("click 0")) << log();
  EXPECT_TRUE(eventually([&] { return !zenity_->running(); }, 5));
  EXPECT_EQ(zenity_->stop(), 0);  // "Yes"
}

TEST_F(AccessibilityDesktop, FocusChangesRunTheirHandler) {
  STEP(startZenity({"--question", "--title=Sure", "--text=Really?"}));
  STEP(startApplet(std::string(kFiller) + R"(
    function doInit()
      return {axnotificationlist = {{appname = "zenity", notificationlist = {
                {name = "AXFocusedUIElementChanged", target = "*"}}}},
              doAfterSec = {handler = "Ready", sec = 0.5}}
    end
    function doAfterSecReady() tarvel.NSLog("ready") end
    function doAXFocusedUIElementChanged(app)
      tarvel.NSLog("focus " .. tostring(tarvel.getHadleAXNotificationElementRefValue{"AXTitle"}[1]))
    end
  )"));
  ASSERT_TRUE(waitForLog("ready", 10)) << log();
  output({"xdotool", "search", "--onlyvisible", "--class", "zenity", "windowfocus", "--sync", "key",
          "Tab"});
  EXPECT_TRUE(eventually([&] { return log().find("focus ") != std::string::npos; }, 5)) << log();
}

TEST_F(AccessibilityDesktop, AStoppedApplicationCannotStallTheHost) {
  STEP(startZenity({"--question", "--title=Stuck", "--text=Stuck"}));
  std::string marker = (root_ / "stopped").string();
  ::setenv("TARVEL_TEST_MARKER", marker.c_str(), 1);
  STEP(startApplet(std::string(kFiller) + R"(
    local ticks, asked = 0, false
    function doInit() return {idleSec = 0.2} end
    function doIdle()
      ticks = ticks + 1
      if ticks == 2 then tarvel.NSLog("before " .. tarvel.setUIElement{zenity, path("AXTitle", "^Yes$")}) end
      local stopped = io.open(os.getenv("TARVEL_TEST_MARKER"))
      if stopped and not asked then
        stopped:close()
        asked = true
        tarvel.NSLog("found " .. tarvel.setUIElement{zenity, path("AXTitle", "^Yes$")})
        tarvel.NSLog("again " .. tarvel.setUIElement{zenity, path("AXTitle", "^Yes$")})
        ticks = 100
      end
      if ticks == 105 then tarvel.NSLog("still ticking") end
    end
  )"));
  ASSERT_TRUE(waitForLog("before 1", 10)) << log();
  ::kill(zenity_->pid(), SIGSTOP);
  std::ofstream(marker) << "stopped";
  EXPECT_TRUE(waitForLog("found 0", 10)) << log();
  EXPECT_TRUE(waitForLog("again 0", 3)) << log();
  EXPECT_TRUE(waitForLog("still ticking", 10)) << log();
  ::kill(zenity_->pid(), SIGCONT);
}

}  // namespace
}  // namespace tarvel::test
