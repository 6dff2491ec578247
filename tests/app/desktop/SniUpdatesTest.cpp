#include <chrono>
#include <regex>
#include <thread>

#include "app/desktop/DesktopAppletFixture.h"

namespace tarvel::test {
namespace {

// Returns the same title, tool tip and menu five times a second; a right click changes
// the title once.
const char* kSteadyApplet = R"(
  title = "Same"
  function doinit() return {idlesec = 0.2} end
  function doidle()
    return {menubaritemtitle = title, menubaritemtooltip = "the tip",
            menuitemlist = {"One", "Two"}}
  end
  function dorightclickmenubaritem() title = "Other"; tarvel.NSLog("renamed") end
  function doselectmenuitem(title) tarvel.NSLog("chose " .. title) end
)";

class SniUpdates : public DesktopApplet {
 protected:
  void startRegistered(const char* script) {
    STEP(startWatcher());
    startApplet(script);
    ASSERT_TRUE(eventually([this] { return watcherListsItem(); })) << "the item never registered";
  }
  static int count(const std::vector<std::string>& messages, const std::string& member) {
    int n = 0;
    for (const std::string& line : messages)
      n += line.find("member=" + member) != std::string::npos;
    return n;
  }
};

TEST_F(SniUpdates, AnUnchangedItemSendsNothingAndAChangedTitleSendsNoPixels) {
  STEP(startRegistered(kSteadyApplet));
  ASSERT_TRUE(eventually([this] { return itemProperties().find("'Same'") != std::string::npos; }));
  STEP(startMonitor());
  // Seven rounds of the same record.
  std::this_thread::sleep_for(std::chrono::milliseconds(1400));
  EXPECT_TRUE(monitoredMessages().empty()) << monitorText();

  callItem("/StatusNotifierItem", "org.kde.StatusNotifierItem.ContextMenu", {"10", "10"});
  ASSERT_TRUE(waitForLog("renamed"));
  ASSERT_TRUE(eventually([this] { return count(monitoredMessages(), "NewIcon") > 0; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(600));  // three more rounds
  std::vector<std::string> messages;
  for (const std::string& line : monitoredMessages())
    if (line.rfind("signal ", 0) == 0) messages.push_back(line);
  // One label signal, one icon signal, one property change (besides replies to gdbus).
  EXPECT_EQ(count(messages, "XAyatanaNewLabel"), 1) << monitorText();
  EXPECT_EQ(count(messages, "NewIcon"), 1);
  EXPECT_EQ(count(messages, "PropertiesChanged"), 1);
  EXPECT_EQ(count(messages, "NewToolTip"), 0);
  EXPECT_EQ(count(messages, "LayoutUpdated"), 0);
  EXPECT_EQ(messages.size(), 3u) << monitorText();
  // The icon is only named; its pixels stay with the item until a host asks.
  std::string text = monitorText();
  EXPECT_EQ(text.find("array of bytes"), std::string::npos) << text;
  EXPECT_NE(text.find("string \"IconPixmap\""), std::string::npos);
  EXPECT_NE(text.find("string \"Other\""), std::string::npos);
  EXPECT_NE(itemProperties().find("'XAyatanaLabel': <'Other'>"), std::string::npos);
}

// What a confused or hostile panel may send: the D-Bus error or dbusmenu's neutral answer,
// and the applet goes on.
TEST_F(SniUpdates, BadCallsGetErrorsAndTheItemKeepsWorking) {
  STEP(startRegistered(kSteadyApplet));
  ASSERT_TRUE(eventually([this] { return menuEntryId("Two") > 0; }));
  struct Case {
    const char* path;
    const char* method;
    std::vector<std::string> args;
    const char* error;  // in gdbus's message
  };
  // dbus-send, since it sends the types it is told (gdbus would convert them); libdbusmenu
  // answers ids it does not have with its own error.
  const char* kNoSuchItem = "does not refer to a menu item";
  const Case cases[] = {
      {"/StatusNotifierItem", "org.kde.StatusNotifierItem.Explode", {}, "UnknownMethod"},
      {"/StatusNotifierItem",
       "org.kde.StatusNotifierItem.Activate",
       {"string:left"},
       "InvalidArgs"},
      {"/StatusNotifierItem",
       "org.kde.StatusNotifierItem.ContextMenu",
       {"int32:1", "int32:2", "int32:3"},
       "InvalidArgs"},
      {"/StatusNotifierItem",
       "org.freedesktop.DBus.Properties.Get",
       {"string:org.kde.StatusNotifierItem", "string:NoSuchProperty"},
       "InvalidArgs"},
      {"/MenuBar",
       "com.canonical.dbusmenu.Event",
       {"int32:4242", "string:clicked", "variant:int32:0", "uint32:0"},
       kNoSuchItem},
      {"/MenuBar", "com.canonical.dbusmenu.AboutToShow", {"int32:4242"}, kNoSuchItem},
      {"/MenuBar", "com.canonical.dbusmenu.Event", {"string:x", "string:clicked"}, "InvalidArgs"},
      {"/MenuBar", "com.canonical.dbusmenu.Explode", {}, "UnknownMethod"},
  };
  for (const Case& c : cases) {
    std::string command =
        "dbus-send --session --print-reply --dest=" + itemName() + " " + c.path + " " + c.method;
    for (const std::string& arg : c.args) command += " " + arg;
    // dbus-send prints the error on standard error.
    std::string answer = output({"sh", "-c", command + " 2>&1"});
    EXPECT_NE(answer.find(c.error), std::string::npos) << c.method << ": " << answer;
  }
  ASSERT_TRUE(applet_->running());
  // Still answering: a real choice reaches the script.
  callItem("/MenuBar", "com.canonical.dbusmenu.Event",
           {std::to_string(menuEntryId("Two")), "clicked", "<0>", "0"});
  EXPECT_TRUE(waitForLog("chose Two"));
}

TEST_F(SniUpdates, APanelThatGoesAndComesBackGetsOneItem) {
  STEP(startRegistered(kSteadyApplet));
  for (int round = 0; round < 2; ++round) {
    stopWatcher();
    STEP(startWatcher());
    ASSERT_TRUE(eventually([this] { return watcherListsItem(); })) << "round " << round;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  std::string items =
      output({"gdbus", "call", "--session", "-d", "org.kde.StatusNotifierWatcher", "-o",
              "/StatusNotifierWatcher", "-m", "org.freedesktop.DBus.Properties.Get",
              "org.kde.StatusNotifierWatcher", "RegisteredStatusNotifierItems"});
  std::regex mine("org\\.kde\\.StatusNotifierItem-" + std::to_string(applet_->pid()));
  auto begin = std::sregex_iterator(items.begin(), items.end(), mine);
  EXPECT_EQ(std::distance(begin, std::sregex_iterator()), 1) << items;
}

}  // namespace
}  // namespace tarvel::test
