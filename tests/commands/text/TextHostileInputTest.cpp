// Hostile parameters for every text operation: each answers a neutral value (missing value
// or a text) and never fails the host.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "ReferenceTables.h"
#include "commands/text/TextCommands.h"

namespace tarvel {
namespace {

using Command = std::optional<ScriptValue> (*)(const ScriptList&);

// One entry point together with the operation names it understands; the tests hand each name to
// its own command.
struct CommandOperations {
  Command command;
  std::vector<const char*> names;
};

// The loops below take their operations from this list, so a new operation is covered by them once
// its name is added here.
const std::vector<CommandOperations>& allOperations() {
  static const std::vector<CommandOperations> all = {
      {textPath,
       {"stringbyexpandingtildeinpath", "lastpathcomponent", "pathextension",
        "stringbydeletinglastpathcomponent", "stringbydeletingpathextension",
        "stringbyabbreviatingwithtildeinpath", "stringbyappendingpathcomponent",
        "stringbyappendingpathextension", "stringsbyappendingpaths", "isabsolutepath",
        "stringbyresolvingsymlinksinpath", "stringbystandardizingpath"}},
      {textURL, {"encodeuricomponent", "decodeuricomponent", "parseurl", "htmlspecialchars"}},
      {textUtil,
       {"lowercasestring", "uppercasestring", "capitalizedstring", "printfint", "printffloat",
        "printfdouble"}},
  };
  return all;
}

// Wraps a text in one list after another: depth 2 gives a list that holds a list that holds "x".
// Code that descends by recursion uses one level of the stack for each of them.
ScriptValue deepList(int depth) {
  ScriptValue value("x");
  for (int i = 0; i < depth; ++i) value = ScriptValue(ScriptList{value});
  return value;
}

// EveryOperationAnswersNeutrally picks some of these values by position, so a new one belongs at
// the end. Inserting one further up would silently change which arguments are tried.
std::vector<ScriptValue> hostileValues() {
  return {ScriptValue::null(),
          ScriptValue::missing(),
          ScriptValue::boolean(true),
          ScriptValue::integer(std::numeric_limits<std::int64_t>::max()),
          ScriptValue::integer(std::numeric_limits<std::int64_t>::min()),
          ScriptValue::real(std::nan("")),
          ScriptValue::real(std::numeric_limits<double>::infinity()),
          ScriptValue::real(-1e308),
          ScriptValue(""),
          ScriptValue("NaN"),
          ScriptValue("inf"),
          ScriptValue("1e999999"),
          ScriptValue("99999999999999999999999999"),
          ScriptValue("\xff\xfe\xc3"),
          ScriptValue("\xed\xa0\x80"),  // an encoded surrogate
          ScriptValue(std::string("a\0b", 3)),
          ScriptValue("%"),
          ScriptValue("%%%ZZ%4"),
          ScriptValue("%n%n%s%p"),
          ScriptValue("%999999999d"),
          ScriptValue("~~~/../.."),
          ScriptValue("~no-such-user-\xff/x"),
          ScriptValue(std::string(100000, '/')),
          ScriptValue(std::string(20000, 'a') + "/.." + std::string(3000, '/')),
          ScriptValue("/proc/self/root/proc/self/root/../../.."),
          ScriptValue(ScriptList{}),
          ScriptValue(ScriptList{ScriptValue::integer(1), ScriptValue::null()}),
          ScriptValue(ScriptRecord{{"k", "v"}}),
          deepList(2000)};
}

// Every operation with every hostile subject and argument: a reply, never a crash. Texts
// that come back are valid UTF-8 where the subject was.
TEST(TextHostileInput, EveryOperationAnswersNeutrally) {
  const auto values = hostileValues();
  for (const auto& [command, names] : allOperations()) {
    for (const char* name : names) {
      for (const auto& subject : values) {
        // The picked values are the largest integer (3), NaN (5), invalid UTF-8 (13), printf
        // conversions (18), the empty list (25) and the deeply nested list (28). With the two
        // plain texts that makes 8 arguments for each of the 29 subjects, or 232 calls per
        // operation.
        for (const auto& argument : {ScriptValue(""), ScriptValue("x"), values[3], values[5],
                                     values[13], values[18], values[25], values[28]}) {
          auto reply = command({ScriptValue(name), subject, argument});
          ASSERT_TRUE(reply.has_value()) << name;
          // Missing value is an accepted answer here, null is not, even when null was the subject.
          EXPECT_FALSE(reply->isNull()) << name;
        }
      }
    }
  }
}

TEST(TextHostileInput, WrongKindsAnswerMissingValue) {
  for (const auto& [command, names] : allOperations()) {
    for (const char* name : names) {
      // The third item is a text, so the refusal is down to the subject. Numbers are not turned
      // into text, and an empty record is refused like the other kinds.
      for (const auto& subject : {ScriptValue::integer(3), ScriptValue(ScriptList{"a"}),
                                  ScriptValue(ScriptRecord{}), ScriptValue::missing()}) {
        auto reply = command({ScriptValue(name), subject, ScriptValue("")});
        ASSERT_TRUE(reply.has_value());
        EXPECT_TRUE(reply->isMissing()) << name;
      }
    }
  }
  // This operation needs a list as its argument. One item that is not a text makes the whole reply
  // missing value; there is no partial list.
  EXPECT_TRUE(textPath({"stringsbyappendingpaths", "/a", "b"})->isMissing());
  EXPECT_TRUE(textPath({"stringsbyappendingpaths", "/a",
                        ScriptValue(ScriptList{"b", ScriptValue::integer(1)})})
                  ->isMissing());
  EXPECT_TRUE(
      textPath({"stringbyappendingpathcomponent", "/a", ScriptValue::integer(1)})->isMissing());
  // Here the format is fine and the value to be printed is of the wrong kind.
  EXPECT_TRUE(textUtil({"printfint", "%d", ScriptValue(ScriptList{})})->isMissing());
}

TEST(TextHostileInput, TooFewAndTooManyItems) {
  for (const auto& [command, names] : allOperations()) {
    // Two sorts of refusal are told apart. A list without a subject gives no reply at all, while a
    // list that is long enough but cannot be used gives missing value.
    EXPECT_FALSE(command({}).has_value());
    for (const char* name : names) {
      EXPECT_FALSE(command({ScriptValue(name)}).has_value()) << name;
      // Items after the third do not keep the command from replying. The subject suits both paths
      // and URLs; what the reply says is not checked.
      auto reply = command({ScriptValue(name), ScriptValue("/a%20b"), ScriptValue(""),
                            ScriptValue("extra"), ScriptValue::null()});
      ASSERT_TRUE(reply.has_value()) << name;
    }
    // An operation that is a number, an empty text or a list matches no name, and the answer is
    // still a reply.
    EXPECT_TRUE(command({ScriptValue::integer(1), ScriptValue("x")})->isMissing());
    EXPECT_TRUE(command({ScriptValue(""), ScriptValue("x")})->isMissing());
    EXPECT_TRUE(
        command({ScriptValue(ScriptList{"lastpathcomponent"}), ScriptValue("x")})->isMissing());
  }
}

TEST(TextHostileInput, InvalidUtf8IsReadWithReplacementCharacters) {
  // The byte FF cannot occur in UTF-8 and is read as U+FFFD, whose UTF-8 form is EF BF BD.
  // Escaping the same input therefore gives "%EF%BF%BD".
  EXPECT_EQ(textUtil({"uppercasestring", "a\xff"}), ScriptValue("A\xEF\xBF\xBD"));
  EXPECT_EQ(textURL({"encodeuricomponent", "\xff"}), ScriptValue("%EF%BF%BD"));
  // Shift JIS has no code for U+FFFD, so the replaced text cannot be written in it.
  EXPECT_TRUE(textURL({"encodeuricomponent", "\xff", "sjis"})->isMissing());
  // Unescaping is stricter than reading a subject: bytes that do not decode give missing value and
  // no replacement character.
  EXPECT_TRUE(textURL({"decodeuricomponent", "%ED%A0%80"})->isMissing());  // a surrogate
  EXPECT_TRUE(textURL({"parseurl", "http://h/\xff"})->isMissing());
}

TEST(TextHostileInput, HugeTextsFinish) {
  const std::string big(1 << 20, 'a');
  // The letter "a" needs no escape, so the length stays the same. In the next check each "&"
  // becomes the five characters of "&amp;", which makes 5 times 2 to the power of 18.
  EXPECT_EQ(textURL({"encodeuricomponent", big})->text().size(), big.size());
  EXPECT_EQ(textURL({"htmlspecialchars", std::string(1 << 18, '&')})->text().size(), 5u << 18);
  EXPECT_EQ(textUtil({"uppercasestring", big})->text().size(), big.size());
  EXPECT_TRUE(textURL({"parseurl", "http://h/" + big})->isRecord());
  // A single component of 65536 characters is far beyond what common file systems allow for a
  // name, so looking it up fails. The operation still has to answer with a text.
  EXPECT_TRUE(textPath({"stringbyresolvingsymlinksinpath",
                        "/" + std::string(1 << 16, 'x') + std::string(1 << 16, '/')})
                  ->isText());
}

}  // namespace
}  // namespace tarvel
