/*
 * Drives `sendCommandFromJson` and `runHandlerFromJson` against an applet launched from a small
 * inline script, with parameters and replies passed as JSON text. The fixture builds and launches
 * a new applet for each test, so stored variables and handler results do not carry over from one
 * test to the next. Effects are observed through the returned JSON, the applet's log, the variable
 * store and the delegate's last handler result. Refused input must raise an `AppletCallError`
 * whose name is a D-Bus error name, while a command that cannot be carried out gives a neutral
 * reply.
 */
#include <gtest/gtest.h>

#include "app/AppletCommandCalls.h"
#include "commands/store/ScriptVariableStore.h"
#include "support/AppletFixture.h"

namespace tarvel {
namespace {

using testing::AppletFixture;

// A handler is reached under `dohandler` plus its name in lower case, so "Double" runs
// `dohandlerdouble`. That one returns `r.handler` as well, which shows the test what name the call
// itself put into the record.
constexpr const char* kScript = R"(
  function doinit() return {} end
  function dohandlerdouble(r) return {result = {twice = r.n * 2, handler = r.handler}} end
  function dohandlerquiet(r) tarvel.NSLog("quiet ran") end
  function dohandlerfails(r) error("boom") end
  function dohandlerechocode(r) return {result = r.c} end
  function dohandlerunder_score(r) return {result = "sanitised"} end
)";

class AppletCommandCalls : public ::testing::Test {
 protected:
  AppletCommandCalls() : applet(kScript) { applet.launch(); }
  ScriptValue storeState() { return applet.delegate().scriptVariableStore().valueForDefaults(); }
  AppletFixture applet;
};

TEST_F(AppletCommandCalls, SendCarriesACommandAndItsReplyAsJson) {
  // The eight-character command name travels as two halves of four. The parameter is JSON, so a
  // plain string needs its own inner quotes.
  SendOutcome logged = sendCommandFromJson(applet.delegate(), "Debu", "gLog", "\"from outside\"");
  EXPECT_FALSE(logged.replied);
  EXPECT_EQ(logged.replyJson, "null");
  EXPECT_TRUE(applet.logged("from outside"));

  // An object holding just `$code` stands for a code value, not a record, and must come back from
  // the store in the same form.
  EXPECT_FALSE(
      sendCommandFromJson(applet.delegate(), "Dict", "SetV", R"(["d", "k", {"$code": "abcd"}])")
          .replied);
  SendOutcome got = sendCommandFromJson(applet.delegate(), "Dict", "GetV", R"(["d", "k"])");
  EXPECT_TRUE(got.replied);
  EXPECT_EQ(got.replyJson, R"({"$code":"abcd"})");

  // No parameter at all is not the same as null.
  SendOutcome info = sendCommandFromJson(applet.delegate(), "Info", "TApp", "");
  EXPECT_TRUE(info.replied);
  EXPECT_EQ(info.replyJson.front(), '{');
}

struct BadSend {
  const char* name;
  const char* eventClass;
  const char* eventId;
  std::string parameter;
  bool invalid;           // answered with InvalidArgs
  const char* replyJson;  // otherwise the command's neutral reply
};

class AppletBadSend : public AppletCommandCalls, public ::testing::WithParamInterface<BadSend> {};

TEST_P(AppletBadSend, AnswersAnErrorOrTheNeutralValueAndChangesNothing) {
  const BadSend& c = GetParam();
  // Seeds the store, so that an unwanted change would show and the last check has a 1 to read
  // back.
  sendCommandFromJson(applet.delegate(), "Dict", "SetV", R"(["d", "k", 1])");
  const ScriptValue before = storeState();
  if (c.invalid) {
    try {
      sendCommandFromJson(applet.delegate(), c.eventClass, c.eventId, c.parameter);
      // `ADD_FAILURE` records the failure without leaving the test, so the store is still compared
      // below.
      ADD_FAILURE() << "no error";
    } catch (const AppletCallError& error) {
      EXPECT_EQ(error.name, "org.freedesktop.DBus.Error.InvalidArgs");
      EXPECT_STRNE(error.what(), "");
    }
  } else {
    SendOutcome outcome =
        sendCommandFromJson(applet.delegate(), c.eventClass, c.eventId, c.parameter);
    EXPECT_EQ(outcome.replyJson, c.replyJson);
  }
  EXPECT_EQ(storeState(), before);
  // The applet still answers.
  EXPECT_EQ(sendCommandFromJson(applet.delegate(), "Dict", "GetV", R"(["d", "k"])").replyJson, "1");
}

// Lengths count bytes: `G\xC3\xA9tt` is four characters but five bytes, hence refused. Size alone
// is no reason to refuse: `50 << 20` gives 52,428,800 bytes of key, and the answer is just the
// `msng` code for a key that was not set. The first field becomes part of the test name, so it
// must be unique and alphanumeric.
INSTANTIATE_TEST_SUITE_P(
    Cases, AppletBadSend,
    ::testing::Values(
        BadSend{"MalformedJson", "Dict", "GetV", "[\"d\", ", true, ""},
        BadSend{"TrailingGarbage", "Dict", "GetV", "[\"d\"] x", true, ""},
        BadSend{"ShortClass", "Dic", "GetV", "[]", true, ""},
        BadSend{"LongId", "Dict", "GetVV", "[]", true, ""},
        BadSend{"FourCharactersFiveBytes", "Dict", "G\xC3\xA9tt", "[]", true, ""},
        BadSend{"NestedTwentyThousandDeep", "Dict", "SetV",
                std::string(20000, '[') + std::string(20000, ']'), true, ""},
        BadSend{"MixedRecordKeys", "Dict", "SetV", R"({"a": 1, "$code:pnam": 2})", true, ""},
        BadSend{"UnknownCommand", "Nope", "Nope", "[1]", false, "null"},
        BadSend{"WrongKindOfParameter", "Dict", "SetV", "{\"a\": 1}", false, "null"},
        BadSend{"TooFewItems", "Dict", "GetV", "[]", false, "null"},
        BadSend{"FiftyMegabyteParameter", "Dict", "GetV",
                "[\"d\", \"" + std::string(50 << 20, 'x') + "\"]", false, R"({"$code":"msng"})"}),
    [](const ::testing::TestParamInfo<BadSend>& info) { return std::string(info.param.name); });

TEST_F(AppletCommandCalls, RunHandlerRunsTheHandlerWithTheRecordAndAnswersItsResult) {
  // The handler name given to the call wins over the record's own "HANDLER" entry, despite the
  // different case. The text comparison also fixes the key order, `handler` before `twice`.
  EXPECT_EQ(runHandlerFromJson(applet.delegate(), "Double", R"({"n": 21, "HANDLER": "other"})"),
            R"({"handler":"Double","twice":42})");
  EXPECT_EQ(runHandlerFromJson(applet.delegate(), "EchoCode", R"({"c": {"$code": "wxyz"}})"),
            R"({"$code":"wxyz"})");
  // A handler that returns nothing stores no result.
  EXPECT_EQ(runHandlerFromJson(applet.delegate(), "quiet", ""), "null");
  EXPECT_TRUE(applet.logged("quiet ran"));
  // A hyphen cannot stand in a script function's name, so it is turned into an underscore. "null"
  // is accepted as no arguments, like the empty string above.
  EXPECT_EQ(runHandlerFromJson(applet.delegate(), "under-score", "null"), "\"sanitised\"");
}

TEST_F(AppletCommandCalls, RunHandlerRefusesBadInputAndReportsAFailedHandler) {
  // Leaves `twice` = 2 as the stored result, which the last check expects to find again.
  runHandlerFromJson(applet.delegate(), "Double", R"({"n": 1})");
  auto errorOf = [&](const std::string& name, const std::string& arguments) -> std::string {
    try {
      runHandlerFromJson(applet.delegate(), name, arguments);
    } catch (const AppletCallError& error) {
      return error.name;
    }
    return "no error";
  };
  // Valid JSON is not enough: the arguments must form a record, so an array is refused before a
  // handler runs.
  EXPECT_EQ(errorOf("Double", "[1, 2]"), "org.freedesktop.DBus.Error.InvalidArgs");
  EXPECT_EQ(errorOf("Double", "{"), "org.freedesktop.DBus.Error.InvalidArgs");
  EXPECT_EQ(errorOf("", "{}"), "org.freedesktop.DBus.Error.InvalidArgs");
  EXPECT_EQ(errorOf("Fails", "{}"), "org.tarvel.Applet.Error.HandlerFailed");
  // A handler the script does not define is reported just like one that raises an error.
  EXPECT_EQ(errorOf("Absent", "{}"), "org.tarvel.Applet.Error.HandlerFailed");
  // A failed handler leaves the stored result as it was.
  ASSERT_TRUE(applet.delegate().handlerResult());
  EXPECT_EQ(applet.delegate().handlerResult()->record().find("twice")->integerValue(), 2);
}

}  // namespace
}  // namespace tarvel
