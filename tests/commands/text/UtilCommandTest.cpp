/*
 * Checks textUtil, which takes a list of operation name, subject text and an optional argument,
 * and answers with text. The tests go through util() and compare with literals, with tables read
 * by referenceTable, or with snprintf in the same process. Two refusals are kept apart: too short
 * a list gives no reply at all, while an unknown operation or an unsuitable format gives a reply
 * that holds the missing value.
 */
#include <gtest/gtest.h>

#include <cstdio>

#include "ReferenceTables.h"
#include "commands/text/TextCommands.h"

namespace tarvel {
namespace {

using testing_support::referenceTable;

// Leaves the argument out of the list when none is given, so the operation's default is tested. An
// absent reply fails the test here, and null is returned so that the caller's comparison can still
// run.
ScriptValue util(const std::string& operation, const ScriptValue& subject,
                 std::optional<ScriptValue> argument = std::nullopt) {
  ScriptList arguments{ScriptValue(operation), subject};
  if (argument) arguments.push_back(*argument);
  auto reply = textUtil(arguments);
  EXPECT_TRUE(reply.has_value());
  return reply.value_or(ScriptValue::null());
}

TEST(TextUtil, PartExamples) {
  EXPECT_EQ(util("printfint", "%03d", ScriptValue("7")), ScriptValue("007"));
  EXPECT_EQ(util("printffloat", "%.2f", ScriptValue("3.14159")), ScriptValue("3.14"));
  EXPECT_EQ(util("printfint", "%d"), ScriptValue("0"));
  EXPECT_EQ(util("printfint", "%d", ScriptValue("12abc")), ScriptValue("12"));
  EXPECT_EQ(util("capitalizedstring", "hELLO wORLD"), ScriptValue("Hello World"));
  EXPECT_EQ(util("UpperCaseString", "abc"), ScriptValue("ABC"));
  EXPECT_TRUE(util("frobnicate", "x").isMissing());
  // One item means no subject, hence no reply. The call is direct because util() would count the
  // empty optional as a failure.
  EXPECT_FALSE(textUtil({"printfint"}).has_value());
}

TEST(TextUtil, CaseMappingsAgreeWithPython) {
  for (const auto& row : referenceTable("case_mapping.tsv")) {
    const std::string text = row[0].value_or("");
    EXPECT_EQ(util("lowercasestring", text), ScriptValue(row[1].value_or(""))) << text;
    EXPECT_EQ(util("uppercasestring", text), ScriptValue(row[2].value_or(""))) << text;
  }
}

TEST(TextUtil, CapitalizingAgreesWithPythonOnPlainWords) {
  for (const auto& row : referenceTable("case_title.tsv"))
    EXPECT_EQ(util("capitalizedstring", *row[0]), ScriptValue(*row[1])) << *row[0];
}

TEST(TextUtil, CapitalizingFollowsWordBreaks) {
  EXPECT_EQ(util("capitalizedstring", "don't STOP"), ScriptValue("Don't Stop"));
  EXPECT_EQ(util("capitalizedstring", "foo-bar baz.qux"), ScriptValue("Foo-Bar Baz.qux"));
  EXPECT_EQ(util("capitalizedstring", "ǆemal"), ScriptValue("ǅemal"));  // title case letter
  EXPECT_EQ(util("capitalizedstring", ""), ScriptValue(""));
}

TEST(TextUtil, IntegerFormatsAgreeWithCPrintf) {
  for (const auto& row : referenceTable("printf_int.tsv"))
    EXPECT_EQ(util("printfint", *row[0], ScriptValue::integer(std::stoll(*row[1]))),
              ScriptValue(*row[2]))
        << *row[0] << " " << *row[1];
}

TEST(TextUtil, DoubleFormatsAgreeWithCPrintf) {
  for (const auto& row : referenceTable("printf_double.tsv")) {
    const double value = std::stod(*row[1]);
    EXPECT_EQ(util("printffloat", *row[0], ScriptValue::real(value)), ScriptValue(*row[2]))
        << *row[0] << " " << *row[1];
    // The same number also goes in as text, which has to print just as the double from std::stod
    // does.
    EXPECT_EQ(util("printfdouble", *row[0], ScriptValue(*row[1])), ScriptValue(*row[2]))
        << *row[0] << " " << *row[1];
  }
  // %a has no Python form: the C library itself is the reference.
  char expected[64];
  std::snprintf(expected, sizeof expected, "%a", 3.5);
  EXPECT_EQ(util("printffloat", "%a", ScriptValue::real(3.5)), ScriptValue(expected));
}

TEST(TextUtil, ArgumentConversions) {
  EXPECT_EQ(util("printfint", "%d", ScriptValue::real(-3.9)), ScriptValue("-3"));
  EXPECT_EQ(util("printfint", "%d", ScriptValue::boolean(true)), ScriptValue("1"));
  EXPECT_EQ(util("printfint", "%d", ScriptValue("  -42xyz")), ScriptValue("-42"));
  EXPECT_EQ(util("printfint", "%d", ScriptValue("x")), ScriptValue("0"));
  // 1LL << 40 is 1099511627776, so it is held at the 32-bit maximum; keeping only the low 32 bits
  // would print 0.
  EXPECT_EQ(util("printfint", "%d", ScriptValue::integer(1LL << 40)), ScriptValue("2147483647"));
  EXPECT_EQ(util("printfint", "%d", ScriptValue("-99999999999")), ScriptValue("-2147483648"));
  EXPECT_EQ(util("printfint", "%d", ScriptValue::real(1e300)), ScriptValue("2147483647"));
  EXPECT_EQ(util("printffloat", "%.1f", ScriptValue(" 2.5e1x")), ScriptValue("25.0"));
  // strtod would accept this text as not-a-number; the command prints zero instead.
  EXPECT_EQ(util("printffloat", "%.1f", ScriptValue("nan")), ScriptValue("0.0"));
  EXPECT_EQ(util("printffloat", "%.1f", ScriptValue::integer(3)), ScriptValue("3.0"));
  EXPECT_EQ(util("printffloat", "%.1f"), ScriptValue("0.0"));
  EXPECT_EQ(util("printfint", "%1$d!", ScriptValue::integer(5)), ScriptValue("5!"));
}

TEST(TextUtil, FormatsThatDoNotFitOneArgumentAreRefused) {
  // A format needs exactly one conversion, of an integer kind, that reads just the one argument.
  // %*d and %2$d would read a second one, and %5000d asks for a huge width.
  for (const char* format :
       {"no conversion", "%d %d", "%s", "%@", "%p", "%n", "%*d", "%.*d", "%2$d", "%", "abc%", "%f",
        "%lc", "%Ld", "%5000d", "%.99999d", "%d%s", "%hhhd", "%ls"})
    EXPECT_TRUE(util("printfint", format, ScriptValue::integer(1)).isMissing()) << format;
  for (const char* format : {"%d", "%x", "%s", "%f %f", "%Lf%%%e", "%c", "%lld", "plain", "%*f"})
    EXPECT_TRUE(util("printffloat", format, ScriptValue::real(1)).isMissing()) << format;
  // %% prints a percent sign and takes no argument, so one conversion is left.
  EXPECT_EQ(util("printfint", "100%% %d", ScriptValue::integer(1)), ScriptValue("100% 1"));
}

TEST(TextUtil, CharacterConversionStaysValidText) {
  EXPECT_EQ(util("printfint", "[%c]", ScriptValue::integer(65)), ScriptValue("[A]"));
  // Byte 200 (0xC8) alone is not valid UTF-8, so the reply is U+FFFD, encoded as EF BF BD.
  EXPECT_EQ(util("printfint", "%c", ScriptValue::integer(200)), ScriptValue("\xEF\xBF\xBD"));
}

}  // namespace
}  // namespace tarvel
