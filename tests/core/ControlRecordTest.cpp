/*
 * Checks how the host applies the record that a script handler returns or that a test hands over
 * with applyControlRecord. Each test launches an applet with a small Lua script, applies its
 * records and reads the delegate's state, so a later record acts on what earlier ones left. Keys
 * match in any letter case, and a failing handler leaves the host running. Tests that need timers
 * to come due advance the loop themselves.
 */
#include <gtest/gtest.h>

#include "support/AppletFixture.h"

namespace tarvel::testing {
namespace {

ScriptValue record(std::initializer_list<ScriptRecord::Entry> entries) {
  return ScriptValue(ScriptRecord(entries));
}

TEST(ControlRecord, KeysMatchInAnyLetterCase) {
  AppletFixture applet(
      "function dorun() return {QuitAfterSec = 3, IDLESEC = '2.5', DebugLog = false} end\n");
  applet.launch();
  EXPECT_TRUE(applet.delegate().lifecycle().quitTimerRunning());
  EXPECT_FLOAT_EQ(applet.delegate().lifecycle().quitAfterSec, 3);
  // The text '2.5' is converted to a number here, while QuitAfterSec above is given as one.
  EXPECT_FLOAT_EQ(applet.delegate().lifecycle().idleSec, 2.5f);
  EXPECT_FALSE(applet.delegate().isDebugLog);
}

TEST(ControlRecord, ReplaceTextWinsOverReplaceStringAndGrowlIsCaseSensitive) {
  AppletFixture applet("function dorun() end\n");
  applet.launch();
  auto& delegate = applet.delegate();
  // Both text keys end up in serviceReplaceString, where b is kept. The value growl does not count
  // as Growl, although keys match in any case.
  applet.applyControlRecord(
      record({{"replacestring", "a"}, {"replacetext", "b"}, {"notificationpriority", "growl"}}));
  EXPECT_EQ(delegate.serviceReplaceString, "b");
  EXPECT_FALSE(delegate.isPostFirstGrowl);
  applet.applyControlRecord(record({{"notificationpriority", "Growl"}}));
  EXPECT_TRUE(delegate.isPostFirstGrowl);
}

TEST(ControlRecord, ResultIsSetByEveryRecordAndKeptAfterAFailure) {
  AppletFixture applet(R"(
    function doset() return {result = "kept"} end
    function dotext() return "plain text" end
    function dofail() error("no") end
  )");
  applet.launch();
  auto& delegate = applet.delegate();
  // doset stores a result through its returned record. dofail raises an error, so nothing is
  // applied and the result stays. dotext succeeds with a text that names no result, and that
  // clears it.
  delegate.doAppleScriptWithFunction("doset", {});
  ASSERT_TRUE(delegate.handlerResult());
  EXPECT_EQ(*delegate.handlerResult(), "kept");
  delegate.doAppleScriptWithFunction("dofail", {});
  ASSERT_TRUE(delegate.handlerResult()) << "a failed handler changes nothing";
  delegate.doAppleScriptWithFunction("dotext", {});
  EXPECT_FALSE(delegate.handlerResult()) << "a text result clears the stored result";
}

TEST(ControlRecord, NonEmptyListChangesNothingWhileEmptyListClearsResult) {
  AppletFixture applet("function dorun() end\n");
  applet.launch();
  auto& delegate = applet.delegate();
  applet.applyControlRecord(record({{"result", 1}}));
  // The list is not unwrapped: the record inside it would start the idle timer, yet neither the
  // timer nor the stored result changes. The empty list further down clears the result.
  applet.applyControlRecord(ScriptValue(ScriptList{record({{"idlesec", 1}})}));
  EXPECT_TRUE(delegate.handlerResult());
  EXPECT_FALSE(delegate.lifecycle().idleTimerRunning());
  applet.applyControlRecord(ScriptValue(ScriptList{}));
  EXPECT_FALSE(delegate.handlerResult());
}

TEST(ControlRecord, EventListNavigationActionsAndSubscriptions) {
  AppletFixture applet("function dorun() end\n");
  applet.launch();
  auto& delegate = applet.delegate();
  applet.applyControlRecord(record({{"eventlist", ScriptValue(ScriptList{})}}));
  // "*" is the event list after launch, so an empty list must not be taken as a subscription to
  // nothing.
  EXPECT_EQ(delegate.runner().eventDic(), std::vector<std::string>{"*"})
      << "an empty list changes nothing";
  applet.applyControlRecord(record({
      {"webViewNavigationAction", record({{"url", "http://x/"}, {"action", 0}})},
      {"scnotificationlist", ScriptValue(ScriptList{"State:/Network"})},
      {"nsworkspacenotificationlist", ScriptValue(ScriptList{"NSWorkspaceDidWakeNotification"})},
      {"eventlist", ScriptValue(ScriptList{"Run", "*"})},
  }));
  EXPECT_EQ(*delegate.navigationActionResultDic.find("http://x/"), 0);
  // Event names are stored in lower case and in the given order, so Run becomes run.
  EXPECT_EQ(delegate.runner().eventDic(), (std::vector<std::string>{"run", "*"}));
  // The event list could be replaced above, from "*" to run and "*", but the system notification
  // keys are set once: Other is dropped.
  applet.applyControlRecord(record({{"scnotificationlist", ScriptValue(ScriptList{"Other"})}}));
  ASSERT_TRUE(delegate.systemNotifications().scNotificationKeyArray());
  EXPECT_EQ(delegate.systemNotifications().scNotificationKeyArray()->at(0), "State:/Network")
      << "a second key list has no effect";
  EXPECT_EQ(delegate.systemNotifications().workspaceNotifications().size(), 1u);
}

TEST(ControlRecord, AccessibilitySettingsAreReplacedWholeAndEmptyListClearsThem) {
  AppletFixture applet("function dorun() end\n");
  applet.launch();
  auto& delegate = applet.delegate();
  applet.applyControlRecord(record(
      {{"axnotificationlist",
        ScriptValue(ScriptList{
            record({{"AppName", "Finder"},
                    {"NotificationList", ScriptValue(ScriptList{"AXFocusedWindowChanged"})}}),
            record({{"appname", "NoList"}}),
        })}}));
  // The second entry names an application but has no NotificationList, so it is dropped and only
  // Finder counts.
  EXPECT_EQ(delegate.accessibilityNotifications().axNotificationSettingDic().size(), 1u);
  EXPECT_TRUE(delegate.accessibilityNotifications().isObservingLaunches());
  // An empty list is a real setting here, unlike for eventlist: it replaces the settings with
  // none, and the watch for launching applications ends with them.
  applet.applyControlRecord(record({{"axnotificationlist", ScriptValue(ScriptList{})}}));
  EXPECT_TRUE(delegate.accessibilityNotifications().axNotificationSettingDic().empty());
  EXPECT_FALSE(delegate.accessibilityNotifications().isObservingLaunches());
}

// Every key with values of the wrong kind: the key is skipped, later keys still apply,
// and the host keeps running.
TEST(ControlRecord, HostileValuesAreSkippedKeyByKey) {
  AppletFixture applet("function dorun() end\n");
  applet.launch();
  auto& delegate = applet.delegate();
  // The 39 keys are crossed with 10 values, which gives 390 records on one applet, so each record
  // meets the state left by those before it. A key that the host learns to read has to be added
  // here by hand.
  const char* keys[] = {"savedict",
                        "notificationpriority",
                        "debuglog",
                        "replacestring",
                        "replacetext",
                        "quitaftersec",
                        "terminatecommand",
                        "didfinishloadforframedelay",
                        "result",
                        "webviewnavigationaction",
                        "logapplescripterror",
                        "scnotificationlist",
                        "runscnotificationhandler",
                        "axnotificationlist",
                        "fseventfolderlist",
                        "autosaveandrestorewindowframebyname",
                        "clearwebviewcache",
                        "sendactionon",
                        "autoaddquitmenuitem",
                        "autoaddquitmenuitemmenutype",
                        "menubaritemimagemaxwidth",
                        "removemenubaritem",
                        "menubaritelength",
                        "menubaritemtitle",
                        "menubaritemhtmltitle",
                        "menubaritemtooltip",
                        "menubaritemimage",
                        "menuitemlist",
                        "popupmenuitemlist",
                        "contextmenuitemlist",
                        "doaftersec",
                        "command",
                        "nsworkspacenotificationlist",
                        "nsdistributednotificationlist",
                        "eventlist",
                        "hotkeylist",
                        "removehotkeynamelist",
                        "webviewwindow",
                        "webviewwindowlist"};
  ScriptRecord nested{
      {"deep", ScriptValue(ScriptList{ScriptValue(ScriptList{ScriptValue::null()})})}};
  // Covers null and missing, wrong kinds, a number far beyond 32 bits, a negative one, and
  // containers with null inside. Some values do suit some keys, such as text for replacetext, so
  // the test checks that the host survives and not what each key stores.
  std::vector<ScriptValue> hostile = {ScriptValue::null(),
                                      ScriptValue::missing(),
                                      ScriptValue("text"),
                                      ScriptValue(""),
                                      ScriptValue::real(1e300),
                                      ScriptValue::real(-1),
                                      ScriptValue(ScriptList{1, "two", ScriptValue::null()}),
                                      ScriptValue(nested),
                                      ScriptValue::code(fourCharCode("abcd")),
                                      ScriptValue::boolean(false)};
  for (const char* key : keys) {
    for (const auto& value : hostile) {
      ScriptRecord r;
      r.set(key, value);
      // These two keys carry good values in each record. If a bad value made the host give up on
      // the whole record, they would not be applied.
      r.set("idlesec", 0);
      r.set("logapplescripterror", 1);
      applet.applyControlRecord(ScriptValue(r));
    }
  }
  // Gives timers a second to fire, so that a value such as -1 for quitaftersec would show up as an
  // unwanted quit.
  applet.loop().advance(1);
  EXPECT_FALSE(applet.terminated());
  EXPECT_FALSE(delegate.lifecycle().idleTimerRunning())
      << "the keys after every hostile key applied";
  EXPECT_EQ(delegate.runner().isLogAppleScriptError, 1);
}

TEST(ControlRecord, AScriptFailingInEveryHandlerKeepsTheHostRunning) {
  // dorun raises a table instead of a text and doidle fails by indexing nil, so different kinds of
  // error value have to be logged.
  AppletFixture applet(R"(
    function doinit() error("init fails") end
    function dorun() error{number = -1, message = "run fails"} end
    function doidle() local t = nil; return t.x end
    function doquit() error("quit fails") end
  )");
  applet.launch();
  applet.applyControlRecord(ScriptValue(ScriptRecord{{"idlesec", 1}}));
  applet.loop().advance(3);
  EXPECT_FALSE(applet.terminated());
  // One line comes from doinit, one from dorun and three from doidle, at 1, 2 and 3 seconds: the
  // timer goes on although each run fails. Quitting adds the sixth line, and the failing doquit
  // does not stop it.
  EXPECT_EQ(applet.logLines().size(), 5u);
  applet.delegate().quit();
  EXPECT_TRUE(applet.terminated());
  EXPECT_EQ(applet.logLines().size(), 6u);
}

TEST(ControlRecord, LogAppleScriptErrorNarrowsLikeEvery32BitSetting) {
  // Values out of range are held at the nearest 32-bit limit. 2^32 and -(2^33) both have zero in
  // their low 32 bits, so a plain cast would store 0, the same as the last case.
  struct Case {
    ScriptValue given;
    std::int32_t stored;
  } cases[] = {{ScriptValue::integer(std::int64_t{1} << 32), INT32_MAX},
               {ScriptValue::integer(-(std::int64_t{1} << 33)), INT32_MIN},
               {ScriptValue::real(1e12), INT32_MAX},
               {ScriptValue("4294967296"), INT32_MAX},
               {ScriptValue::integer(0), 0}};
  for (const Case& c : cases) {
    // Each case gets a new applet, so a value left by the case before cannot pass for this one.
    AppletFixture applet("function dorun() end\n");
    applet.launch();
    ScriptRecord settings;
    settings.set("logapplescripterror", c.given);
    applet.applyControlRecord(ScriptValue(settings));
    EXPECT_EQ(applet.delegate().runner().isLogAppleScriptError, c.stored);
  }
}

}  // namespace
}  // namespace tarvel::testing
