/*
 * Checks the rules a script value keeps whatever it holds: reading through an accessor that does
 * not match gives a neutral result, copies stay independent, and asking a changeable value for a
 * container of another kind turns it into that container. Script objects are compared by the
 * descriptor object they hold, not by its content.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "values/Descriptor.h"
#include "values/ScriptValue.h"

namespace tarvel {
namespace {

// Every kind answers every accessor: numbers in each other's form, the rest neutral.
TEST(ScriptValue, EveryAccessorAnswersForEveryKind) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    ScriptValue value;
    std::int64_t integer;
    double real;
    bool boolean;
    FourCharCode code;
    std::string text;
    std::size_t listSize;
    std::size_t recordSize;
  };
  // A real too large for an integer reads as 0, not as the nearest end: 1e300 gives 0, and thus
  // false. The smallest int64 is a power of two, which a double holds exactly, so its real form
  // can be compared without a tolerance.
  const Case cases[] = {
      {ScriptValue::null(), 0, 0, false, 0, "", 0, 0},
      {ScriptValue::boolean(true), 1, 1, true, 0, "", 0, 0},
      {ScriptValue::int16(-7), -7, -7, true, 0, "", 0, 0},
      {ScriptValue::uint32(4000000000u), 4000000000, 4e9, true, 0, "", 0, 0},
      {ScriptValue::int64(std::numeric_limits<std::int64_t>::min()),
       std::numeric_limits<std::int64_t>::min(), -9223372036854775808.0, true, 0, "", 0, 0},
      {ScriptValue::real(2.9), 2, 2.9, true, 0, "", 0, 0},
      {ScriptValue::real(-2.9), -2, -2.9, true, 0, "", 0, 0},
      // A real's truth is that of its whole part, as it always was.
      {ScriptValue::real(0.5), 0, 0.5, false, 0, "", 0, 0},
      {ScriptValue::real(1e300), 0, 1e300, false, 0, "", 0, 0},
      {ScriptValue::single(1.5f), 1, 1.5, true, 0, "", 0, 0},
      {ScriptValue::missing(), 0, 0, false, codes::kMissingValue, "", 0, 0},
      {ScriptValue(std::string("a\0b", 3)), 0, 0, false, 0, std::string("a\0b", 3), 0, 0},
      {ScriptValue(ScriptList{1, "x"}), 0, 0, false, 0, "", 2, 0},
      {ScriptValue(ScriptRecord{{"k", 1}}), 0, 0, false, 0, "", 0, 1},
  };
  // The rows are const, so list() and record() only read here; on a changeable value the same
  // calls convert it, as a later test shows.
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.value.kind()));
    EXPECT_EQ(c.value.integerValue(), c.integer);
    EXPECT_EQ(c.value.realValue(), c.real);
    EXPECT_EQ(c.value.booleanValue(), c.boolean);
    EXPECT_EQ(c.value.codeValue(), c.code);
    EXPECT_EQ(c.value.text(), c.text);
    EXPECT_EQ(c.value.list().size(), c.listSize);
    EXPECT_EQ(c.value.record().size(), c.recordSize);
    EXPECT_EQ(c.value.scriptDescriptor(), nullptr);
  }
  // NaN stands outside the table because it never equals itself and would fail the comparison
  // there.
  EXPECT_TRUE(std::isnan(ScriptValue::real(nan).realValue()));
  EXPECT_EQ(ScriptValue::real(nan).integerValue(), 0);
}

TEST(ScriptValue, CopiesShareUntilOneIsChanged) {
  ScriptValue list(ScriptList{1, 2});
  ScriptValue copy = list;
  copy.list().push_back(3);
  EXPECT_EQ(list.list().size(), 2u);
  EXPECT_EQ(copy.list().size(), 3u);

  ScriptValue record(ScriptRecord{{"a", 1}});
  ScriptValue recordCopy = record;
  recordCopy.record().set("b", 2);
  EXPECT_EQ(record.record().size(), 1u);
  EXPECT_EQ(recordCopy.record().size(), 2u);
  EXPECT_NE(record, recordCopy);
}

// Changing the list or record of a value of another kind makes it that container: its old
// content is never read as one.
TEST(ScriptValue, ChangingTheContainerOfAnotherKindMakesThatContainer) {
  ScriptValue text("abc");
  text.list().push_back(1);
  EXPECT_TRUE(text.isList());
  EXPECT_EQ(text, ScriptValue(ScriptList{1}));

  ScriptValue number = ScriptValue::real(2.5);
  number.record().set("k", "v");
  EXPECT_TRUE(number.isRecord());
  // The number is gone, not kept beside the record: 2.5 now reads as 0.
  EXPECT_EQ(number.realValue(), 0);
  EXPECT_EQ(number.record().find("k")->text(), "v");

  // Nothing is written through the reference, yet the call alone drops the list item 1 and leaves
  // an empty record. Code that only wants to look must go through a const value.
  ScriptValue list(ScriptList{1});
  EXPECT_TRUE(list.record().empty());
  EXPECT_TRUE(list.isRecord());
}

TEST(ScriptValue, ScriptObjectsKeepTheirDescriptor) {
  auto descriptor = std::make_shared<const Descriptor>(Descriptor::text("held"));
  ScriptValue script = ScriptValue::script(descriptor);
  ScriptValue copy = script;
  EXPECT_TRUE(copy.isScript());
  EXPECT_EQ(copy.scriptDescriptor(), descriptor);
  EXPECT_EQ(copy, script);
  // The same text in another Descriptor object is not equal, since identity decides.
  EXPECT_NE(copy, ScriptValue::script(std::make_shared<const Descriptor>(*descriptor)));
  EXPECT_EQ(ScriptValue::script(nullptr).scriptDescriptor(), nullptr);
  EXPECT_TRUE(copy.text().empty());
}

}  // namespace
}  // namespace tarvel
