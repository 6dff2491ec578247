/*
 * Checks when a command is answered by its binding's textShortcut and when it takes the ordinary
 * road through sent_ and reply_. The fixture gives one binding a shortcut that records its input,
 * and gives the ordinary road a fixed reply. The answer itself, shortcutCalls_ and sent_ then show
 * together which road a call took.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "script/ScriptTestSupport.h"

namespace tarvel::testing_support {
namespace {

// The regex binding gets a shortcut that records the texts it saw and answers their
// joined form, declines when the first text is "decline" and throws for "throw".
class TextShortcutTest : public ScriptTest {
 protected:
  void SetUp() override {
    ScriptTest::SetUp();
    // The index follows the order of the fixture's bindings_, so a binding inserted before this
    // one would give the shortcut to another command.
    bindings_[2].textShortcut =
        [this](std::span<const std::string_view> texts) -> std::optional<ScriptValue> {
      // The texts are only views, so they are copied into strings that can be kept after the call.
      std::vector<std::string> seen(texts.begin(), texts.end());
      // Recorded before the two special cases, so calls that decline or throw are counted as well.
      shortcutCalls_.push_back(seen);
      if (seen.front() == "decline") return std::nullopt;
      if (seen.front() == "throw") throw std::runtime_error("shortcut failed");
      std::string joined;
      for (const auto& text : seen) joined += (joined.empty() ? "" : "|") + text;
      return ScriptValue(joined);
    };
    reply_ = [](const SentCommand&) { return Descriptor::text("ordinary"); };
  }

  // Failures come back as text too, so a comparison in a test shows the error message instead of
  // an empty result.
  std::string run(const std::string& body) {
    auto script = loadSource("function run() " + body + " end");
    if (!script) return "<no script>";
    CallOutcome outcome = script->call("run", std::nullopt);
    if (outcome.error) return "error: " + outcome.error->message;
    return show(outcome.result);
  }

  std::vector<std::vector<std::string>> shortcutCalls_;
};

TEST_F(TextShortcutTest, ListOfTextsIsAnsweredWithoutTheOrdinaryRoad) {
  EXPECT_EQ(run(R"(return tarvel.regex{"ismatched", "b+", "abc"})"), R"("ismatched|b+|abc")");
  EXPECT_TRUE(sent_.empty());
  ASSERT_EQ(shortcutCalls_.size(), 1u);
  EXPECT_EQ(shortcutCalls_[0], (std::vector<std::string>{"ismatched", "b+", "abc"}));
}

TEST_F(TextShortcutTest, TextsKeepEveryByte) {
  // The length is 3 bytes for "a\0b", 1 for the separator and 1 for "\255".
  EXPECT_EQ(run(R"(local r = tarvel.regex{"a\0b", "\255"} return {#r, r == "a\0b|\255"})"),
            "[long 5, true]");
  EXPECT_TRUE(sent_.empty());
}

TEST_F(TextShortcutTest, OtherParametersTakeTheOrdinaryRoad) {
  // The last entry is an empty table whose metamethods claim two items, so the choice of road must
  // look at its raw content.
  const std::vector<std::string> parameters = {
      R"({"a", 1})",                                       // a number among the texts
      R"({"a", "b", x = "c"})",                            // a record field besides the items
      R"({"a", nil, "c"})",                                // a hole
      R"({[2] = "b"})",                                    // keys not starting at 1
      R"({})",                                             // empty
      R"({"1", "2", "3", "4", "5", "6", "7", "8", "9"})",  // more than the shortcut takes
      R"({"a", {"b"}})",                                   // nested
      R"("text")",                                         // not a table
      R"(setmetatable({}, {__index = function(_, i) return "x" end, __len = function() return 2 end}))",
  };
  for (const auto& parameter : parameters) {
    // sent_ starts afresh for each parameter, while shortcutCalls_ builds up and must still be
    // empty after all of them.
    sent_.clear();
    EXPECT_EQ(run("return tarvel.regex(" + parameter + ")"), R"("ordinary")") << parameter;
    EXPECT_EQ(sent_.size(), 1u) << parameter;
  }
  EXPECT_TRUE(shortcutCalls_.empty());
}

TEST_F(TextShortcutTest, DecliningOrThrowingShortcutFallsBackToTheOrdinaryRoad) {
  EXPECT_EQ(run(R"(return {tarvel.regex{"decline", "x"}, tarvel.regex{"throw"}})"),
            R"(["ordinary", "ordinary"])");
  EXPECT_EQ(shortcutCalls_.size(), 2u);
  ASSERT_EQ(sent_.size(), 2u);
  // The full list reaches the ordinary road, so a shortcut that gives up leaves the parameter
  // intact. Its exception does not become a script error.
  EXPECT_EQ(show(sent_[0].parameter), R"(["decline", "x"])");
  EXPECT_EQ(show(sent_[1].parameter), R"(["throw"])");
}

TEST_F(TextShortcutTest, SendAndCommandsWithoutShortcutAreUntouched) {
  // tarvel.send takes the ordinary road even for a list of texts, and so does a command whose
  // binding has no shortcut.
  EXPECT_EQ(run(R"(return {tarvel.send("Trvl", "rgex", {"a"}), tarvel.NSLog{"a"}})"),
            R"(["ordinary", "ordinary"])");
  EXPECT_TRUE(shortcutCalls_.empty());
  EXPECT_EQ(sent_.size(), 2u);
}

}  // namespace
}  // namespace tarvel::testing_support
