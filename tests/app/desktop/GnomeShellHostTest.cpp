#include <chrono>
#include <thread>

#include "app/desktop/DesktopAppletFixture.h"

namespace tarvel::test {
namespace {

// GNOME Shell cannot run here; tests/app/desktop/hosts/gnome-shell stands in for it and
// makes, for each press and release, the calls its AppIndicator extension makes (the
// script says where that comes from).
class GnomeShellHost : public DesktopApplet {
 protected:
  void startHost() {
    if (!haveProgram("/usr/bin/python3")) GTEST_SKIP() << "python3 missing";
    host_ = std::make_unique<ChildProgram>(
        std::vector<std::string>{std::string(TARVEL_SOURCE_DIR) +
                                 "/tests/app/desktop/hosts/gnome-shell"},
        logFile_);
    ASSERT_TRUE(eventually([] { return sessionNameOwned("org.kde.StatusNotifierWatcher"); }))
        << "the stand-in host never took the watcher's name";
  }
  void startRegistered(const char* script) {
    STEP(startHost());
    startApplet(script);
    ASSERT_TRUE(eventually([this] { return watcherListsItem(); })) << "the item never registered";
  }
  std::string host(const std::string& method, const std::vector<std::string>& args = {}) {
    std::vector<std::string> argv = {"gdbus",
                                     "call",
                                     "--session",
                                     "-d",
                                     "org.kde.StatusNotifierWatcher",
                                     "-o",
                                     "/FakeHost",
                                     "-m",
                                     "org.tarvel.test.FakeHost." + method,
                                     "--"};
    argv.insert(argv.end(), args.begin(), args.end());
    return output(argv);
  }
  // A left click at host time `ms` (press, release 80 ms later).
  void click(int ms) {
    host("Press", {std::to_string(ms), "20", "10"});
    host("Release", {std::to_string(ms + 80), "20", "10"});
  }
  std::string report() { return host("Report"); }
  static bool menuWindowShown() {
    int status = 0;
    output({"xdotool", "search", "--onlyvisible", "--class", "tarvel"}, &status);
    return status == 0;
  }
  void TearDown() override {
    host_.reset();
    DesktopApplet::TearDown();
  }
  std::unique_ptr<ChildProgram> host_;
};

const char* kClickApplet = R"(
  function doinit() return {menubaritemtitle = "Clicks"} end
  function doclickmenubaritem() tarvel.NSLog("click") end
  function dodoubleclickmenubaritem() tarvel.NSLog("double") end
  function dorightclickmenubaritem() tarvel.NSLog("right") end
)";

const char* kMenuApplet = R"(
  function doinit() return {menubaritemtitle = "Menu", menuitemlist = {"Open", "Close"}} end
  function doclickmenubaritem() tarvel.NSLog("click") end
  function dodoubleclickmenubaritem() tarvel.NSLog("double") end
  function doselectmenuitem(title) tarvel.NSLog("chose " .. title) end
)";

// Registered by its bus name, the item would race the extension's own watch of that name
// and, answering quickly, be dropped; by its object path it is listed as "sender@path".
TEST_F(GnomeShellHost, TheItemRegistersByItsObjectPath) {
  STEP(startRegistered(kClickApplet));
  std::string items =
      output({"gdbus", "call", "--session", "-d", "org.kde.StatusNotifierWatcher", "-o",
              "/StatusNotifierWatcher", "-m", "org.freedesktop.DBus.Properties.Get",
              "org.kde.StatusNotifierWatcher", "RegisteredStatusNotifierItems"});
  EXPECT_NE(items.find("@/StatusNotifierItem'"), std::string::npos) << items;
  EXPECT_EQ(report().find("dropped"), std::string::npos) << report();
}

TEST_F(GnomeShellHost, WithoutAMenuTheFirstClickClicksAndADoubleClickDoubleClicks) {
  STEP(startRegistered(kClickApplet));
  // GNOME shows no item without a menu object: it is offered there even without a menu.
  EXPECT_NE(itemProperties().find("'Menu': <objectpath '/MenuBar'>"), std::string::npos);
  click(1000);
  ASSERT_TRUE(waitForLog("click")) << report();
  // From now on the host calls Activate only for double clicks: a single click sends
  // nothing at all.
  click(3000);
  click(5000);
  host("Press", {"5160", "20", "10"});
  host("Release", {"5240", "20", "10"});
  ASSERT_TRUE(waitForLog("double")) << report();
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(log(), "click\ndouble\n");
  EXPECT_NE(report().find("'activate activate'"), std::string::npos) << report();
  // A right click shows the host's menu; ContextMenu never comes.
  host("RightPress", {"7000"});
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(logCount("right"), 0);
}

TEST_F(GnomeShellHost, WithAMenuTheHostShowsItAndTarvelOpensNoSecondOne) {
  STEP(startRegistered(kMenuApplet));
  // The first click: the host shows its menu at the press; the menu takes the release,
  // so no Activate comes.
  click(1000);
  ASSERT_TRUE(eventually([this] { return report().find("menu") != std::string::npos; }))
      << report();
  // A double click: the first press shows the menu again, the second calls Activate,
  // the first Activate this item ever gets: a double click all the same.
  click(5000);
  host("Press", {"5160", "20", "10"});
  host("Release", {"5240", "20", "10"});
  ASSERT_TRUE(waitForLog("double")) << report();
  EXPECT_NE(report().find("'menu menu activate'"), std::string::npos) << report();
  // From now on single clicks wait out the double-click time before the menu; a double
  // click drops that menu and calls Activate.
  click(9000);
  host("Press", {"9160", "20", "10"});
  host("Release", {"9240", "20", "10"});
  ASSERT_TRUE(eventually([this] { return logCount("double") == 2; })) << report();
  EXPECT_NE(report().find("'menu menu activate activate'"), std::string::npos) << report();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(menuWindowShown()) << "Tarvel opened a menu of its own over the host's";
  EXPECT_EQ(logCount("click"), 0);
  // An entry chosen in the host's menu.
  host("Choose", {"Close"});
  EXPECT_TRUE(waitForLog("chose Close")) << log();
}

}  // namespace
}  // namespace tarvel::test
