/*
 * Sends commands to the host by their class and event codes and checks the reply, the log or the
 * state they leave. applet.send gives an optional: it is empty when there was no reply, and
 * otherwise holds a value, which may itself be the missing value. A command can also run a script
 * handler or apply a control record, so some tests look at the delegate's lifecycle afterwards.
 */
#include <gtest/gtest.h>

#include "support/AppletFixture.h"

namespace tarvel::testing {
namespace {

TEST(NSLogCommand, FollowsDebugLogAndDescribesValues) {
  AppletFixture applet("function dorun() end\n");
  applet.launch();
  applet.send("Debu", "gLog", ScriptValue("hello"));
  applet.applyControlRecord(ScriptValue(ScriptRecord{{"debuglog", 0}}));
  applet.send("Debu", "gLog", ScriptValue("hidden"));
  applet.applyControlRecord(ScriptValue(ScriptRecord{{"debuglog", 1}}));
  // A call without a parameter still logs a line. Only the call made while debuglog was 0 leaves
  // none, so four calls give three lines.
  applet.send("Debu", "gLog", std::nullopt);
  applet.send("Debu", "gLog", ScriptValue(ScriptList{1, "two words"}));
  ASSERT_EQ(applet.logLines().size(), 3u);
  EXPECT_EQ(applet.logLines()[0], "hello");
  EXPECT_EQ(applet.logLines()[1], "Unknown Value");
  EXPECT_EQ(applet.logLines()[2], "(\n    1,\n    \"two words\"\n)");
}

TEST(RunHandlerCommand, FindsTheEntryInAnyCaseAndPassesTheRecordAsWritten) {
  AppletFixture applet(R"(
    function dohandlerrefresh(record, active, host)
      tarvel.NSLog(tostring(record.Handler or record.HANDLER) .. " " .. tostring(record.extra))
      return {idlesec = 4}
    end
  )");
  applet.launch();
  // Both spellings of the event class reach the command. Refresh is put in lower case to find
  // dohandlerrefresh, but the record keeps its keys as sent, so the script has to try Handler and
  // HANDLER. The record without a handler key and the plain text run nothing, which leaves two log
  // lines for each class.
  for (const char* eventClass : {"TrVl", "TRVL"}) {
    applet.send(eventClass, "RunH",
                ScriptValue(ScriptRecord{{"Handler", "Refresh"}, {"extra", 1}}));
    applet.send(eventClass, "RunH", ScriptValue(ScriptRecord{{"HANDLER", "Refresh"}}));
    applet.send(eventClass, "RunH", ScriptValue(ScriptRecord{{"other", "Refresh"}}));
    applet.send(eventClass, "RunH", ScriptValue("Refresh"));
  }
  EXPECT_EQ(applet.logLines(),
            (std::vector<std::string>{"Refresh 1", "Refresh nil", "Refresh 1", "Refresh nil"}));
  EXPECT_TRUE(applet.delegate().lifecycle().idleTimerRunning()) << "its result is a control record";
}

TEST(HandleResultCommand, AppliesARecordInTheMiddleOfAHandler) {
  AppletFixture applet(R"(
    function dorun()
      tarvel.handleResult{idleSec = 7}
      tarvel.NSLog("still running")
      return {}
    end
  )");
  applet.launch();
  // The empty table that dorun returns afterwards does not undo the idle setting.
  EXPECT_FLOAT_EQ(applet.delegate().lifecycle().idleSec, 7);
  EXPECT_TRUE(applet.delegate().lifecycle().idleTimerRunning());
  EXPECT_EQ(applet.logLines(), std::vector<std::string>{"still running"});
}

TEST(ApplicationRecordCommands, ActiveApplicationOrMissingAndTheHostRecord) {
  AppletFixture applet("function dorun() end\n");
  applet.launch();
  auto none = applet.send("Info", "AApp", std::nullopt);
  ASSERT_TRUE(none);
  // With no active application there still is a reply, and it holds the missing value.
  EXPECT_TRUE(none->isMissing());

  platform::RunningApplication finder;
  finder.bundleIdentifier = "org.example.Files";
  finder.bundlePath = "/usr/share/applications/Files.app";
  finder.processIdentifier = 42;
  finder.active = true;
  applet.desktop().setRunningApplications({finder});
  auto active = applet.send("Info", "AApp", std::nullopt);
  ASSERT_TRUE(active && active->isRecord());
  // The test sets no name, so Files has to be derived from the fields above. The url ends in a
  // slash because a bundle is a folder.
  EXPECT_EQ(*active->record().find("localizedName"), "Files");
  EXPECT_EQ(*active->record().find("fileName"), "Files.app");
  EXPECT_EQ(*active->record().find("processIdentifier"), 42);
  EXPECT_EQ(*active->record().find("url"), "file:///usr/share/applications/Files.app/");

  auto host = applet.send("Info", "TApp", std::nullopt);
  ASSERT_TRUE(host && host->isRecord());
  const ScriptRecord& record = host->record();
  EXPECT_EQ(*record.find("scriptPath"), applet.mainScriptPath().string());
  EXPECT_EQ(*record.find("scriptsFolderPath"),
            applet.bundlePath().string() + "/Contents/Resources/Scripts/");
  // With no window open the keys are still present, holding missing or an empty container. The
  // pointer from find is used directly, so a key left out would crash the test.
  EXPECT_TRUE(record.find("mainWindowName")->isMissing());
  EXPECT_TRUE(record.find("allWebViewWindowRecord")->record().empty());
  EXPECT_TRUE(record.find("URLSchemeList")->list().empty());
  // The count depends on the machine, so only a lower bound can be checked.
  EXPECT_GE(record.find("processorCount")->integerValue(), 1);
}

TEST(CommandTable, UnbuiltCommandsAnswerWithNoReply) {
  AppletFixture applet("function dorun() end\n");
  applet.launch();
  // No reply is not the same as a reply of missing. The made-up code Zzzz is answered in the same
  // way as the other two.
  EXPECT_FALSE(applet.send("VSPN", "Medi", ScriptValue("x")));
  EXPECT_FALSE(applet.send("Post", "KeyE", ScriptValue(ScriptRecord{{"key", "a"}})));
  EXPECT_FALSE(applet.send("Zzzz", "Zzzz", std::nullopt));
}

}  // namespace
}  // namespace tarvel::testing

namespace tarvel::testing {
namespace {

TEST(CoreCommands, CurrentAppInfoDicAnswersThroughItsOperationWithTheKeptHostRecord) {
  AppletFixture applet(R"(
    function doinit() end
    function dohost(active, host) return {result = host.scriptPath} end
  )");
  applet.launch();
  auto& delegate = applet.delegate();
  const auto fromCommand =
      delegate.sendCommandShared(fourCharCode("Info"), fourCharCode("TApp"), std::nullopt);
  ASSERT_TRUE(fromCommand);
  // The command's reply is what its handling operation answers: the converted host record
  // the context records use, not a fresh conversion.
  EXPECT_EQ(fromCommand, delegate.handleAppleEvent_currentAppInfoDic(std::nullopt).descriptor());
  std::optional<ScriptValue> record = scriptValueFromDescriptor(*fromCommand);
  ASSERT_TRUE(record && record->isRecord());
  // dohost returns the scriptPath of the host record that handlers receive. Stored as the handler
  // result, it can be compared with the path in the command's reply.
  delegate.doAppleScriptWithFunction("dohost", {});
  ASSERT_TRUE(delegate.handlerResult());
  const ScriptValue* path = record->record().find("scriptPath");
  ASSERT_TRUE(path);
  EXPECT_EQ(*path, *delegate.handlerResult());
}

}  // namespace
}  // namespace tarvel::testing
