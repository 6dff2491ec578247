/*
 * Checks that script records become JSON objects with their entries in record order, even when
 * there are many or when two keys get the same name.
 */
#include <gtest/gtest.h>

#include "app/JsonValues.h"

namespace tarvel {
namespace {

TEST(JsonRecords, BigRecordsKeepEveryEntryInOrder) {
  ScriptRecord record;
  // Keys count down while values count up, so k49999 holds 0 and comes first; sorting by key would
  // put k0 there.
  for (int i = 0; i < 50000; ++i)
    record.set(RecordKey("k" + std::to_string(49999 - i)), ScriptValue::integer(i));
  Json json = jsonFromScriptRecord(record);
  ASSERT_EQ(json.size(), 50000u);
  auto it = json.begin();
  EXPECT_EQ(it.key(), "k49999");
  EXPECT_EQ(it.value(), 0);
  EXPECT_EQ(json["k0"], 49999);
  EXPECT_EQ(jsonFromScriptValue(ScriptValue(record)), json);
}

TEST(JsonRecords, CodeKeysAreNamedAndACollidingTextKeyKeepsOnePlace) {
  ScriptRecord record;
  record.set(RecordKey("$code:pnam"), ScriptValue("text key"));
  record.set(RecordKey::ofCode(fourCharCode("pnam")), ScriptValue("code key"));
  record.set(RecordKey("z"), ScriptValue::integer(1));
  // The later value wins but takes the earlier key's place, ahead of z.
  EXPECT_EQ(jsonFromScriptRecord(record).dump(), R"({"$code:pnam":"code key","z":1})");
  EXPECT_EQ(jsonFromScriptRecord(ScriptRecord()).dump(), "{}");
}

}  // namespace
}  // namespace tarvel
