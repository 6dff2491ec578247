/*
 * Checks the JSON form in which accessibility values travel between the helper and the host, and
 * the rule for repeated events. Values are converted to JSON and back and must be equal; malformed
 * input must give no value, and extreme nesting must be cut. No process is started, because the
 * conversions are plain functions.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/linux/AccessibilityWire.h"

namespace tarvel::platform {
namespace {

TEST(AccessibilityWire, EveryKindOfValueComesBackAsItWent) {
  // The list holds an element beside a number, so the conversion of nested items is tested along
  // with the single values.
  const AccessibilityValue values[] = {
      AccessibilityValue::ofText("Grüße"),
      AccessibilityValue::ofInteger(-7),
      AccessibilityValue::ofReal(2.5),
      AccessibilityValue::ofElement({4242, ":1.2/org/a11y/atspi/accessible/17"}),
      AccessibilityValue::ofList(
          {AccessibilityValue::ofInteger(1), AccessibilityValue::ofElement({1, ":1.9/x"})}),
      AccessibilityValue::ofPoint(10, 20.5),
      AccessibilityValue::ofSize(300, 200),
      AccessibilityValue::ofRect(1, 2, 3, 4),
      AccessibilityValue::ofRange(5, 6),
      AccessibilityValue::ofOther("file:///tmp"),
  };
  for (const auto& value : values) {
    // Through the text of a line, as the helper and the host exchange it.
    auto line = wire::Json::parse(wire::fromValue(value).dump());
    auto back = wire::toValue(line);
    ASSERT_TRUE(back.has_value()) << line.dump();
    EXPECT_EQ(*back, value) << line.dump();
  }
}

TEST(AccessibilityWire, MalformedValuesReadAsNoValue) {
  // An element needs a numeric process id and a text id: [1] lacks the second, and ["1", "x"] has
  // text where the number belongs.
  for (const char* text : {R"(null)", R"({})", R"({"element": [1]})", R"({"element": ["1", "x"]})",
                           R"({"other": 3})", R"({"unknown": [1, 2]})"})
    EXPECT_FALSE(wire::toValue(wire::Json::parse(text)).has_value()) << text;
  // Numbers missing from a geometry read as 0.
  EXPECT_EQ(wire::toValue(wire::Json::parse(R"({"point": [3]})")),
            AccessibilityValue::ofPoint(3, 0));
}

TEST(AccessibilityWire, AListNestedTwentyThousandDeepIsCutInsteadOfOverflowing) {
  // Builds 20000 opening brackets and as many closing ones, which is valid JSON. A conversion that
  // recursed once per level without a limit could exhaust the stack.
  std::string text(20000, '[');
  text += std::string(20000, ']');
  auto value = wire::toValue(wire::Json::parse(text));
  ASSERT_TRUE(value.has_value());
  int depth = 0;
  // Walks down through the first item of each list and counts the steps. The pointer refers into
  // value, so value has to stay alive and unchanged during the loop.
  for (const AccessibilityValue* level = &*value; !level->items.empty(); level = &level->items[0])
    ++depth;
  // Only an upper bound is checked, so the exact level of the cut may change below it.
  EXPECT_LE(depth, 65);
}

TEST(AccessibilityWire, OnlyRepeatedStatesAndWindowEventsCarryNoNews) {
  // GTK sends every focus change twice; the same character typed twice at the start of a
  // field sends two equal insertions, and both are changes.
  const std::pair<const char*, bool> cases[] = {
      {"object:state-changed:focused", false},
      {"object:state-changed:defunct", false},
      {"window:activate", false},
      {"window:create", false},
      {"object:text-changed:insert", true},
      {"object:text-changed:delete", true},
      {"object:property-change:accessible-value", true},
      {"object:property-change:accessible-name", true},
      {"object:value-changed", true},
      {"object:children-changed:add", true},
  };
  // False means that a second identical event tells nothing new: focused twice is still focused.
  // True means that it must be kept, as with two equal insertions.
  for (const auto& [type, news] : cases) EXPECT_EQ(wire::repeatCarriesNews(type), news) << type;
}

}  // namespace
}  // namespace tarvel::platform
