/*
 * Checks two steps on script records of notification data: filtering a user info record down to
 * texts and numbers, and rewriting persistent IDs in place as 16-digit hexadecimal text.
 */
#include <gtest/gtest.h>

#include "events/SystemNotifications.h"

namespace tarvel {
namespace {

TEST(NotificationInfoRecord, KeepsTextsAndNumbersWithBooleansAsNumbers) {
  ScriptRecord userInfo{{"text", ScriptValue("a")},
                        {"count", ScriptValue::integer(3)},
                        {"ratio", ScriptValue::real(0.5)},
                        {"on", ScriptValue::boolean(true)},
                        {"off", ScriptValue::boolean(false)},
                        {"list", ScriptValue(ScriptList{ScriptValue("x")})},
                        {"record", ScriptValue(ScriptRecord{{"k", ScriptValue(1)}})},
                        {"none", ScriptValue::null()},
                        {"code", ScriptValue::missing()}};
  ScriptRecord info = notificationInfoRecord(userInfo);
  // Of nine entries five remain; the list, the record, null and the missing value are dropped.
  ASSERT_EQ(info.size(), 5u);
  EXPECT_EQ(*info.find("text"), ScriptValue("a"));
  EXPECT_EQ(*info.find("count"), ScriptValue::integer(3));
  EXPECT_EQ(*info.find("ratio"), ScriptValue::real(0.5));
  ASSERT_TRUE(info.find("on")->isInteger());
  EXPECT_EQ(info.find("on")->integerValue(), 1);
  ASSERT_TRUE(info.find("off")->isInteger());
  EXPECT_EQ(info.find("off")->integerValue(), 0);
  // No user info at all gives an empty record.
  EXPECT_TRUE(notificationInfoRecord(std::nullopt).empty());
}

TEST(NotificationInfoRecord, PersistentIdsInSixteenHexDigits) {
  struct Case {
    ScriptValue value;
    const char* hex;
  };
  // Negative numbers show their two's complement bits, so -1 is sixteen F. 255.9 loses its
  // fraction and becomes 255, FF. A text counts by its leading number after blanks, so 42abc gives
  // 42, or 2A, and a text without one gives zero. 0x20000000000001 is 2^53 + 1, the first whole
  // number a double cannot hold.
  const Case cases[] = {
      {ScriptValue::integer(1234), "00000000000004D2"},
      {ScriptValue::integer(0), "0000000000000000"},
      {ScriptValue::integer(-1), "FFFFFFFFFFFFFFFF"},
      // Exact beyond a double's 53 bits.
      {ScriptValue::integer(0x7FFFFFFFFFFFFFFF), "7FFFFFFFFFFFFFFF"},
      {ScriptValue::integer(0x20000000000001), "0020000000000001"},
      {ScriptValue::real(255.9), "00000000000000FF"},
      {ScriptValue("1234"), "00000000000004D2"},
      {ScriptValue("  42abc"), "000000000000002A"},
      {ScriptValue("nothing"), "0000000000000000"},
  };
  for (const auto& c : cases) {
    for (const char* key :
         {"Library PersistentID", "Playlist PersistentID", "PersistentID", "Persistent ID"}) {
      // Other shows that keys outside the four names stay as they were.
      ScriptRecord info{{key, c.value}, {"Other", ScriptValue(7)}};
      writePersistentIdsInHex(info);
      ASSERT_NE(info.find(key), nullptr);
      EXPECT_EQ(*info.find(key), ScriptValue(c.hex)) << key;
      EXPECT_EQ(*info.find("Other"), ScriptValue(7));
    }
  }
  ScriptRecord absent{{"persistentid", ScriptValue(5)}};
  writePersistentIdsInHex(absent);
  EXPECT_EQ(*absent.find("persistentid"), ScriptValue(5));  // the key is matched exactly
}

}  // namespace
}  // namespace tarvel
