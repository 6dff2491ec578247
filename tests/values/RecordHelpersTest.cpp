/*
 * Pins down the small rules that records and loosely typed values follow: how keys are
 * lower-cased, what stands in for an absent value, how numbers are read from text and narrowed,
 * when values are equal, and how record lookups behave after changes. The tests build their own
 * records, but the null substitutes are settings held outside them, so the test that changes those
 * puts them back.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "values/NumberReading.h"
#include "values/RecordHelpers.h"

namespace tarvel {
namespace {

TEST(LowercaseKeyDictionary, LowersNestedRecordsButNotRecordsInLists) {
  ScriptRecord inner{{"IdleSec", 5}};
  ScriptRecord inList{{"KeepCase", 1}};
  ScriptRecord source{{"MenuItemList", ScriptValue(ScriptList{ScriptValue(inList)})},
                      {"DoAfterSec", ScriptValue(inner)}};
  ScriptRecord lower = lowercaseKeyDictionary(source);
  ASSERT_TRUE(lower.contains("menuitemlist"));
  ASSERT_TRUE(lower.contains("doaftersec"));
  EXPECT_TRUE(lower.find("doaftersec")->record().contains("idlesec"));
  EXPECT_TRUE(lower.find("menuitemlist")->list()[0].record().contains("KeepCase"));
  EXPECT_TRUE(source.contains("MenuItemList")) << "the source stays as it was";
}

TEST(LowercaseKeyDictionary, LaterKeyWinsAndCodeKeysStay) {
  ScriptRecord source;
  source.set("Quit", 0);
  source.set("QUIT", 1);
  source.set(RecordKey::ofCode(fourCharCode("ABCD")), 2);
  ScriptRecord lower = lowercaseKeyDictionary(source);
  // Three keys become two: Quit and QUIT meet as quit with the later value 1, and the code key
  // ABCD is not text, so its case stays.
  EXPECT_EQ(lower.size(), 2u);
  EXPECT_EQ(*lower.find("quit"), 1);
  EXPECT_TRUE(lower.contains(RecordKey::ofCode(fourCharCode("ABCD"))));
  EXPECT_EQ(lowercaseText("ÄÖÜ Straße"), "äöü straße");
}

TEST(NullSubstitutes, AbsentValuesBecomeTheSubstituteOrNull) {
  ScriptRecord record;
  ScriptList list;
  // Start from the unset state, in which an absent value is stored as null; the setting outlives
  // the call that made it.
  setSetObjectNullValue(std::nullopt);
  setAddObjectOrNullObject(std::nullopt);
  setObjectOrNull(record, std::nullopt, "a");
  addObjectOrNull(list, std::nullopt);
  EXPECT_TRUE(record.find("a")->isNull());
  EXPECT_TRUE(list[0].isNull());

  setSetObjectNullValue(ScriptValue::missing());
  setAddObjectOrNullObject(ScriptValue::missing());
  setObjectOrNull(record, std::nullopt, "b");
  setObjectOrNull(record, ScriptValue("v"), "c");
  addObjectOrNull(list, std::nullopt);
  EXPECT_TRUE(record.find("b")->isMissing());
  EXPECT_EQ(*record.find("c"), "v");
  EXPECT_TRUE(list[1].isMissing());
  // Back to unset, or later tests in the same process would get missing where they expect null.
  setSetObjectNullValue(std::nullopt);
  setAddObjectOrNullObject(std::nullopt);
}

TEST(NumberReading, LenientForms) {
  struct Case {
    ScriptValue value;
    std::optional<std::int64_t> integer;
    std::optional<double> real;
  };
  // Text is read up to the first character that does not fit, and the two readers stop at
  // different places: the integer reader takes -3 from -3.5e2x, the real reader -350. Text without
  // a number gives 0, but missing, null and lists give no value at all. Beyond the 64-bit range
  // the integer stays at INT64_MAX.
  Case cases[] = {
      {ScriptValue::int32(5), 5, 5.0},
      {ScriptValue::real(2.9), 2, 2.9},
      {ScriptValue::real(-2.9), -2, -2.9},
      {ScriptValue::boolean(true), 1, 1.0},
      {ScriptValue("12abc"), 12, 12.0},
      {ScriptValue("  -3.5e2x"), -3, -350.0},
      {ScriptValue("abc"), 0, 0.0},
      {ScriptValue(""), 0, 0.0},
      {ScriptValue("nan"), 0, 0.0},
      {ScriptValue("inf"), 0, 0.0},
      {ScriptValue(".5"), 0, 0.5},
      {ScriptValue("99999999999999999999999"), INT64_MAX, 1e23},
      {ScriptValue::missing(), std::nullopt, std::nullopt},
      {ScriptValue(ScriptList{1}), std::nullopt, std::nullopt},
      {ScriptValue::null(), std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value.isText() ? c.value.text() : std::string("non-text"));
    EXPECT_EQ(readInteger(c.value), c.integer);
    auto real = readReal(c.value);
    ASSERT_EQ(real.has_value(), c.real.has_value());
    if (real) {
      EXPECT_DOUBLE_EQ(*real, *c.real);
    }
  }
  EXPECT_TRUE(readFlag(ScriptValue("1")));
  // The whole part 0 decides, so 0.9 is false although it is not zero.
  EXPECT_FALSE(readFlag(ScriptValue("0.9")));
  EXPECT_FALSE(readFlag(ScriptValue::missing()));
}

TEST(NumberReading, NarrowingInto32BitsHoldsAtTheEnds) {
  struct Case {
    std::int64_t given;
    std::int32_t narrowed;
  } integers[] = {{0, 0},
                  {-5, -5},
                  {INT32_MAX, INT32_MAX},
                  {std::int64_t{INT32_MAX} + 1, INT32_MAX},
                  {std::int64_t{1} << 32, INT32_MAX},  // truncation would give 0
                  {INT32_MIN, INT32_MIN},
                  {std::int64_t{INT32_MIN} - 1, INT32_MIN},
                  {INT64_MIN, INT32_MIN}};
  for (const Case& c : integers) EXPECT_EQ(clampedInt32(c.given), c.narrowed) << c.given;
  // Reals are cut toward zero, so -2.9 gives -2, and NaN, which lies near neither end, gives 0. A
  // plain cast of a real outside the 32-bit range would be undefined behaviour in C++.
  struct RealCase {
    double given;
    std::int32_t narrowed;
  } reals[] = {{2.9, 2},
               {-2.9, -2},
               {1e20, INT32_MAX},
               {-1e20, INT32_MIN},
               {4294967296.0, INT32_MAX},
               {std::nan(""), 0},
               {HUGE_VAL, INT32_MAX},
               {-HUGE_VAL, INT32_MIN}};
  for (const RealCase& c : reals) EXPECT_EQ(clampedInt32(c.given), c.narrowed) << c.given;
}

TEST(ScriptValueEquality, NumbersAcrossKindsButNeverTextAndNumber) {
  EXPECT_EQ(ScriptValue::int32(1), ScriptValue::real(1.0));
  EXPECT_EQ(ScriptValue::boolean(true), ScriptValue::int16(1));
  EXPECT_NE(ScriptValue("1"), ScriptValue::int32(1));
  EXPECT_EQ(ScriptValue::code(codes::kMissingValue), ScriptValue::missing());
  // The same fields in another order, with 1 against 1.0: field order does not count for equality,
  // and fields compare across number kinds.
  ScriptRecord a{{"x", 1}, {"y", 2}}, b{{"y", 2}, {"x", 1.0}};
  EXPECT_EQ(ScriptValue(a), ScriptValue(b));
}

TEST(ScriptValueCopies, ChangingACopyLeavesTheOriginal) {
  ScriptValue original(ScriptList{1, 2});
  ScriptValue copy = original;
  copy.list().push_back(3);
  EXPECT_EQ(original.list().size(), 2u);
  EXPECT_EQ(copy.list().size(), 3u);
}

TEST(ScriptRecordIndex, LargeRecordsFindSetAndEraseInOrder) {
  ScriptRecord record;
  for (int i = 0; i < 100; ++i) record.set("k" + std::to_string(i), i);
  EXPECT_EQ(*record.find("k57"), 57);
  record.set("k3", 300);
  EXPECT_EQ(record.entries()[3].second, 300);
  EXPECT_TRUE(record.erase("k10"));
  EXPECT_FALSE(record.contains("k10"));
  EXPECT_EQ(*record.find("k99"), 99);
  // Position 10 held k10; erasing closes the gap and k11 moves down, so positions noted before an
  // erase go stale.
  EXPECT_EQ(record.entries()[10].first.text, "k11");
}

// Lookups are turned away by key length first; lengths that share a bit (64 apart), erased
// keys and cleared records must still answer from the entries.
TEST(ScriptRecordLookup, KeysOfEveryLengthAfterSetEraseAndClear) {
  ScriptRecord record;
  record.set("a", 1);
  // Lengths 1, 65 and 129 differ by multiples of 64 and so share a bit; a match there proves
  // nothing until the key itself is compared.
  record.set(std::string(65, 'b'), 2);
  record.set(RecordKey::ofCode(fourCharCode("pnam")), 3);
  EXPECT_EQ(*record.find("a"), 1);
  EXPECT_EQ(*record.find(std::string(65, 'b')), 2);
  EXPECT_EQ(record.find(std::string(65, 'a')), nullptr);  // same bit as "a", other key
  EXPECT_EQ(record.find(std::string(129, 'a')), nullptr);
  EXPECT_EQ(record.find("pnam"), nullptr);  // a code key is not a text key
  EXPECT_EQ(record.find(""), nullptr);
  EXPECT_TRUE(record.erase("a"));
  EXPECT_EQ(record.find("a"), nullptr);
  record.set("c", 4);
  EXPECT_EQ(*record.find("c"), 4);
  record.set("", 5);
  EXPECT_EQ(*record.find(""), 5);
  record.clear();
  EXPECT_EQ(record.find("c"), nullptr);
  // Clearing must not leave the length test turning away keys that are set afterwards.
  record.set("c", 6);
  EXPECT_EQ(*record.find("c"), 6);
  ScriptRecord copy = record;
  EXPECT_EQ(*copy.find("c"), 6);
}

}  // namespace
}  // namespace tarvel
