/*
 * Checks that jsonText writes exactly what the JSON library's own dump writes, and that
 * jsonNestsDeeperThan finds the right depth. Inputs are built as text by nested() and then parsed,
 * so depths of 20,000 need no long literals.
 */
#include <gtest/gtest.h>

#include <string>

#include "app/DeepJson.h"

namespace tarvel {
namespace {

// Repeats `open` and `close` equally often around `inner`, so nested(2, "[", "1", "]") gives
// [[1]].
std::string nested(std::size_t depth, const std::string& open, const std::string& inner,
                   const std::string& close) {
  std::string text;
  for (std::size_t i = 0; i < depth; ++i) text += open;
  text += inner;
  for (std::size_t i = 0; i < depth; ++i) text += close;
  return text;
}

TEST(DeepJson, TextIsWhatDumpWrites) {
  const char* const cases[] = {
      "null",
      "true",
      "-12",
      "18446744073709551615",
      "0.1",
      "1e300",
      "-2.5e-7",
      R"("tab\t quote\" backslash\\ \u0001 é ✓")",
      "[]",
      "{}",
      R"([1,[2,[]],{"b":{},"a":[null,false]}])",
      R"({"z":1,"a":{"$code":"msng"},"m":[{"x":[1.5]}]})",
  };
  for (const char* text : cases) {
    Json value = Json::parse(text);
    EXPECT_EQ(jsonText(value), value.dump()) << text;
  }
  // A lone 0xFF byte is not valid UTF-8, and a plain dump() would throw on it; the comparison
  // therefore uses the replacing error handler.
  Json invalid = std::string("bad \xFF byte");
  EXPECT_EQ(jsonText(invalid), invalid.dump(-1, ' ', false, Json::error_handler_t::replace));
}

TEST(DeepJson, WritesValuesNested20000Deep) {
  const std::string arrays = nested(20000, "[", "1", "]");
  EXPECT_EQ(jsonText(Json::parse(arrays)), arrays);
  // Each repetition opens an object and an array, so this value is 40,000 containers deep.
  const std::string objects = nested(20000, R"({"k":[)", "\"leaf\"", "]}");
  EXPECT_EQ(jsonText(Json::parse(objects)), objects);
}

TEST(DeepJson, DepthIsCountedFromTheTopContainer) {
  // The top container is level 0: 201 nested arrays reach level 200.
  EXPECT_FALSE(jsonNestsDeeperThan(Json::parse(nested(201, "[", "", "]")), 200));
  // The innermost of 202 arrays sits at level 201, one past the limit.
  EXPECT_TRUE(jsonNestsDeeperThan(Json::parse(nested(202, "[", "", "]")), 200));
  EXPECT_TRUE(jsonNestsDeeperThan(Json::parse(nested(20000, "{\"a\":", "1", "}")), 200));
  EXPECT_FALSE(jsonNestsDeeperThan(Json::parse("[1, 2, {\"a\": 3}]"), 1));
  // Only containers count: the 3 above added no level, while [3] sits at level 2.
  EXPECT_TRUE(jsonNestsDeeperThan(Json::parse("[1, 2, {\"a\": [3]}]"), 1));
  EXPECT_FALSE(jsonNestsDeeperThan(Json(5), 0));
  // Siblings do not add up.
  EXPECT_FALSE(jsonNestsDeeperThan(Json::parse("[[1], [2], [[3]]]"), 2));
}

}  // namespace
}  // namespace tarvel
