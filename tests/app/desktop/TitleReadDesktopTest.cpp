// Titles of another application's element, read by an applet while the application
// changes them, and while it is stopped. The client is a small GTK3 program (python3-gi)
// that shows one label.
#include <signal.h>
#include <stdlib.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "app/desktop/DesktopAppletFixture.h"

namespace tarvel::test {
namespace {

// Shows the label "v0"; with an argument, renames it to v1 ... v30 one after the other:
// each new text is set first, then written to the file `shown`, and the next one waits
// until the file `ack` names it.
const char* kClient = R"(
import os, sys
import gi
gi.require_version("Gtk", "3.0")
from gi.repository import Gtk, GLib
folder = sys.argv[1]
window = Gtk.Window(title="Titles")
label = Gtk.Label(label="v0")
window.add(label)
window.connect("destroy", Gtk.main_quit)
window.show_all()
state = {"n": 0}
def publish(path, text):
    with open(path + ".new", "w") as f:
        f.write(text)
    os.rename(path + ".new", path)
def step():
    if not os.path.exists(os.path.join(folder, "go")):
        return True
    shown = "v%d" % state["n"]
    try:
        with open(os.path.join(folder, "ack")) as f:
            if f.read() != shown:
                return True
    except FileNotFoundError:
        if state["n"] > 0:
            return True
    if state["n"] == 30:
        return False
    state["n"] += 1
    label.set_text("v%d" % state["n"])
    publish(os.path.join(folder, "shown"), "v%d" % state["n"])
    return True
GLib.timeout_add(5, step)
Gtk.main()
)";

class TitleReadDesktop : public DesktopApplet {
 protected:
  void startClient() {
    if (!haveProgram("python3")) GTEST_SKIP() << "python3 is not installed";
    std::string script = (root_ / "client.py").string();
    std::ofstream(script) << kClient;
    // The harness turns GTK's accessibility bridge off; the client needs it.
    client_ = std::make_unique<ChildProgram>(
        std::vector<std::string>{"/usr/bin/python3", script, root_.string()}, logFile_,
        std::vector<std::string>{"NO_AT_BRIDGE"});
    ::setenv("TARVEL_TEST_CLIENT", std::to_string(client_->pid()).c_str(), 1);
    ::setenv("TARVEL_TEST_FOLDER", root_.c_str(), 1);
    ASSERT_TRUE(eventually(
        [] {
          return !output({"xdotool", "search", "--onlyvisible", "--name", "^Titles$"}).empty();
        },
        10));
  }
  std::unique_ptr<ChildProgram> client_;
};

// The applet side: finds the label once, then reads its title whenever `shown` names a
// new text, logs both and acknowledges.
const char* kReader = R"(
  local client = tonumber(os.getenv("TARVEL_TEST_CLIENT"))
  local folder = os.getenv("TARVEL_TEST_FOLDER")
  local function text(name)
    local f = io.open(folder .. "/" .. name)
    if not f then return nil end
    local t = f:read("a")
    f:close()
    return t
  end
  local last = "v0"
  function doInit() return {idleSec = 0.02, doAfterSec = {handler = "Find", sec = 0.3}} end
  function doAfterSecFind()
    tarvel.NSLog("found " .. tarvel.setUIElement{client, {"AXWindows", "", "AXTitle", "^v0$"}})
    tarvel.NSLog("first " .. tostring(tarvel.getUIElementValue{"AXTitle"}[1]))
    local go = io.open(folder .. "/go", "w")
    go:close()
  end
  function doIdle()
    local shown = text("shown")
    if shown == nil or shown == last then return end
    last = shown
    tarvel.NSLog("read " .. shown .. " " .. tostring(tarvel.getUIElementValue{"AXTitle"}[1]))
    local ack = io.open(folder .. "/ack.new", "w")
    ack:write(shown)
    ack:close()
    os.rename(folder .. "/ack.new", folder .. "/ack")
  end
)";

// Every read made right after the client renamed its label (and said so through a file,
// not through an accessibility event) gives the new text: 30 renames in a row.
TEST_F(TitleReadDesktop, ATitleReadRightAfterAChangeIsTheNewOne) {
  STEP(startClient());
  STEP(startApplet(kReader));
  ASSERT_TRUE(waitForLog("found 1", 10)) << log();
  EXPECT_TRUE(waitForLog("first v0")) << log();
  ASSERT_TRUE(waitForLog("read v30 v30", 30)) << log();
  std::string text = log();
  std::regex read(R"(read (v\d+) (\S+))");
  int reads = 0;
  for (std::sregex_iterator it(text.begin(), text.end(), read), end; it != end; ++it, ++reads)
    EXPECT_EQ((*it)[1], (*it)[2]) << "a title read after the change was not the new one";
  EXPECT_EQ(reads, 30) << text;
}

// Stopped, the client costs the first title read its time limit and is refused at once
// after that, with missing value ("msng"); continued, it is read again within about a second.
TEST_F(TitleReadDesktop, AStoppedApplicationsTitleIsRefusedUntilItAnswersAgain) {
  STEP(startClient());
  std::string marker = (root_ / "stopped").string();
  STEP(startApplet(R"(
    local client = tonumber(os.getenv("TARVEL_TEST_CLIENT"))
    local marker = os.getenv("TARVEL_TEST_FOLDER") .. "/stopped"
    local function now()
      local date = io.popen("date +%s%3N")
      local ms = tonumber(date:read("l"))
      date:close()
      return ms
    end
    local function title() return tostring(tarvel.getUIElementValue{"AXTitle"}[1]) end
    local phase = "finding"
    function doInit() return {idleSec = 0.2} end
    function doIdle()
      local stopped = io.open(marker)
      if stopped then stopped:close() end
      if phase == "finding" then
        tarvel.setUIElement{client, {"AXWindows", "", "AXTitle", "^v0$"}}
        tarvel.NSLog("before " .. title())
        phase = "running"
      elseif phase == "running" and stopped then
        phase = "stopped"
        local start = now()
        tarvel.NSLog("first " .. title() .. " after " .. (now() - start) .. " ms")
        start = now()
        tarvel.NSLog("next " .. title() .. " after " .. (now() - start) .. " ms")
      elseif phase == "stopped" then
        local start = now()
        local read = title()
        if read == "v0" then
          phase = "back"
          tarvel.NSLog("back " .. read)
        else
          tarvel.NSLog("refused " .. read .. " after " .. (now() - start) .. " ms")
        end
      end
    end
  )"));
  ASSERT_TRUE(waitForLog("before v0", 10)) << log();
  ::kill(client_->pid(), SIGSTOP);
  std::ofstream(marker) << "stopped";
  EXPECT_TRUE(eventually([&] { return log().find("next ") != std::string::npos; }, 10)) << log();
  auto refusals = [&] {
    std::istringstream lines(log());
    int count = 0;
    for (std::string line; std::getline(lines, line);) count += line.rfind("refused ", 0) == 0;
    return count;
  };
  EXPECT_TRUE(eventually([&] { return refusals() >= 3; }, 5)) << log();
  ::kill(client_->pid(), SIGCONT);
  EXPECT_TRUE(waitForLog("back v0", 5)) << log();
  std::string text = log();
  std::regex timed(R"((first|next|refused) (\S+) after (\d+) ms)");
  int timedRefusals = 0;
  for (std::sregex_iterator it(text.begin(), text.end(), timed), end; it != end; ++it) {
    int ms = std::stoi((*it)[3]);
    EXPECT_EQ((*it)[2], "msng") << it->str();
    if ((*it)[1] == "first") {
      EXPECT_GE(ms, 400) << "the first read should have waited for its time limit";
      EXPECT_LE(ms, 1300);
    } else {
      ++timedRefusals;
      EXPECT_LT(ms, 300) << it->str();
    }
  }
  EXPECT_GE(timedRefusals, 4);
}

}  // namespace
}  // namespace tarvel::test
