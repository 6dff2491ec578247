// Number operations against Python's decimal module: decimal_cases.tsv is written by
// make_decimal_cases.py (precision 38, ROUND_HALF_UP, the host's exponent range).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

#include "commands/collections/Decimal.h"
#include "commands/collections/NumberCommands.h"
#include "commands/store/DictCommands.h"

namespace tarvel {
namespace {

// x and y keep their kind prefix. exact is the expected decimal text or "missing", real the same
// result as a double, and line the place in the table for failure messages.
struct Row {
  std::string operation, x, y, exact, real;
  int line = 0;
};

// A file that cannot be opened gives an empty vector, not an error, and loops over the rows would
// then pass without checking anything. TableIsThere and the count of checked rows guard against
// that.
std::vector<Row> readRows() {
  std::ifstream file(std::string(TARVEL_SOURCE_DIR) +
                     "/tests/commands/collections/decimal_cases.tsv");
  std::vector<Row> rows;
  std::string line;
  int number = 0;
  while (std::getline(file, line)) {
    // Counted before comments and blank lines are skipped, so the number is the real line in the
    // file.
    ++number;
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> fields;
    std::stringstream stream(line);
    std::string field;
    while (std::getline(stream, field, '\t')) fields.push_back(field);
    // Rows without exactly five fields are dropped silently. A tab at the end of a line adds no
    // empty field, so a row whose last column is empty has four and is dropped too.
    if (fields.size() != 5) continue;
    rows.push_back({fields[0], fields[1], fields[2], fields[3], fields[4], number});
  }
  return rows;
}

// The first character gives the kind, i for integer and r for real, and anything else is text; the
// value starts at the third character. Exactly two characters make an empty text, and fewer make
// substr throw.
ScriptValue operandValue(const std::string& written) {
  std::string body = written.substr(2);
  if (written[0] == 'i') return ScriptValue::integer(std::strtoll(body.c_str(), nullptr, 10));
  if (written[0] == 'r') return ScriptValue::real(std::strtod(body.c_str(), nullptr));
  return ScriptValue(body);
}

// Goes through ScriptValue so that both table tests read an operand the same way. An integer
// always converts; a real or a text may give no decimal.
std::optional<Decimal> operandDecimal(const std::string& written) {
  ScriptValue value = operandValue(written);
  if (value.isInteger()) return Decimal::fromInteger(value.integerValue());
  if (value.isReal()) return Decimal::fromDouble(value.realValue());
  return Decimal::fromText(value.text());
}

// Any operation other than the first three counts as division.
std::optional<Decimal> apply(const std::string& operation, const Decimal& x, const Decimal& y) {
  if (operation == "+") return x.plus(y);
  if (operation == "-") return x.minus(y);
  if (operation == "*") return x.times(y);
  return x.dividedBy(y);
}

TEST(DecimalTableTest, TableIsThere) {
  EXPECT_GT(readRows().size(), 2000u);
}

TEST(DecimalTableTest, DecimalArithmeticMatchesPythonDecimal) {
  for (const Row& row : readRows()) {
    SCOPED_TRACE("line " + std::to_string(row.line) + ": " + row.x + " " + row.operation + " " +
                 row.y);
    auto x = operandDecimal(row.x);
    auto y = operandDecimal(row.y);
    // Stays empty both when an operand is no number and when the operation itself has no result;
    // the table writes "missing" for either.
    std::optional<Decimal> result;
    if (x && y) result = apply(row.operation, *x, *y);
    if (row.exact == "missing") {
      // The message is evaluated only if the check fails, which is when result does hold a value.
      EXPECT_FALSE(result) << result->text();
      continue;
    }
    ASSERT_TRUE(result);
    EXPECT_EQ(result->text(), row.exact);
    // Compared for exact equality, without tolerance: the conversion must round to the same double
    // that strtod gives for the expected text.
    EXPECT_EQ(result->toDouble(), std::strtod(row.real.c_str(), nullptr));
    // The exact text reads back as the same number.
    EXPECT_EQ(Decimal::fromText(result->text()), result);
  }
}

// The same table through the command: X stored with DictsetValue, Y as the operand; the
// reply is the result as a real, missing value leaves X as it was.
TEST(DecimalTableTest, DictHandleNumberMatchesPythonDecimal) {
  int checked = 0;
  for (const Row& row : readRows()) {
    if (row.x[0] == 't') continue;  // a stored text is no number
    SCOPED_TRACE("line " + std::to_string(row.line) + ": " + row.x + " " + row.operation + " " +
                 row.y);
    // A new store for each row, so no result carries over to the next.
    ScriptVariableStore store;
    ScriptValue x = operandValue(row.x);
    DictsetValue(store, {ScriptValue("v"), ScriptValue("x"), x});
    auto reply = DictHandleNumber(store, {ScriptValue("v"), ScriptValue("x"),
                                          ScriptValue(row.operation), operandValue(row.y)});
    ASSERT_TRUE(reply);
    auto stored = DictgetValue(store, {ScriptValue("v"), ScriptValue("x")});
    if (row.exact == "missing") {
      EXPECT_TRUE(reply->isMissing());
      EXPECT_EQ(stored->kind(), x.kind());
      // NaN differs from itself, so a stored NaN can never pass the first comparison; the second
      // half accepts it, and the kind was checked just above.
      EXPECT_TRUE(*stored == x || (x.isReal() && x.realValue() != x.realValue()));
    } else {
      ASSERT_TRUE(reply->isReal());
      EXPECT_EQ(reply->realValue(), std::strtod(row.real.c_str(), nullptr));
      // The command also writes its result back, so X now holds the reply.
      EXPECT_EQ(*stored, *reply);
    }
    ++checked;
  }
  EXPECT_GT(checked, 1000);
}

TEST(DecimalTest, TextReading) {
  struct Case {
    const char* text;
    const char* exact;  // nullptr: no number
  };
  // text() gives a whole coefficient without trailing zeros and a power of ten: " -2.50 " becomes
  // -25E-1. Zero is plain "0" without sign or exponent, which is why "0e999999999999" is accepted
  // while "1e999999999999" is out of range.
  const Case cases[] = {
      {"0.1", "1E-1"},
      {" -2.50 ", "-25E-1"},
      {"+7", "7E0"},
      {".5", "5E-1"},
      {"5.", "5E0"},
      {"1e3", "1E3"},
      {"1E-3", "1E-3"},
      {"-0", "0"},
      {"0e999999999999", "0"},
      {"", nullptr},
      {" ", nullptr},
      {".", nullptr},
      {"-", nullptr},
      {"nan", nullptr},
      {"inf", nullptr},
      {"0x10", nullptr},
      {"1e", nullptr},
      {"1e+", nullptr},
      {"1.2.3", nullptr},
      {"12abc", nullptr},
      {"1 2", nullptr},
      {"1e999999999999", nullptr},
      {"1e-999999999999", nullptr},
      {"\xff", nullptr},
  };
  for (const Case& c : cases) {
    auto value = Decimal::fromText(c.text);
    if (!c.exact) {
      EXPECT_FALSE(value) << c.text;
    } else {
      ASSERT_TRUE(value) << c.text;
      EXPECT_EQ(value->text(), c.exact) << c.text;
    }
  }
}

TEST(DecimalTest, DoublesEnterByTheirShortestForm) {
  EXPECT_EQ(Decimal::fromDouble(0.1)->text(), "1E-1");
  // Taken as 1.1, the product is exactly 1.21, written 121E-2. The full binary value of the double
  // would bring in many more digits.
  EXPECT_EQ(Decimal::fromDouble(1.1)->times(*Decimal::fromDouble(1.1))->text(), "121E-2");
  EXPECT_EQ(Decimal::fromDouble(-0.0)->text(), "0");
  EXPECT_FALSE(Decimal::fromDouble(std::nan("")));
  EXPECT_FALSE(Decimal::fromDouble(HUGE_VAL));
  EXPECT_FALSE(Decimal::fromDouble(1e300));
  // The magnitude of INT64_MIN is one more than INT64_MAX, so it cannot be negated within 64
  // signed bits.
  EXPECT_EQ(Decimal::fromInteger(INT64_MIN).text(), "-9223372036854775808E0");
}

// True for anything strictly between -1 and 1, whatever its sign, zero included.
TEST(DecimalTest, TruncationToZero) {
  EXPECT_TRUE(Decimal().truncatesToZero());
  EXPECT_TRUE(Decimal::fromText("0.999")->truncatesToZero());
  EXPECT_TRUE(Decimal::fromText("-0.5")->truncatesToZero());
  EXPECT_FALSE(Decimal::fromText("1")->truncatesToZero());
  EXPECT_FALSE(Decimal::fromText("-1.5")->truncatesToZero());
  EXPECT_FALSE(Decimal::fromText("1e100")->truncatesToZero());
  EXPECT_TRUE(Decimal::fromText("1e-100")->truncatesToZero());
}

}  // namespace
}  // namespace tarvel
