/*
 * Checks the conversion between script values and page JSON in both directions. Values JSON cannot
 * hold become null on the way out, while malformed or too deeply nested text coming in gives no
 * value at all.
 */
#include <gtest/gtest.h>

#include "webview/PageValues.h"

namespace tarvel {
namespace {

TEST(PageValues, ScriptValuesReachThePageAsJson) {
  // The keys go in as b, a and come out in that order, so insertion order is kept rather than
  // sorted.
  ScriptRecord record;
  record.set("b", ScriptValue(ScriptList{ScriptValue(1), ScriptValue(2.5), ScriptValue("x")}));
  record.set("a", ScriptValue::missing());
  record.set(RecordKey::ofCode(fourCharCode("pnam")), ScriptValue::boolean(true));
  EXPECT_EQ(pageJsonFromScriptValue(ScriptValue(record)),
            R"({"b":[1,2.5,"x"],"a":null,"pnam":true})");
  EXPECT_EQ(pageJsonFromScriptValue(ScriptValue::code(fourCharCode("abcd"))), "null");
  EXPECT_EQ(pageJsonFromScriptValue(ScriptValue::real(1.0 / 0.0)), "null");
  // The literals are split before b because a hex escape takes every hex digit that follows it.
  EXPECT_EQ(pageJsonFromScriptValue(ScriptValue(std::string("a\xff") + "b")),
            "\"a\xEF\xBF\xBD"
            "b\"");
}

TEST(PageValues, PageJsonBecomesScriptValues) {
  auto value = scriptValueFromPageJson(R"({"n": 2, "r": 0.5, "l": [true, null], "$code": "msng"})");
  ASSERT_TRUE(value && value->isRecord());
  const ScriptRecord& record = value->record();
  EXPECT_EQ(*record.find("n"), ScriptValue(2));
  EXPECT_TRUE(record.find("r")->isReal());
  EXPECT_TRUE(record.find("l")->list()[1].isNull());
  EXPECT_TRUE(record.find("$code")->isText()) << "a page cannot make codes";
}

TEST(PageValues, HostileValuesAreRefused) {
  EXPECT_FALSE(scriptValueFromPageJson("{not json"));
  EXPECT_FALSE(scriptValueFromPageJson("\"\xff\""));
  // Half of a surrogate pair is no character, so the escape is refused although its syntax is
  // valid JSON.
  EXPECT_FALSE(scriptValueFromPageJson("\"\\ud800\""));
  // Depth is bounded somewhere between 150 and 20000 levels, while 8 MiB of flat text passes.
  std::string deep = std::string(20000, '[') + std::string(20000, ']');
  EXPECT_FALSE(scriptValueFromPageJson(deep));
  std::string shallow = std::string(150, '[') + std::string(150, ']');
  EXPECT_TRUE(scriptValueFromPageJson(shallow));
  std::string huge = "\"" + std::string(8 << 20, 'x') + "\"";
  auto big = scriptValueFromPageJson(huge);
  ASSERT_TRUE(big);
  EXPECT_EQ(big->text().size(), 8u << 20);
}

}  // namespace
}  // namespace tarvel
