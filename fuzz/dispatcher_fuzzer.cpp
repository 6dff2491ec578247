// Sends commands of the whole command table, with hostile direct parameters, through the
// host's dispatcher as a script would: one applet host on the simulated desktop serves
// every input. A crash or a sanitizer report is a finding. Commands that start programs
// are left out, so that no fuzzed path is ever run.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <memory>

#include "FuzzValues.h"
#include "commands/CommandTable.h"
#include "support/AppletFixture.h"
#include "values/Conversion.h"
#include "values/RecordHelpers.h"

namespace {

using tarvel::Descriptor;
using tarvel::ScriptValue;

const char* kScript = R"(
  function doinit() end
  function dohandlerx(record) return {result = record} end
  function doidle() end
)";

tarvel::testing::AppletFixture& host() {
  static std::unique_ptr<tarvel::testing::AppletFixture> applet;
  if (!applet || applet->terminated()) {
    applet.reset();  // a record may have quit the last host: start another
    applet = std::make_unique<tarvel::testing::AppletFixture>(kScript);
    applet->launch();
  }
  return *applet;
}

// A record handed to the control-record interpreter must not start a program either.
ScriptValue withoutProgramKeys(ScriptValue value) {
  if (!value.isRecord()) return value;
  tarvel::ScriptRecord kept;
  for (const auto& [key, item] : value.record())
    if (key.isCode || tarvel::lowercaseText(key.text) != "command") kept.set(key, item);
  return ScriptValue(std::move(kept));
}

// Descriptors the value model does not produce: odd user-field lists, unknown types.
Descriptor oddDescriptor(FuzzedDataProvider& data) {
  switch (data.ConsumeIntegralInRange<int>(0, 3)) {
    case 0:
      return Descriptor::record(
          {{tarvel::codes::kUserFields, Descriptor::list({Descriptor::text("odd")})}});
    case 1:
      return Descriptor::ofType(data.ConsumeIntegral<std::uint32_t>(),
                                data.ConsumeRandomLengthString(16));
    case 2:
      return Descriptor::list(
          {Descriptor::ofType(tarvel::fourCharCode("alis"), std::string(2, '\0'))});
    default:
      return Descriptor::utf16Text(u"\xD800 lone surrogate");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  FuzzedDataProvider data(bytes, size);
  const auto& rows = tarvel::commandTable();
  for (int step = 0; step < 8 && data.remaining_bytes() > 0; ++step) {
    const auto& row = rows[data.ConsumeIntegralInRange<std::size_t>(0, rows.size() - 1)];
    if (row.command == "doCommand") continue;
    std::optional<Descriptor> parameter;
    switch (data.ConsumeIntegralInRange<int>(0, 5)) {
      case 0:
        break;  // no direct parameter
      case 1:
        parameter = oddDescriptor(data);
        break;
      default: {
        ScriptValue value = tarvel::fuzzing::makeValue(data, 0);
        if (row.command == "handleResult") value = withoutProgramKeys(std::move(value));
        parameter = tarvel::descriptorFromScriptValue(value);
        break;
      }
    }
    host().delegate().sendCommand(row.eventClass, row.eventId, parameter);
  }
  // Timers a record started run too (virtual time).
  host().loop().advance(1);
  return 0;
}
