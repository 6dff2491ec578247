#include <gtest/gtest.h>

#include <string>

#include "values/ScriptValue.h"

namespace tarvel {
namespace {

// Big records find their text keys through an index; every way of changing a record keeps
// what it finds right.
TEST(ScriptRecordIndex, BigRecordsFindEveryKeyAfterEveryChange) {
  ScriptRecord record;
  for (int i = 0; i < 20000; ++i)
    record.set(RecordKey("key" + std::to_string(i)), ScriptValue::integer(i));
  ASSERT_EQ(record.size(), 20000u);
  for (int i = 0; i < 20000; i += 997) {
    const std::string key = "key" + std::to_string(i);
    ASSERT_TRUE(record.find(key)) << key;
    EXPECT_EQ(*record.find(key), ScriptValue::integer(i));
    EXPECT_EQ(*record.find(RecordKey(key)), ScriptValue::integer(i));
  }
  EXPECT_FALSE(record.find("key20000"));
  EXPECT_FALSE(record.find("absent"));

  record.set(RecordKey("key5"), ScriptValue("again"));  // keeps its place
  EXPECT_EQ(record.size(), 20000u);
  EXPECT_EQ(record.entries()[5].second, ScriptValue("again"));

  ScriptRecord copy = record;
  EXPECT_TRUE(record.erase(RecordKey("key0")));
  EXPECT_FALSE(record.find("key0"));
  EXPECT_EQ(*record.find("key19999"), ScriptValue::integer(19999));
  EXPECT_EQ(record.entries()[0].first.text, "key1");
  EXPECT_EQ(*copy.find("key0"), ScriptValue::integer(0)) << "a copy keeps its own index";

  // A code key among them: text keys are still found, and so is the code key.
  record.set(RecordKey::ofCode(fourCharCode("pnam")), ScriptValue("name"));
  EXPECT_EQ(*record.find(RecordKey::ofCode(fourCharCode("pnam"))), ScriptValue("name"));
  EXPECT_EQ(*record.find("key12345"), ScriptValue::integer(12345));
  record.set(RecordKey("later"), ScriptValue::integer(-1));
  EXPECT_EQ(*record.find("later"), ScriptValue::integer(-1));
  EXPECT_TRUE(record.erase(RecordKey("key1")));
  EXPECT_EQ(*record.find("later"), ScriptValue::integer(-1));
  EXPECT_EQ(*record.find("key2"), ScriptValue::integer(2));

  record.clear();
  EXPECT_FALSE(record.find("key2"));
  record.set(RecordKey("key2"), ScriptValue::integer(2));
  EXPECT_EQ(*record.find("key2"), ScriptValue::integer(2));
}

}  // namespace
}  // namespace tarvel
