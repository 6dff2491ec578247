/*
 * Lets an applet work on real zenity dialogs through the accessibility desktop: it finds widgets,
 * reads and sets values, presses buttons and listens for changes. The dialog and the applet are
 * separate processes, so a test follows the applet through its log and the dialog through its exit
 * status, and waits with a time limit instead of expecting a result at once. Keys come from
 * xdotool. Tests that act on the dialog by process id start it before the applet; those that only
 * listen name it by application and may start it later.
 */
#include <signal.h>
#include <stdlib.h>

#include <chrono>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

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
  // Leaves the process id in TARVEL_TEST_ZENITY, which kFiller reads when the script is loaded, so
  // a script with kFiller has to be started after this. GTEST_SKIP and ASSERT leave just this
  // method and not the test that called it, which is why the tests call it through STEP.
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
  // Null until startZenity() has got past its check for the program; the tests ask it for the
  // process id and the exit status.
  std::unique_ptr<ChildProgram> zenity_;
};

TEST_F(AccessibilityDesktop, AnEntryDialogIsFilledAndConfirmed) {
  STEP(startZenity({"--entry", "--title=Ask", "--text=Name"}));
  // setUIElement answers how many elements matched and makes the match the one that the following
  // calls work on, as they name no element themselves. The order in doAfterSecFill matters for
  // that reason: the text field is chosen and filled first, then OK is chosen and pressed.
  STEP(startApplet(std::string(kFiller) + R"(
    function doInit()
      return {axnotificationlist = {{appname = "zenity", notificationlist = {
                {name = "AXUIElementDestroyed", target = "*"}}}},
              doAfterSec = {handler = "Fill", sec = 1}}
    end
    function doAXUIElementDestroyed()
      tarvel.NSLog("destroyed")
    end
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
  // The dialog has to end by itself before stop() is called, so that the status 0 stands for the
  // pressed OK button. zenity prints the entered text on its standard output, which goes to the
  // log file searched below.
  EXPECT_TRUE(eventually([&] { return !zenity_->running(); }, 5));
  EXPECT_EQ(zenity_->stop(), 0);
  EXPECT_NE(fileText(logFile_).find("Ada\n"), std::string::npos) << fileText(logFile_);
  // The application leaving the accessibility desktop destroys its element.
  EXPECT_TRUE(waitForLog("destroyed", 3)) << log();
  // The subscription takes any target, yet the dialog's end is reported once and not for each of
  // its widgets.
  EXPECT_EQ(logCount("destroyed"), 1) << log();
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
  // Waits for the dialog to end through the click, because zenity's exit status tells the two
  // buttons apart: 0 for Yes and 1 for No.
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
  // Pressing Tab earlier could move the focus before the applet listens, and the test would then
  // wait for an event already past.
  ASSERT_TRUE(waitForLog("ready", 10)) << log();
  // The commands are chained in one xdotool call, and --sync holds back the Tab until the window
  // has the focus.
  output({"xdotool", "search", "--onlyvisible", "--class", "zenity", "windowfocus", "--sync", "key",
          "Tab"});
  // The title of the focused widget is left open; it is enough that the handler ran.
  EXPECT_TRUE(eventually([&] { return log().find("focus ") != std::string::npos; }, 5)) << log();
}

// Stopped, the dialog costs the first request its time limit and is refused at once
// after that; continued, the helper's probe hears it again within about a second.
TEST_F(AccessibilityDesktop, AStoppedApplicationIsRefusedUntilItAnswersAgain) {
  STEP(startZenity({"--question", "--title=Stuck", "--text=Stuck"}));
  // The file's existence is the signal from the test to the applet, which looks for it at each
  // idle call and ignores its content.
  std::string marker = (root_ / "stopped").string();
  ::setenv("TARVEL_TEST_MARKER", marker.c_str(), 1);
  // The applet moves through three phases. While running it asks for the Yes button once, on its
  // second idle call, to show that the dialog can be reached. When the marker appears it asks
  // twice in a row and logs how long each request took: the first is to run into the time limit,
  // the second to be refused at once. From then on it asks once per idle call, every 0.2 s, until
  // the button is found again; after that it asks no more.
  STEP(startApplet(std::string(kFiller) + R"(
    local function now()
      local date = io.popen("date +%s%3N")
      local ms = tonumber(date:read("l"))
      date:close()
      return ms
    end
    local function yes() return tarvel.setUIElement{zenity, path("AXTitle", "^Yes$")} end
    local ticks, phase = 0, "running"
    function doInit() return {idleSec = 0.2} end
    function doIdle()
      ticks = ticks + 1
      if phase == "running" and ticks == 2 then tarvel.NSLog("before " .. yes()) end
      local stopped = io.open(os.getenv("TARVEL_TEST_MARKER"))
      if stopped then stopped:close() end
      if phase == "running" and stopped then
        phase = "stopped"
        local start = now()
        tarvel.NSLog("found " .. yes() .. " after " .. (now() - start) .. " ms")
        start = now()
        tarvel.NSLog("again " .. yes() .. " after " .. (now() - start) .. " ms")
      elseif phase == "stopped" then
        local start = now()
        local found = yes()
        if found == 1 then
          phase = "back"
          tarvel.NSLog("back 1")
        else
          tarvel.NSLog("refused after " .. (now() - start) .. " ms")
        end
      end
    end
  )"));
  ASSERT_TRUE(waitForLog("before 1", 10)) << log();
  ::kill(zenity_->pid(), SIGSTOP);
  // Written after the stop signal, so the request that the marker sets off is certain to meet a
  // stopped dialog.
  std::ofstream(marker) << "stopped";
  // Reads the log afresh at each call, so it can be polled. rfind with position 0 matches at the
  // start of a line only, and the comparison adds 1 or 0 to the count.
  auto linesStartingWith = [&](const std::string& prefix) {
    std::istringstream lines(log());
    int count = 0;
    for (std::string line; std::getline(lines, line);) count += line.rfind(prefix, 0) == 0;
    return count;
  };
  EXPECT_TRUE(eventually([&] { return linesStartingWith("found 0 after") == 1; }, 10)) << log();
  EXPECT_TRUE(eventually([&] { return linesStartingWith("again 0 after") == 1; }, 3)) << log();
  // The timers keep running while the dialog is stopped.
  EXPECT_TRUE(eventually([&] { return linesStartingWith("refused after") >= 5; }, 5)) << log();
  // Taken before the continue signal, so the measured time includes the whole recovery and the
  // idle interval of the applet.
  auto continued = std::chrono::steady_clock::now();
  ::kill(zenity_->pid(), SIGCONT);
  EXPECT_TRUE(waitForLog("back 1", 5)) << log();
  double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - continued).count();
  EXPECT_LT(seconds, 2.0) << log();
  // Every refusal came at once (each is well under the 1.2 s a timeout takes).
  std::regex timed(R"((found|again|refused)(?: \d)? after (\d+) ms)");
  // The match iterator points into the text it searches, so the log has to be held in a variable
  // for the length of the loop.
  std::string text = log();
  int refusals = 0;
  // The digit after the word is optional in the pattern: "found 0 after 812 ms" gives found and
  // 812, and "refused after 3 ms" gives refused and 3. The lines "before 1" and "back 1" carry no
  // time and do not match.
  for (std::sregex_iterator it(text.begin(), text.end(), timed), end; it != end; ++it) {
    int ms = std::stoi((*it)[2]);
    if ((*it)[1] == "found") {
      EXPECT_GE(ms, 400) << "the first request should have waited for its time limit";
      EXPECT_LE(ms, 2000);
    } else {
      ++refusals;
      EXPECT_LT(ms, 300) << it->str();
    }
  }
  // One again line and the five refused lines waited for above make at least six.
  EXPECT_GE(refusals, 6);
}

// The applet registers for the dialog's value changes before the dialog exists; typed
// letters run the handler once per change, in order.
TEST_F(AccessibilityDesktop, NotificationsReachAnApplicationStartedLater) {
  // This script goes without kFiller, as there is no process id yet; the subscription names the
  // application, and the dialog is matched to it when it appears.
  STEP(startApplet(R"(
    function doInit()
      return {axnotificationlist = {{appname = "zenity", notificationlist = {
                {name = "AXValueChanged", target = "*"}}}},
              doAfterSec = {handler = "Ready", sec = 0.3}}
    end
    function doAfterSecReady() tarvel.NSLog("ready") end
    function doAXValueChanged(app)
      tarvel.NSLog("value [" .. tostring(tarvel.getHadleAXNotificationElementRefValue{"AXValue"}[1]) .. "]")
    end
  )"));
  ASSERT_TRUE(waitForLog("ready", 10)) << log();
  STEP(startZenity({"--entry", "--title=Later", "--text=Type"}));
  // Launched once it is on the accessibility desktop and among the running applications.
  std::this_thread::sleep_for(std::chrono::seconds(1));
  // The 250 ms between the letters give the handler time to read the field before the next one
  // arrives.
  output({"xdotool", "search", "--onlyvisible", "--class", "zenity", "windowfocus", "--sync",
          "type", "--delay", "250", "abc"});
  // Once the last value is logged, the earlier ones must be there too, so they can be checked
  // without waiting.
  ASSERT_TRUE(waitForLog("value [abc]", 5)) << log();
  std::string text = log();
  // The closing bracket is part of the search, so "value [a]" cannot match inside "value [ab]".
  std::size_t a = text.find("value [a]"), ab = text.find("value [ab]"),
              abc = text.find("value [abc]");
  ASSERT_NE(a, std::string::npos) << text;
  ASSERT_NE(ab, std::string::npos) << text;
  EXPECT_LT(a, ab);
  EXPECT_LT(ab, abc);
}

// A progress dialog's text changed through its standard input renames its label.
TEST_F(AccessibilityDesktop, ARenamedLabelRunsTheTitleHandler) {
  // startZenity() is not used here, since the dialog needs its input from a fifo, so the check for
  // the program is repeated.
  if (!haveProgram("zenity")) GTEST_SKIP() << "zenity is not installed";
  // In the shell command below, "feeder" is $0, the fifo $1 and the pid file $2. Opening a fifo
  // for reading waits for a writer, so zenity starts in the background and "exec 3>" then opens
  // the other end. Descriptor 3 stays open through the wait for the .go file and the final sleep;
  // if it closed, the dialog would reach the end of its input. In zenity's progress input a line
  // beginning with "# " sets the text, so "# Half" renames the label to Half.
  std::string fifo = (root_ / "progress").string(), pidFile = (root_ / "zenity.pid").string();
  // zenity reads the fifo; the shell writes the new text once the applet listens.
  ChildProgram feeder(
      {"sh", "-c",
       "mkfifo \"$1\" && { zenity --progress --title=Busy --text=Start < \"$1\" & echo $! > "
       "\"$2\"; } "
       "&& exec 3> \"$1\" && while [ ! -e \"$1.go\" ]; do sleep 0.05; done && echo '# Half' >&3 "
       "&& exec sleep 30",
       "feeder", fifo, pidFile},
      logFile_, {"NO_AT_BRIDGE"});
  // The child started above is the shell, so zenity has to be ended through the process id it
  // wrote down. Being a local object, this does so on each way out of the test, also after a
  // failed ASSERT, and before feeder is destroyed, because locals go in reverse order.
  struct EndZenity {
    std::string pidFile;
    ~EndZenity() {
      // The file is empty or absent if the shell did not get that far, and std::stoi would throw
      // on empty text.
      std::string pid = fileText(pidFile);
      if (!pid.empty()) ::kill(std::stoi(pid), SIGTERM);
    }
  } endZenity{pidFile};
  ASSERT_TRUE(eventually(
      [] {
        return !output({"xdotool", "search", "--onlyvisible", "--name", "^Busy$"}).empty();
      },
      10));
  STEP(startApplet(R"(
    function doInit()
      return {axnotificationlist = {{appname = "zenity", notificationlist = {
                {name = "AXTitleChanged", target = "*"}}}},
              doAfterSec = {handler = "Ready", sec = 0.5}}
    end
    function doAfterSecReady() tarvel.NSLog("ready") end
    function doAXTitleChanged()
      tarvel.NSLog("title " .. tostring(tarvel.getHadleAXNotificationElementRefValue{"AXTitle"}[1]))
    end
  )"));
  EXPECT_TRUE(waitForLog("ready", 10)) << log();
  // The label changes after the applet has logged ready, so the change falls within its
  // subscription. The shell tests for the file's existence and not for its content.
  std::ofstream(fifo + ".go") << "go";
  EXPECT_TRUE(waitForLog("title Half", 5)) << log();
}

// The same letter typed twice at the start of the field: two equal insertions, each a
// change of its own (only repeated state events, like GTK's doubled focus, are dropped).
TEST_F(AccessibilityDesktop, AnEqualChangeRepeatedRunsItsHandlerAgain) {
  // Typing x into the empty field inserts it at position 0, and after Home the second x goes in at
  // position 0 as well, so the two changes look alike although the value grows from x to xx.
  STEP(startZenity({"--entry", "--title=Twice", "--text=Type"}));
  STEP(startApplet(R"(
    function doInit()
      return {axnotificationlist = {{appname = "zenity", notificationlist = {
                {name = "AXValueChanged", target = "*"}}}},
              doAfterSec = {handler = "Ready", sec = 0.5}}
    end
    function doAfterSecReady() tarvel.NSLog("ready") end
    function doAXValueChanged(app)
      tarvel.NSLog("value [" .. tostring(tarvel.getHadleAXNotificationElementRefValue{"AXValue"}[1]) .. "]")
    end
  )"));
  ASSERT_TRUE(waitForLog("ready", 10)) << log();
  output({"xdotool", "search", "--onlyvisible", "--class", "zenity", "windowfocus", "--sync",
          "type", "x"});
  // Waiting for the first value keeps the two insertions apart, so the second cannot be taken
  // together with the first.
  ASSERT_TRUE(waitForLog("value [x]", 5)) << log();
  output({"xdotool", "search", "--onlyvisible", "--class", "zenity", "windowfocus", "--sync", "key",
          "Home", "type", "x"});
  EXPECT_TRUE(waitForLog("value [xx]", 5)) << log();
}

}  // namespace
}  // namespace tarvel::test
