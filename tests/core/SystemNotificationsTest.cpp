/*
 * Checks how a script subscribes to system events and gets them back: the record a script function
 * returns carries lists of names, keys or folders, and events posted by the simulated sources then
 * end in calls to the script's handlers. A second list is treated differently by kind: distributed
 * names add up, the first key list stays, and a folder list replaces the one before. The tests
 * read the results from the lines the script logs and from the subscription state the delegate
 * holds.
 */
#include <gtest/gtest.h>

#include "support/AppletFixture.h"

namespace tarvel::testing {
namespace {

using platform::PostedNotification;

// The defaults stand for a notification posted with no object and no info at all, which is not the
// same as one with an empty info record.
PostedNotification notification(const std::string& name, ScriptValue object = ScriptValue(),
                                std::optional<ScriptRecord> userInfo = std::nullopt) {
  PostedNotification n;
  n.name = name;
  n.object = std::move(object);
  n.userInfo = std::move(userInfo);
  return n;
}

TEST(SystemNotifications, SubscriptionsAccumulateAndANameGivenTwiceRunsTwice) {
  // The handler's name is "do" and the notification's name with its dots turned into underscores.
  // The 5 in the list is not a text and is skipped.
  AppletFixture applet(R"(
    function doinit()
      return {nsdistributednotificationlist = {"com.example.ping", 5, "com.example.other"},
              eventlist = {"none"}}
    end
    function doAgain() return {nsdistributednotificationlist = {"com.example.ping"}} end
    function docom_example_ping(name, object, info)
      tarvel.NSLog(name .. " " .. tostring(object) .. " " .. info.n)
    end
  )");
  applet.launch();
  auto& sim = applet.notifications().distributed;
  sim.post(
      notification("com.example.ping", ScriptValue("obj"), ScriptRecord{{"n", ScriptValue(1)}}));
  EXPECT_EQ(applet.logLines(), (std::vector<std::string>{"com.example.ping obj 1"}))
      << "runs although the event list admits nothing else: not gated";
  applet.delegate().doAppleScriptWithFunction("doAgain", {});
  // The name now stands in the list twice, so this one post runs the handler twice and adds two
  // equal lines.
  sim.post(notification("com.example.ping", ScriptValue::integer(3),
                        ScriptRecord{{"n", ScriptValue(2)}}));
  EXPECT_EQ(applet.logLines(),
            (std::vector<std::string>{"com.example.ping obj 1", "com.example.ping 3 2",
                                      "com.example.ping 3 2"}));
  // The names from doAgain go to the end of the list, without a check for ones already there, and
  // the 5 has left no trace.
  EXPECT_EQ(
      applet.delegate().systemNotifications().distributedNotifications(),
      (std::vector<std::string>{"com.example.ping", "com.example.other", "com.example.ping"}));
}

TEST(SystemNotifications, ObjectsOfOtherKindsAndMissingInfoReachTheScriptAsMissingAndEmpty) {
  // don is the handler for a notification named "n". It calls pairs on info without a check, which
  // works because absent info arrives as an empty table; nil would raise an error there.
  AppletFixture applet(R"(
    function doinit() return {nsdistributednotificationlist = {"n"}} end
    function don(name, object, info)
      local count = 0
      for k, v in pairs(info) do count = count + 1 end
      tarvel.NSLog(tostring(object == tarvel.missing) .. " " .. count)
    end
  )");
  applet.launch();
  auto& sim = applet.notifications().distributed;
  sim.post(notification("n"));
  // A list or a boolean is not passed on as the object: the handler gets the missing value, just
  // as it does when there is no object.
  sim.post(notification("n", ScriptValue(ScriptList{ScriptValue(1)})));
  sim.post(notification("n", ScriptValue::boolean(true)));
  EXPECT_EQ(applet.logLines(), (std::vector<std::string>{"true 0", "true 0", "true 0"}));
}

TEST(SystemNotifications, DistributedInfoKeepsTextsAndNumbersAndWritesPersistentIdsInHex) {
  AppletFixture applet(R"(
    function doinit() return {nsdistributednotificationlist = {"com.example.player"}} end
    function docom_example_player(name, object, info)
      tarvel.NSLog(info.PersistentID .. " " .. info.Playing .. " " ..
                   tostring(info.List) .. " " .. info.Name)
    end
  )");
  applet.launch();
  // 1234 is 4D2 in hexadecimal, filled up with zeros to 16 digits. The boolean arrives as the
  // number 1, which the script can join to a text, while Lua refuses to join a boolean. The list
  // is left out of the info, so info.List is nil.
  applet.notifications().distributed.post(
      notification("com.example.player", ScriptValue(),
                   ScriptRecord{{"PersistentID", ScriptValue::integer(1234)},
                                {"Playing", ScriptValue::boolean(true)},
                                {"List", ScriptValue(ScriptList{ScriptValue("x")})},
                                {"Name", ScriptValue("Song")}}));
  EXPECT_EQ(applet.logLines(), (std::vector<std::string>{"00000000000004D2 1 nil Song"}));
}

TEST(SystemNotifications, WorkspaceInfoHoldsTheApplicationRecordOverUserInfo) {
  AppletFixture applet(R"(
    function doinit() return {nsworkspacenotificationlist = {"NSWorkspaceDidLaunchApplicationNotification"}} end
    function doNSWorkspaceDidLaunchApplicationNotification(name, object, info)
      tarvel.NSLog(name .. "|" .. tostring(object == tarvel.missing) .. "|" ..
                   tostring(info.processIdentifier) .. "|" .. tostring(info.bundleIdentifier) ..
                   "|" .. tostring(info.extra) .. "|" .. tostring(info.PersistentID))
    end
  )");
  applet.launch();
  // The user info has a processIdentifier of 1 that clashes with the application's 4242. The
  // application's value must win, while extra, which clashes with nothing, stays.
  PostedNotification n =
      notification("NSWorkspaceDidLaunchApplicationNotification", ScriptValue::missing(),
                   ScriptRecord{{"extra", ScriptValue("e")},
                                {"processIdentifier", ScriptValue(1)},
                                {"PersistentID", ScriptValue(5)}});
  platform::RunningApplication app;
  app.localizedName = "Editor";
  app.bundleIdentifier = "org.example.editor";
  app.processIdentifier = 4242;
  n.application = app;
  applet.notifications().workspace.post(n);
  // The persistent IDs are written in hexadecimal for distributed notifications only.
  EXPECT_EQ(applet.logLines(),
            (std::vector<std::string>{
                "NSWorkspaceDidLaunchApplicationNotification|true|4242|org.example.editor|e|5"}));
}

TEST(SystemNotifications, TheFirstKeyListIsKeptAndHandlersRunWithCurrentValues) {
  // The colon and the slashes of a key each become an underscore in the handler's name, so
  // "State:/Missing" gives doState__Missing with two of them.
  AppletFixture applet(R"(
    function doinit()
      return {scnotificationlist = {"State:/Network/Global/IPv4", 7, "State:/Missing"},
              runscnotificationhandler = 1}
    end
    function doOther() return {scnotificationlist = {"State:/Other"}, runscnotificationhandler = true} end
    function doState__Network_Global_IPv4(value)
      if value == tarvel.missing then tarvel.NSLog("ipv4 missing")
      else tarvel.NSLog("ipv4 " .. value.PrimaryInterface) end
    end
    function doState__Missing(value) tarvel.NSLog("missing " .. tostring(value == tarvel.missing)) end
    function doState__Other(value) tarvel.NSLog("other") end
  )");
  applet.launch();
  // No values have been set yet when doinit asks for the handlers to run, so both of them get the
  // missing value.
  EXPECT_EQ(applet.logLines(), (std::vector<std::string>{"ipv4 missing", "missing true"}));
  auto& store = applet.notifications().store;
  // The store gets the keys in the order of the script's list, without the 7.
  EXPECT_EQ(store.notificationKeys(),
            (std::vector<std::string>{"State:/Network/Global/IPv4", "State:/Missing"}));
  // Both values change, but only the first belongs to a watched key, so this adds the single line
  // "ipv4 eth0".
  store.setValues({{"State:/Network/Global/IPv4",
                    ScriptValue(ScriptRecord{{"PrimaryInterface", ScriptValue("eth0")}})},
                   {"State:/Other", ScriptValue(1)}});
  // The key list in this reply is ignored because one is kept already, but its request to run the
  // handlers still counts. Both kept keys run again: the first now with eth0, the second still
  // without a value.
  applet.delegate().doAppleScriptWithFunction("doOther", {});
  EXPECT_EQ(applet.logLines(),
            (std::vector<std::string>{"ipv4 missing", "missing true", "ipv4 eth0", "ipv4 eth0",
                                      "missing true"}));
  ASSERT_TRUE(applet.delegate().systemNotifications().scNotificationKeyArray());
  EXPECT_EQ(applet.delegate().systemNotifications().scNotificationKeyArray()->size(), 2u);
}

TEST(SystemNotifications, RunHandlersWithoutAKeyListDoesNothing) {
  AppletFixture applet(R"(
    function doinit() return {runscnotificationhandler = 1} end
    function doLater() return {scnotificationlist = {}, runscnotificationhandler = 1} end
  )");
  // doinit asks for the handlers to run with no list at all, and doLater does so with an empty
  // one. Either way there is no key to run for.
  applet.launch();
  applet.delegate().doAppleScriptWithFunction("doLater", {});
  EXPECT_TRUE(applet.logLines().empty());
  // The empty list is kept: a later one is ignored.
  ASSERT_TRUE(applet.delegate().systemNotifications().scNotificationKeyArray());
  EXPECT_TRUE(applet.delegate().systemNotifications().scNotificationKeyArray()->empty());
}

TEST(SystemNotifications, FolderListsReplaceTheWatchAndAnEmptyOneEndsIt) {
  AppletFixture applet(R"(
    function doinit() return {fseventfolderlist = {"/w"}} end
    function dofsevent(paths) tarvel.NSLog(table.concat(paths, ",")) end
    function doOther() return {fseventfolderlist = {"/v", 3}} end
    function doNone() return {fseventfolderlist = {}} end
  )");
  applet.launch();
  auto& folders = applet.notifications().folders;
  // A change is reported as the folder that holds it, with a slash at the end: /w/a gives /w/, and
  // /w/sub/b gives /w/sub/. /v/c lies outside the watched folder and is left out. The two folders
  // arrive together in one call.
  folders.itemsChanged({"/w/a", "/w/sub/b", "/v/c"});
  applet.loop().advance(1.0);
  EXPECT_EQ(applet.logLines(), (std::vector<std::string>{"/w/,/w/sub/"}));
  // A new list drops what the old stream had not delivered.
  folders.itemsChanged({"/w/a"});
  applet.delegate().doAppleScriptWithFunction("doOther", {});
  // The 3 in the new list is not a text and is skipped.
  EXPECT_EQ(applet.delegate().systemNotifications().watchedFolders(), ScriptList{"/v"});
  folders.itemsChanged({"/v/c"});
  applet.loop().advance(1.0);
  EXPECT_EQ(applet.logLines(), (std::vector<std::string>{"/w/,/w/sub/", "/v/"}));
  applet.delegate().doAppleScriptWithFunction("doNone", {});
  folders.itemsChanged({"/v/c"});
  // The wait is twice as long as the one that was enough for a delivery above, so no new line
  // means that the watch has ended, not that the delivery is late.
  applet.loop().advance(2.0);
  EXPECT_EQ(applet.logLines().size(), 2u);
  EXPECT_TRUE(applet.delegate().systemNotifications().watchedFolders().empty());
}

TEST(SystemNotifications, AHandlerThatReplacesTheWatchFromItsOwnDeliveryIsSafe) {
  // dofsevent returns a folder list of its own, so the watch is replaced while its delivery is
  // still being handled. The old watch must last until the handler has returned.
  AppletFixture applet(R"(
    function doinit() return {fseventfolderlist = {"/w"}} end
    function dofsevent(paths) tarvel.NSLog(paths[1]) return {fseventfolderlist = {"/w"}} end
  )");
  applet.launch();
  applet.notifications().folders.itemsChanged({"/w/a"});
  applet.loop().advance(1.0);
  // The second change can only come through the watch set up during the first delivery. Its path
  // differs, /w/b/ for /w/b/c, so the two lines cannot be mixed up.
  applet.notifications().folders.itemsChanged({"/w/b/c"});
  applet.loop().advance(1.0);
  EXPECT_EQ(applet.logLines(), (std::vector<std::string>{"/w/", "/w/b/"}));
}

}  // namespace
}  // namespace tarvel::testing
