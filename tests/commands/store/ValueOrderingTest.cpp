/*
 * Checks how sortValues arranges script values under each ValueOrder and how orderNamed turns a
 * script value into such an order. The plain orders are held against results written out by hand.
 * The localized ones are also held against a second sort that calls ICU directly, so both sorts
 * have to run under the same locale. A fixture pins that locale for the length of a test and then
 * puts the old one back, because the default locale is shared by the whole process.
 */
#include <gtest/gtest.h>
#include <unicode/ucol.h>
#include <unicode/uloc.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <cmath>

#include "commands/store/ValueOrdering.h"

namespace tarvel {
namespace {

ScriptList texts(std::initializer_list<const char*> items) {
  ScriptList out;
  for (const char* item : items) out.emplace_back(item);
  return out;
}

// The list is taken by value, so the caller's list stays as it was and one input can be sorted
// again under several orders.
ScriptList sorted(ScriptList values, ValueOrder order) {
  sortValues(values, order);
  return values;
}

// The localized orders are checked in a fixed locale, against ICU used directly.
class LocalizedOrderTest : public testing::Test {
 protected:
  // The name of the old locale has to be copied before uloc_setDefault, which changes what
  // uloc_getDefault answers. resetCollators comes after the switch, so that the orders under test
  // start afresh with the new locale.
  void SetUp() override {
    UErrorCode status = U_ZERO_ERROR;
    previous_ = uloc_getDefault();
    uloc_setDefault("en_US", &status);
    resetCollators();
  }
  // Googletest runs this even after a fatal assertion in the test body, so a failing test does not
  // leave en_US behind. The order is the same as in SetUp: first the locale, then the reset.
  void TearDown() override {
    UErrorCode status = U_ZERO_ERROR;
    uloc_setDefault(previous_.c_str(), &status);
    resetCollators();
  }

  // The same texts sorted by ucol_strcollUTF8 with the attributes the order stands for.
  static std::vector<std::string> referenceSort(std::vector<std::string> items, bool numeric) {
    UErrorCode status = U_ZERO_ERROR;
    UCollator* collator = ucol_open("en_US", &status);
    if (numeric) {
      // Runs of digits compare by their value, so "item 3" comes before "item 20". The strength
      // stays at ICU's default, which still tells "item 3" from "Item 3".
      ucol_setAttribute(collator, UCOL_NUMERIC_COLLATION, UCOL_ON, &status);
    } else {
      // Secondary strength ignores case but not accents: "a" and "A" tie, while "a" and "ä" do
      // not.
      ucol_setStrength(collator, UCOL_SECONDARY);
    }
    // Ties are common here, such as "b" and "B" without regard to case. The stable sort leaves
    // them in input order, which gives the comparison by position one definite answer.
    std::stable_sort(items.begin(), items.end(), [&](const std::string& a, const std::string& b) {
      // Each comparison starts with a fresh status, since ICU functions do nothing when they are
      // handed one that already holds an error.
      UErrorCode s = U_ZERO_ERROR;
      return ucol_strcollUTF8(collator, a.data(), static_cast<int32_t>(a.size()), b.data(),
                              static_cast<int32_t>(b.size()), &s) == UCOL_LESS;
    });
    ucol_close(collator);
    return items;
  }

  std::string previous_;
};

TEST(ValueOrderTest, OrderNamesAreComparedExactly) {
  // A value that is not a text. The last check passes Compare as the second argument and gets it
  // back, which shows that this argument is the answer for whatever names no order.
  const ScriptValue other = ScriptValue::integer(1);
  EXPECT_EQ(orderNamed(ScriptValue("compare"), ValueOrder::None), ValueOrder::Compare);
  EXPECT_EQ(orderNamed(ScriptValue("caseInsensitiveCompare"), ValueOrder::None),
            ValueOrder::CaseInsensitive);
  EXPECT_EQ(orderNamed(ScriptValue("localizedCaseInsensitiveCompare"), ValueOrder::None),
            ValueOrder::LocalizedCaseInsensitive);
  EXPECT_EQ(orderNamed(ScriptValue("localizedStandardCompare"), ValueOrder::None),
            ValueOrder::LocalizedStandard);
  // Another case, a trailing space and an empty text all fall back to the second argument; names
  // are neither trimmed nor folded.
  for (const char* wrong : {"Compare", "caseinsensitivecompare", "localizedStandardCompare ", ""})
    EXPECT_EQ(orderNamed(ScriptValue(wrong), ValueOrder::None), ValueOrder::None) << wrong;
  EXPECT_EQ(orderNamed(other, ValueOrder::Compare), ValueOrder::Compare);
}

TEST(ValueOrderTest, CompareSortsTextsByCharacterCodeAndNumbersByValue) {
  // Capitals have lower codes than small letters ("C" is U+0043, "a" is U+0061), and "ä" (U+00E4)
  // comes after all of ASCII.
  EXPECT_EQ(sorted(texts({"b", "C", "a", "ä", "B"}), ValueOrder::Compare),
            texts({"B", "C", "a", "b", "ä"}));
  // Integers, reals and booleans share one scale, with true counting as 1: -3, 1, 2.5, 10, then 2
  // to the power of 62.
  ScriptList numbers{ScriptValue::integer(10), ScriptValue::real(2.5), ScriptValue::integer(-3),
                     ScriptValue::boolean(true), ScriptValue::int64(1LL << 62)};
  ScriptList expected{ScriptValue::integer(-3), ScriptValue::boolean(true), ScriptValue::real(2.5),
                      ScriptValue::integer(10), ScriptValue::int64(1LL << 62)};
  EXPECT_EQ(sorted(numbers, ValueOrder::Compare), expected);
}

TEST(ValueOrderTest, CaseInsensitiveFoldsCaseThenComparesCodes) {
  EXPECT_EQ(sorted(texts({"b", "C", "a"}), ValueOrder::CaseInsensitive), texts({"a", "b", "C"}));
  // "_" (U+005F) lies between the capital and the small letters; folding puts it first.
  EXPECT_EQ(sorted(texts({"b", "_", "A"}), ValueOrder::CaseInsensitive), texts({"_", "A", "b"}));
  // Texts equal but for case keep their order.
  EXPECT_EQ(sorted(texts({"STRASSE", "straße", "Strasse"}), ValueOrder::CaseInsensitive),
            texts({"STRASSE", "straße", "Strasse"}));
}

TEST(ValueOrderTest, MixedKindsSortWithoutFailing) {
  // The kinds form groups: numbers by value, NaN after them, then texts, missing value, null and
  // the list. NaN needs a fixed place of its own, because it is neither less than nor greater than
  // a number and would otherwise leave a sort without a consistent order.
  ScriptList mixed{ScriptValue("b"),
                   ScriptValue(ScriptList{ScriptValue("x")}),
                   ScriptValue::code(fourCharCode("msng")),
                   ScriptValue::real(std::nan("")),
                   ScriptValue::integer(2),
                   ScriptValue::null(),
                   ScriptValue("a"),
                   ScriptValue::real(1.5)};
  for (ValueOrder order : {ValueOrder::Compare, ValueOrder::CaseInsensitive,
                           ValueOrder::LocalizedCaseInsensitive, ValueOrder::LocalizedStandard}) {
    ScriptList result = sorted(mixed, order);
    ASSERT_EQ(result.size(), mixed.size());
    EXPECT_EQ(result[0], ScriptValue::real(1.5));
    EXPECT_EQ(result[1], ScriptValue::integer(2));
    // NaN is not equal to itself, so it is recognised with isnan and not with EXPECT_EQ.
    EXPECT_TRUE(result[2].isReal() && std::isnan(result[2].realValue()));
    EXPECT_EQ(result[3], ScriptValue("a"));
    EXPECT_EQ(result[4], ScriptValue("b"));
    EXPECT_TRUE(result[5].isMissing());
    EXPECT_TRUE(result[6].isNull());
    EXPECT_TRUE(result[7].isList());
  }
}

TEST(ValueOrderTest, NoneKeepsTheOrder) {
  EXPECT_EQ(sorted(texts({"b", "a"}), ValueOrder::None), texts({"b", "a"}));
}

TEST_F(LocalizedOrderTest, LocalizedOrdersMatchIcuCollationOfTheLocale) {
  // The words differ in case, accents, punctuation, digits and script, and one is empty. "a" comes
  // before "A" in this list, so where case is ignored they must come out in that order too:
  // sortValues has to be as stable as the reference.
  std::vector<std::string> words = {"file10", "File2",  "file1",   "éclair", "eclair", "Eclair",
                                    "zebra",  "Zürich", "zurich",  "a",      "A",      "ä",
                                    "b",      "B",      "_x",      "x-ray",  "xray",   "10",
                                    "9",      "100",    "",        "résumé", "resume", "Ω",
                                    "ω",      "日本",   "item 20", "item 3", "Item 3"};
  ScriptList values;
  for (const auto& word : words) values.emplace_back(word);
  for (bool numeric : {false, true}) {
    ValueOrder order =
        numeric ? ValueOrder::LocalizedStandard : ValueOrder::LocalizedCaseInsensitive;
    ScriptList result = sorted(values, order);
    std::vector<std::string> expected = referenceSort(words, numeric);
    ASSERT_EQ(result.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
      EXPECT_EQ(result[i].text(), expected[i]) << "numeric " << numeric << " at " << i;
  }
}

TEST_F(LocalizedOrderTest, FileBrowserOrderReadsDigitsAsNumbers) {
  // Read as plain characters, "file10" would come before "File2", since "1" is less than "2".
  EXPECT_EQ(sorted(texts({"file10", "File2", "file1"}), ValueOrder::LocalizedStandard),
            texts({"file1", "File2", "file10"}));
  EXPECT_EQ(sorted(texts({"b", "C", "a", "ä"}), ValueOrder::LocalizedCaseInsensitive),
            texts({"a", "ä", "b", "C"}));
}

TEST_F(LocalizedOrderTest, InvalidUtf8SortsWithoutFailing) {
  // The first text holds bytes that never occur in UTF-8; the last one ends in a lead byte without
  // its continuation. No order is expected of them, just that sorting ends with all three values
  // still there.
  ScriptList values{ScriptValue(std::string("\xff\xfe", 2)), ScriptValue("a"),
                    ScriptValue(std::string("b\xc3", 2))};
  for (ValueOrder order : {ValueOrder::Compare, ValueOrder::CaseInsensitive,
                           ValueOrder::LocalizedCaseInsensitive, ValueOrder::LocalizedStandard})
    EXPECT_EQ(sorted(values, order).size(), 3u);
}

}  // namespace
}  // namespace tarvel
