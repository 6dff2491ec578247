/*
 * Sends the commands of the table to a running applet with missing, malformed, oversized and
 * wrongly typed parameters, then proves that the applet still answers. No single reply is checked:
 * the loop has to get through without a crash, the pending work has to run without ending the
 * applet, and an ordinary log command must then add exactly one line.
 */
#include <gtest/gtest.h>

#include "commands/CommandTable.h"
#include "support/AppletFixture.h"
#include "values/Conversion.h"

namespace tarvel::testing {
namespace {

// Every command of the table, sent with parameters of every wrong kind: each answers or
// stays silent, and the host goes on serving commands afterwards.
TEST(HostileCommands, EveryCommandSurvivesEveryKindOfParameter) {
  AppletFixture applet("function dorun() end\nfunction dohandlerx() end\n");
  applet.launch();
  // Not valid UTF-8 at any point: 0xff and 0xfe cannot occur in it, and 0xc3 needs a continuation
  // byte but is followed by "(".
  std::string invalidUtf8 = "\xff\xfe\xc3(";
  ScriptValue deep = ScriptValue(ScriptList{});
  // Each round wraps the previous value in a new list, so 200 rounds give 201 nested lists, enough
  // to exercise code that walks values recursively.
  for (int i = 0; i < 200; ++i) deep = ScriptValue(ScriptList{deep});
  ScriptRecord mixed;
  mixed.set("text", 1);
  mixed.set(RecordKey::ofCode(fourCharCode("pnam")), 2);
  std::vector<std::optional<Descriptor>> parameters = {
      std::nullopt,
      Descriptor::null(),
      Descriptor::text(""),
      Descriptor::text(invalidUtf8),
      Descriptor::text(std::string(100000, 'x')),
      Descriptor::int32(-1),
      Descriptor::real(1e308),
      Descriptor::typeCode(codes::kMissingValue),
      Descriptor::list({}),
      Descriptor::list({Descriptor::ofType(fourCharCode("alis"), std::string("\x00\x01", 2))}),
      *descriptorFromScriptValue(ScriptValue(ScriptList{"", "", "", "", "", ""})),
      *descriptorFromScriptValue(ScriptValue(ScriptList{"lowercase", invalidUtf8, 5})),
      *descriptorFromScriptValue(deep),
      *descriptorFromScriptValue(ScriptValue(ScriptRecord{{"handler", ScriptValue(ScriptList{})}})),
      Descriptor::record({{fourCharCode("pnam"), Descriptor::text("term")}}),
      Descriptor::record({{codes::kUserFields, Descriptor::list({Descriptor::text("odd")})}}),
  };
  for (const auto& row : commandTable()) {
    for (const auto& parameter : parameters) {
      // Names the command in a failure message, since the same call serves each row.
      SCOPED_TRACE(std::string(row.command));
      applet.delegate().sendCommand(row.eventClass, row.eventId, parameter);
    }
  }
  applet.delegate().sendCommand(fourCharCode("Cmd_"), fourCharCode("Quit"), Descriptor::text("*"));
  // Gives work queued by the commands a chance to run, so that a late effect shows up before
  // terminated() and the log are read.
  applet.loop().waitForWork(0.2);
  applet.loop().runPending();
  EXPECT_FALSE(applet.terminated());
  // The number of lines the loop leaves behind is not fixed, so the last check compares with the
  // count taken here.
  std::size_t before = applet.logLines().size();
  applet.send("Debu", "gLog", ScriptValue("still here"));
  ASSERT_EQ(applet.logLines().size(), before + 1);
  EXPECT_EQ(applet.logLines().back(), "still here");
  EXPECT_TRUE(applet.logged("Command : parameter error")) << "a command record without a path";
}

}  // namespace
}  // namespace tarvel::testing
