#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "script/ScriptTestSupport.h"
#include "values/Conversion.h"

namespace tarvel::testing_support {
namespace {

// The one table of cases: values of every kind, with the edges where two roads could part.
std::vector<ScriptValue> roadCases() {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  std::string allBytes;
  for (int c = 0; c < 256; ++c) allBytes += static_cast<char>(c);
  ScriptRecord termRecord;
  termRecord.set(RecordKey::ofCode(fourCharCode("pnam")), "term");
  termRecord.set(RecordKey::ofCode(fourCharCode("pidx")), 2);
  ScriptRecord manyFields;  // past the size where records keep an index
  for (int i = 0; i < 40; ++i) manyFields.set("field" + std::to_string(i), i);
  ScriptValue deep(ScriptList{});
  for (int i = 0; i < 50; ++i) deep = ScriptValue(ScriptList{deep, ScriptRecord{{"d", i}}});
  return {
      ScriptValue::null(),
      ScriptValue::missing(),
      ScriptValue::boolean(true),
      ScriptValue::boolean(false),
      ScriptValue::integer(0),
      ScriptValue::integer(-1),
      ScriptValue::int16(-7),
      ScriptValue::int32(std::numeric_limits<std::int32_t>::max()),
      ScriptValue::uint32(4000000000u),
      ScriptValue::integer((std::int64_t{1} << 53) + 1),
      ScriptValue::int64(std::numeric_limits<std::int64_t>::min()),
      ScriptValue::int64(std::numeric_limits<std::int64_t>::max()),
      ScriptValue::real(1.0),  // a whole real stays a real
      ScriptValue::real(0.1),
      ScriptValue::real(-0.0),
      ScriptValue::real(5e-324),
      ScriptValue::real(1.7976931348623157e308),
      ScriptValue::real(9.3e18),
      ScriptValue::real(nan),
      ScriptValue::real(inf),
      ScriptValue::real(-inf),
      ScriptValue::single(1.5f),
      ScriptValue::single(0.1f),
      ScriptValue(""),
      ScriptValue("plain"),
      ScriptValue(std::string("nul\0byte", 8)),
      ScriptValue("\xff\xfe\xc3"),  // no UTF-8
      ScriptValue("\"]] .. os.exit() --[[ \\065"),
      ScriptValue(allBytes),
      ScriptValue(std::string(5000, 'x')),
      ScriptValue::code(fourCharCode("yes ")),
      ScriptValue::code(0x00010203),
      // An engine object the host hands on as it came.
      ScriptValue::script(std::make_shared<const Descriptor>(
          Descriptor::ofType(fourCharCode("alis"), std::string("\x00\x01", 2)))),
      ScriptValue(ScriptList{}),
      ScriptValue(ScriptRecord{}),
      ScriptValue(ScriptList{1, 2.5, "a", ScriptValue::null(), ScriptValue::missing(),
                             ScriptValue::boolean(false)}),
      ScriptValue(ScriptList{ScriptList{ScriptList{}}, ScriptRecord{{"k", ScriptList{}}}}),
      ScriptValue(ScriptRecord{{"a", 1},
                               {"1", "a number-like key"},
                               {"", "an empty key"},
                               {std::string("k\0ey", 4), "a NUL in the key"},
                               {"Mixed Case", ScriptRecord{{"Inner", 2}}}}),
      ScriptValue(termRecord),
      ScriptValue(manyFields),
      deep,
      // Parameters of the commands' text shortcut: lists of texts, and near misses.
      ScriptValue(ScriptList{"ismatched", "b+", "abc"}),
      ScriptValue(ScriptList{""}),
      ScriptValue(ScriptList{std::string("a\0b", 3), "\xff"}),
      ScriptValue(ScriptList{"1", "2", "3", "4", "5", "6", "7", "8"}),
      ScriptValue(ScriptList{"1", "2", "3", "4", "5", "6", "7", "8", "9"}),
      ScriptValue(ScriptList{"a", 1}),
      ScriptValue(ScriptList{"a", ScriptList{"b"}}),
      ScriptValue(ScriptList{"a", ScriptValue::missing()}),
  };
}

// The shortcut of the regex command records the texts it was given and answers `reply_`'s
// value, or declines when told to.
class LuaValueRoads : public ScriptTest {
 protected:
  void SetUp() override {
    ScriptTest::SetUp();
    bindings_[2].textShortcut =
        [this](std::span<const std::string_view> texts) -> std::optional<ScriptValue> {
      shortcutTexts_.emplace_back(texts.begin(), texts.end());
      return shortcutReply_;
    };
    reply_ = [this](const SentCommand&) { return ordinaryReply_; };
  }

  std::vector<std::vector<std::string>> shortcutTexts_;
  std::optional<ScriptValue> shortcutReply_;
  std::optional<Descriptor> ordinaryReply_;
};

// Every fast road between host values and Lua against the general one (descriptors
// pushed and read back by LuaValues), for every case of the table:
// - kept descriptors built by compiled templates (the context records);
// - command replies pushed straight from host values (pushPlainValue);
// - command parameters read by the text shortcut.
TEST_F(LuaValueRoads, EveryFastRoadGivesWhatTheGeneralRoadGives) {
  auto script = loadSource(R"(
    function doecho(v) return {v} end
    function doreply() return {tarvel.regex{"reply"}} end
    function doparameter(v) return {tarvel.regex(v)} end
  )");
  for (const ScriptValue& value : roadCases()) {
    const std::optional<Descriptor> descriptor = descriptorFromScriptValue(value);
    ASSERT_TRUE(descriptor);
    SCOPED_TRACE(show(*descriptor).substr(0, 200));

    // The general road: a descriptor pushed, the handler's result read back.
    CallOutcome general = callWith(*script, "doecho", {*descriptor});
    ASSERT_FALSE(general.error) << general.error->message;
    ASSERT_TRUE(general.result);

    // Templates: a descriptor the caller keeps is compiled at its second push.
    auto kept = std::make_shared<const Descriptor>(*descriptor);
    std::shared_ptr<const Descriptor> heldByCaller = kept;
    for (int call = 0; call < 3; ++call) {
      CallOutcome templated = script->callWithArguments("doecho", {kept});
      ASSERT_FALSE(templated.error) << templated.error->message;
      ASSERT_TRUE(templated.result);
      EXPECT_TRUE(sameDescriptor(*general.result, *templated.result))
          << "template, call " << call << ": " << show(templated.result);
    }

    // A reply pushed from the host value by the shortcut, against the same reply as a
    // descriptor through the ordinary command road.
    shortcutReply_ = value;
    ordinaryReply_ = descriptor;
    CallOutcome fast = script->call("doreply", std::nullopt);
    shortcutReply_.reset();
    CallOutcome ordinary = script->call("doreply", std::nullopt);
    ASSERT_FALSE(fast.error || ordinary.error);
    ASSERT_TRUE(fast.result && ordinary.result);
    EXPECT_TRUE(sameDescriptor(*ordinary.result, *fast.result))
        << "reply: " << show(fast.result) << " / " << show(ordinary.result);

    // A parameter: the texts the shortcut reads are the items the ordinary road hands
    // over, and every list of texts the shortcut can take reaches it.
    shortcutTexts_.clear();
    sent_.clear();
    ordinaryReply_ = Descriptor::text("ordinary");
    CallOutcome parameter = callWith(*script, "doparameter", {*descriptor});
    ASSERT_FALSE(parameter.error) << parameter.error->message;
    ASSERT_EQ(sent_.size(), 1u);  // the shortcut declined: the ordinary road ran
    ASSERT_TRUE(sent_[0].parameter);
    const Descriptor& handedOver = *sent_[0].parameter;
    std::vector<std::string> texts;
    bool onlyTexts = handedOver.isList() && !handedOver.items.empty();
    for (const Descriptor& item : handedOver.items) {
      onlyTexts = onlyTexts && item.type == fourCharCode("utf8");
      texts.push_back(item.bytes);
    }
    if (onlyTexts && texts.size() <= 8) {
      ASSERT_EQ(shortcutTexts_.size(), 1u) << "a list of texts the shortcut takes";
      EXPECT_EQ(shortcutTexts_[0], texts);
    } else {
      EXPECT_TRUE(shortcutTexts_.empty()) << "the shortcut read " << show(handedOver);
    }
  }
}

}  // namespace
}  // namespace tarvel::testing_support
