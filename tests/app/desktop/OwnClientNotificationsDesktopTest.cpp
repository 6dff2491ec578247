// Notifications of a small GTK3 program (python3-gi) that the test steers: a main window
// with two buttons one above the other and a second window with a label. The first button
// grows (it is resized, the second one moves), the second window is activated, then
// destroyed. The applet listens to every application ("*"): the client is named by its
// interpreter's file name, which differs between Python versions.
#include <stdlib.h>

#include <fstream>

#include "app/desktop/DesktopAppletFixture.h"

namespace tarvel::test {
namespace {

// Runs the commands the file `command` names, once each: grow, grow-more, destroy.
const char* kClient = R"(
import os, sys
import gi
gi.require_version("Gtk", "3.0")
from gi.repository import Gtk, GLib
folder = sys.argv[1]
main = Gtk.Window(title="Main")
box = Gtk.Box(orientation=Gtk.Orientation.VERTICAL)
first = Gtk.Button(label="first")
second = Gtk.Button(label="second")
box.pack_start(first, False, False, 0)
box.pack_start(second, False, False, 0)
main.add(box)
main.show_all()
other = Gtk.Window(title="Other")
other.add(Gtk.Label(label="note"))
other.show_all()
done = set()
def poll():
    try:
        with open(os.path.join(folder, "command")) as f:
            command = f.read().strip()
    except FileNotFoundError:
        return True
    if command in done:
        return True
    done.add(command)
    if command == "grow":
        first.set_size_request(200, 80)
    elif command == "grow-more":
        first.set_size_request(200, 120)
    elif command == "destroy":
        other.destroy()
    return True
GLib.timeout_add(20, poll)
Gtk.main()
)";

class OwnClientNotifications : public DesktopApplet {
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
    ASSERT_TRUE(eventually(
        [] {
          return !output({"xdotool", "search", "--onlyvisible", "--name", "^Other$"}).empty() &&
                 !output({"xdotool", "search", "--onlyvisible", "--name", "^Main$"}).empty();
        },
        10));
  }
  void command(const std::string& name) {
    std::string path = (root_ / "command").string();
    std::ofstream(path + ".new") << name;
    std::filesystem::rename(path + ".new", path);
  }
  std::unique_ptr<ChildProgram> client_;
};

TEST_F(OwnClientNotifications, MovesResizesTheMainWindowAndDestroyedElementsArrive) {
  STEP(startClient());
  STEP(startApplet(R"(
    local function value(name)
      return tostring(tarvel.getHadleAXNotificationElementRefValue{name}[1])
    end
    function doInit()
      return {axnotificationlist = {{appname = "*", notificationlist = {
                {name = "AXMoved", target = "*"},
                {name = "AXResized", target = "*"},
                {name = "AXMainWindowChanged", target = "*"},
                {name = "AXUIElementDestroyed", targetlist = {"AXWindows", ""}},
                {name = "AXUIElementDestroyed", targetlist = {"AXWindows", "", "AXTitle", "^note$"}}}}},
              doAfterSec = {handler = "Ready", sec = 0.5}}
    end
    function doAfterSecReady()
      -- The label's role, asked while it lives, names it in its end's handler too.
      tarvel.setUIElement{tonumber(os.getenv("TARVEL_TEST_CLIENT")),
                          {"AXWindows", "", "AXTitle", "^note$"}}
      tarvel.NSLog("ready " .. tostring(tarvel.getUIElementValue{"AXRole"}[1]))
    end
    function doAXMoved() tarvel.NSLog("moved " .. value("AXTitle")) end
    function doAXResized() tarvel.NSLog("resized " .. value("AXTitle")) end
    function doAXMainWindowChanged() tarvel.NSLog("main " .. value("AXTitle")) end
    function doAXUIElementDestroyed() tarvel.NSLog("destroyed " .. value("AXRole")) end
  )"));
  ASSERT_TRUE(waitForLog("ready AXStaticText", 10)) << log();

  output({"xdotool", "search", "--onlyvisible", "--name", "^Main$", "windowactivate"});
  EXPECT_TRUE(waitForLog("main Main")) << log();
  output({"xdotool", "search", "--onlyvisible", "--name", "^Other$", "windowactivate"});
  EXPECT_TRUE(waitForLog("main Other")) << log();

  // The first change an element is seen to make counts as both a move and a resize (no
  // extents were known before it); the second one is told apart.
  command("grow");
  ASSERT_TRUE(waitForLog("resized first")) << log();
  ASSERT_TRUE(waitForLog("moved second")) << log();
  int firstMoves = logCount("moved first"), secondResizes = logCount("resized second");
  command("grow-more");
  EXPECT_TRUE(eventually([&] { return logCount("resized first") == 2; })) << log();
  EXPECT_TRUE(eventually([&] { return logCount("moved second") == 2; })) << log();
  EXPECT_EQ(logCount("moved first"), firstMoves) << log();
  EXPECT_EQ(logCount("resized second"), secondResizes) << log();

  // window:destroy of the window, state-changed:defunct of its label; each told of its
  // end once, though GTK sends three events for the window and two for the label.
  command("destroy");
  EXPECT_TRUE(waitForLog("destroyed AXWindow")) << log();
  EXPECT_TRUE(waitForLog("destroyed AXStaticText")) << log();
  // The main window is active again after the events of the end.
  EXPECT_TRUE(eventually([&] { return logCount("main Main") == 2; })) << log();
  EXPECT_EQ(logCount("destroyed AXWindow"), 1) << log();
  EXPECT_EQ(logCount("destroyed AXStaticText"), 1) << log();
}

}  // namespace
}  // namespace tarvel::test
