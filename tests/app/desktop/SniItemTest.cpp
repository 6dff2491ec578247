#include <fstream>
#include <regex>
#include <sstream>

#include "app/desktop/DesktopAppletFixture.h"

namespace tarvel::test {
namespace {

// Runs a fixture step and leaves the test when it skipped or failed.
const char* kMenuApplet = R"(
  function doinit()
    return {menubaritemtitle = "Tray", menubaritemtooltip = "tip", autoaddquitmenuitem = 1,
            menuitemlist = {"Open", "---tag 3", "More", "---submenu", "Deep", "---state on",
                            "---end submenu", "Half", "---state mixed", "---separatorItem", "Gone", "---disable"}}
  end
  function doselectmenuitem(title, tag) tarvel.NSLog("chose " .. title .. " " .. tag) end
  function domenudidclose() tarvel.NSLog("closed") end
  function doquit() tarvel.NSLog("quitting") end
)";

const char* kClickApplet = R"(
  function doinit() return {menubaritemtitle = "Clicks"} end
  function doclickmenubaritem() tarvel.NSLog("click") end
  function dodoubleclickmenubaritem() tarvel.NSLog("double") end
  function dorightclickmenubaritem()
    tarvel.NSLog("right")
    return {popupmenuitemlist = {"First", "Second"}}
  end
  function doselectmenuitem(title, tag) tarvel.NSLog("chose " .. title) end
  function domenudidclose() tarvel.NSLog("closed") end
)";

class SniItem : public DesktopApplet {
 protected:
  void startRegistered(const char* script) {
    STEP(startWatcher());
    startApplet(script);
    ASSERT_TRUE(eventually([this] { return watcherListsItem(); })) << "the item never registered";
  }
};

TEST_F(SniItem, RegistersWithTheWatcherAndShowsTitleToolTipAndIcon) {
  STEP(startRegistered(kMenuApplet));
  std::string properties = callItem("/StatusNotifierItem", "org.freedesktop.DBus.Properties.GetAll",
                                    {"org.kde.StatusNotifierItem"});
  EXPECT_NE(properties.find("'XAyatanaLabel': <'Tray'>"), std::string::npos)
      << properties.substr(0, 400);
  EXPECT_NE(properties.find("'Id': <'Probe'>"), std::string::npos);
  EXPECT_NE(properties.find("'ItemIsMenu': <true>"), std::string::npos);
  EXPECT_NE(properties.find("'Menu': <objectpath '/MenuBar'>"), std::string::npos);
  EXPECT_NE(properties.find("'tip'"), std::string::npos);
  // The title drawn into square pixmaps at the heights panels use, none larger, with
  // some opaque pixels.
  EXPECT_NE(properties.find("'IconPixmap': <[(16, 16, [byte 0x"), std::string::npos);
  for (const char* size : {"(22, 22, [0x", "(24, 24, [0x", "(32, 32, [0x"})
    EXPECT_NE(properties.find(size), std::string::npos) << size;
  EXPECT_EQ(properties.find("(44, 44,"), std::string::npos);
  EXPECT_NE(properties.find("0xff"), std::string::npos);
}

// Hosts that find a menu object show it on a right click instead of calling ContextMenu:
// the item offers one only while the applet has a menu, and says when that changes.
TEST_F(SniItem, OffersTheMenuPropertyOnlyWhileThereIsAMenu) {
  STEP(startRegistered(R"(
    function doinit() return {menubaritemtitle = "Bare"} end
    rights = 0
    function dorightclickmenubaritem()
      rights = rights + 1
      tarvel.NSLog("right " .. rights)
      return {menuitemlist = rights == 1 and {"Now", "Then"} or {}}
    end
  )"));
  std::string properties = itemProperties();
  EXPECT_EQ(properties.find("'Menu'"), std::string::npos) << properties.substr(0, 300);
  EXPECT_NE(properties.find("'ItemIsMenu': <false>"), std::string::npos);
  EXPECT_EQ(callItem("/StatusNotifierItem", "org.freedesktop.DBus.Properties.Get",
                     {"org.kde.StatusNotifierItem", "Menu"}),
            "");
  STEP(startMonitor());
  callItem("/StatusNotifierItem", "org.kde.StatusNotifierItem.ContextMenu", {"10", "10"});
  ASSERT_TRUE(waitForLog("right 1"));
  ASSERT_TRUE(eventually([this] {
    return monitorText().find("object path \"/MenuBar\"") != std::string::npos;
  })) << monitorText();
  EXPECT_NE(monitorText().find("string \"ItemIsMenu\""), std::string::npos);
  EXPECT_NE(itemProperties().find("'Menu': <objectpath '/MenuBar'>"), std::string::npos);
  EXPECT_GT(menuEntryId("Then"), 0);
  // An empty list detaches the menu: the property goes again (named as invalidated).
  callItem("/StatusNotifierItem", "org.kde.StatusNotifierItem.ContextMenu", {"10", "10"});
  ASSERT_TRUE(waitForLog("right 2"));
  ASSERT_TRUE(eventually([this] { return itemProperties().find("'Menu'") == std::string::npos; }));
  EXPECT_TRUE(eventually([this] {
    std::string text = monitorText();
    std::size_t menu = text.rfind("string \"Menu\"");
    return menu != std::string::npos && text.rfind("array [", menu) != std::string::npos;
  }));
}

// A tray item draws with cairo: no OpenGL driver may be loaded for it (with Mesa's software
// renderer that is LLVM, tens of megabytes), and the setting that keeps GDK from loading one
// must not reach the programs the applet starts.
TEST_F(SniItem, LoadsNoOpenGlDriverAndKeepsItsSettingFromPrograms) {
  STEP(startRegistered(R"(
    function doinit()
      tarvel.doCommand{commandpath = "/usr/bin/env", handler = "Env"}
      return {menubaritemtitle = "GL"}
    end
    function dorightclickmenubaritem() return {popupmenuitemlist = {"Drawn"}} end
    function docommandresultenv(out)
      tarvel.NSLog(out:find("GDK_GL=", 1, true) and "env has GDK_GL" or "env clean")
    end
  )"));
  ASSERT_TRUE(waitForLog("env clean")) << log();
  // A pop-up menu drawn on screen: GDK has chosen its visuals by then.
  callItem("/StatusNotifierItem", "org.kde.StatusNotifierItem.ContextMenu", {"300", "200"});
  ASSERT_TRUE(eventually([] {
    int status = 0;
    output({"xdotool", "search", "--onlyvisible", "--class", "tarvel"}, &status);
    return status == 0;
  })) << "no menu window showed";
  std::ifstream maps("/proc/" + std::to_string(applet_->pid()) + "/maps");
  std::stringstream mapped;
  mapped << maps.rdbuf();
  ASSERT_FALSE(mapped.str().empty());
  for (const char* library : {"libLLVM", "/dri/", "libGLX_mesa", "libEGL_mesa"})
    EXPECT_EQ(mapped.str().find(library), std::string::npos) << library << " is loaded";
}

TEST_F(SniItem, ExportsTheMenuTreeWithStatesAndSubmenus) {
  STEP(startRegistered(kMenuApplet));
  std::string layout =
      callItem("/MenuBar", "com.canonical.dbusmenu.GetLayout", {"0", "-1", "@as []"});
  for (const char* label : {"'Open'", "'More'", "'Deep'", "'Half'", "'Gone'", "'Quit'"})
    EXPECT_NE(layout.find(label), std::string::npos) << label << " in " << layout;
  EXPECT_NE(layout.find("'children-display': <'submenu'>"), std::string::npos);
  EXPECT_TRUE(std::regex_search(
      layout, std::regex("'Deep'>[^}]*'toggle-state': <1>|'toggle-state': <1>[^}]*'Deep'")))
      << layout;
  EXPECT_TRUE(std::regex_search(
      layout, std::regex("'Half'>[^}]*'toggle-state': <-1>|'toggle-state': <-1>[^}]*'Half'")))
      << layout;
  EXPECT_TRUE(std::regex_search(
      layout, std::regex("'enabled': <false>[^}]*'Gone'|'Gone'>[^}]*'enabled': <false>")))
      << layout;
  EXPECT_NE(layout.find("'type': <'separator'>"), std::string::npos);
}

TEST_F(SniItem, AChosenEntryReachesTheScriptAfterTheMenuCloses) {
  STEP(startRegistered(kMenuApplet));
  int open = menuEntryId("Open");
  ASSERT_GT(open, 0);
  callItem("/MenuBar", "com.canonical.dbusmenu.Event",
           {std::to_string(open), "clicked", "<0>", "0"});
  ASSERT_TRUE(waitForLog("chose Open 3"));
  std::string messages = log();
  EXPECT_LT(messages.find("closed"), messages.find("chose Open 3")) << messages;
  EXPECT_EQ(logCount("closed"), 1);
  // A host that opens and closes the menu without a choice.
  callItem("/MenuBar", "com.canonical.dbusmenu.Event", {"0", "opened", "<0>", "0"});
  callItem("/MenuBar", "com.canonical.dbusmenu.Event", {"0", "closed", "<0>", "0"});
  EXPECT_TRUE(eventually([this] { return logCount("closed") == 2; }));
}

TEST_F(SniItem, TheQuitEntryRunsTheQuitSequenceAndEndsTheProgram) {
  STEP(startRegistered(kMenuApplet));
  int quit = menuEntryId("Quit");
  ASSERT_GT(quit, 0);
  callItem("/MenuBar", "com.canonical.dbusmenu.Event",
           {std::to_string(quit), "clicked", "<0>", "0"});
  ASSERT_TRUE(waitForLog("quitting"));
  EXPECT_TRUE(eventually([this] { return !applet_->running(); }));
}

TEST_F(SniItem, RegistersAgainWhenTheWatcherComesBack) {
  STEP(startRegistered(kMenuApplet));
  stopWatcher();
  STEP(startWatcher());
  EXPECT_TRUE(eventually([this] { return watcherListsItem(); }))
      << "not registered with the new watcher";
}

TEST_F(SniItem, ActivateClicksTwiceQuicklyDoubleClicksContextMenuRightClicks) {
  STEP(startRegistered(kClickApplet));
  callItem("/StatusNotifierItem", "org.kde.StatusNotifierItem.Activate", {"10", "10"});
  ASSERT_TRUE(waitForLog("click"));
  EXPECT_EQ(logCount("double"), 0);
  callItem("/StatusNotifierItem", "org.kde.StatusNotifierItem.Activate", {"10", "10"});
  EXPECT_TRUE(waitForLog("double"));
  // The second click of the double click sends only the double action.
  EXPECT_EQ(logCount("click"), 1);
  // A third click starts a new pair.
  callItem("/StatusNotifierItem", "org.kde.StatusNotifierItem.Activate", {"10", "10"});
  EXPECT_TRUE(eventually([this] { return logCount("click") == 2; }));
  EXPECT_EQ(logCount("double"), 1);
  callItem("/StatusNotifierItem", "org.kde.StatusNotifierItem.ContextMenu", {"10", "10"});
  EXPECT_TRUE(waitForLog("right"));
}

TEST_F(SniItem, APopUpMenuAskedForOverDBusOpensAsAGtkMenuAndChoosesByKeyboard) {
  STEP(startRegistered(kClickApplet));
  // The right click's handler asks for a pop-up menu: it opens at the point the host gave,
  // without an input event of its own.
  callItem("/StatusNotifierItem", "org.kde.StatusNotifierItem.ContextMenu", {"300", "200"});
  ASSERT_TRUE(waitForLog("right"));
  ASSERT_TRUE(eventually([] {
    int status = 0;
    output({"xdotool", "search", "--onlyvisible", "--class", "tarvel"}, &status);
    return status == 0;
  })) << "no menu window showed";
  output({"xdotool", "key", "Down", "Down", "Return"});
  ASSERT_TRUE(waitForLog("chose Second"));
  std::string messages = log();
  EXPECT_LT(messages.find("closed"), messages.find("chose Second")) << messages;
}

}  // namespace
}  // namespace tarvel::test
