/*
 * Checks the conversion between script descriptors and host values in both directions, and a third
 * path that lower-cases record keys while it converts. Descriptors are built by hand, converted,
 * and compared by value and by storage, since the storage decides which script type a number gets
 * on the way back. Failing input matters as much as good input: a lone unconvertible value gives
 * an empty optional, while the containers around it react in different ways.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "values/Conversion.h"
#include "values/RecordHelpers.h"

namespace tarvel {
namespace {

// A descriptor of a type no conversion knows, whose bytes are not text: it has no host
// value, which makes the lists and records around it fail.
Descriptor unconvertible() {
  // The length 3 is passed because the bytes start with a zero, at which a plain C string would
  // end and leave the descriptor empty.
  return Descriptor::ofType(fourCharCode("alis"), std::string("\x00\x01\xff", 3));
}

TEST(ScriptValueFromDescriptor, ScalarTypes) {
  struct Case {
    const char* name;
    Descriptor descriptor;
    ScriptValue expected;
    // Checked apart from the value, because numbers of different widths compare equal: an int32
    // where an int16 is due would pass a comparison by value.
    ScriptValue::Storage storage;
  };
  std::u16string utf16 = u"Grüße";
  // In the pstr row the first byte is a length, so 3 keeps abc of abcdef. Its literal is split in
  // two because a hex escape takes in every hex digit after it, and a to f are hex digits. The
  // true and fals rows carry no bytes, so the type code alone gives the value.
  Case cases[] = {
      {"utf8", Descriptor::text("abc"), ScriptValue("abc"), ScriptValue::Storage::None},
      {"utxt", Descriptor::utf16Text(utf16), ScriptValue("Grüße"), ScriptValue::Storage::None},
      {"TEXT", Descriptor::ofType(fourCharCode("TEXT"), "plain"), ScriptValue("plain"),
       ScriptValue::Storage::None},
      {"pstr",
       Descriptor::ofType(fourCharCode("pstr"), std::string("\x03"
                                                            "abcdef")),
       ScriptValue("abc"), ScriptValue::Storage::None},
      {"shor", Descriptor::int16(-7), ScriptValue::int16(-7), ScriptValue::Storage::Int16},
      {"long", Descriptor::int32(123456), ScriptValue::int32(123456), ScriptValue::Storage::Int32},
      {"magn", Descriptor::uint32(4000000000u), ScriptValue::uint32(4000000000u),
       ScriptValue::Storage::UInt32},
      {"comp", Descriptor::int64(1LL << 40), ScriptValue::int64(1LL << 40),
       ScriptValue::Storage::Int64},
      {"sing", Descriptor::single(1.5f), ScriptValue::single(1.5f), ScriptValue::Storage::Single},
      {"doub", Descriptor::real(2.25), ScriptValue::real(2.25), ScriptValue::Storage::Double},
      {"bool", Descriptor::boolean(true), ScriptValue::boolean(true), ScriptValue::Storage::None},
      {"true", Descriptor::ofType(fourCharCode("true"), ""), ScriptValue::boolean(true),
       ScriptValue::Storage::None},
      {"fals", Descriptor::ofType(fourCharCode("fals"), ""), ScriptValue::boolean(false),
       ScriptValue::Storage::None},
      {"type msng", Descriptor::typeCode(codes::kMissingValue), ScriptValue::missing(),
       ScriptValue::Storage::None},
      {"enum", Descriptor::enumerated(fourCharCode("yes ")),
       ScriptValue::code(fourCharCode("yes ")), ScriptValue::Storage::None},
      {"null", Descriptor::null(), ScriptValue::null(), ScriptValue::Storage::None},
      {"evnt", Descriptor::ofType(fourCharCode("evnt"), "ascrpsbr"), ScriptValue("ascrpsbr"),
       ScriptValue::Storage::None},
      {"file URL coerced to text", Descriptor::ofType(fourCharCode("furl"), "file:///tmp/x"),
       ScriptValue("file:///tmp/x"), ScriptValue::Storage::None},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto value = scriptValueFromDescriptor(c.descriptor);
    ASSERT_TRUE(value.has_value());
    EXPECT_EQ(value->kind(), c.expected.kind());
    EXPECT_EQ(*value, c.expected);
    EXPECT_EQ(value->storage(), c.storage);
  }
}

TEST(ScriptValueFromDescriptor, UnconvertibleValuesAndWhatTheyDoToTheirContainers) {
  EXPECT_FALSE(scriptValueFromDescriptor(unconvertible()).has_value());

  // A list swallows the failure: the optional is filled, but with null, and the good item 1 is
  // lost with it.
  auto list = scriptValueFromDescriptor(Descriptor::list({Descriptor::int32(1), unconvertible()}));
  ASSERT_TRUE(list);
  EXPECT_TRUE(list->isNull());

  // A record keyed by codes reacts as a list does: one bad field turns the whole into null,
  // although pnam converts.
  auto termRecord = scriptValueFromDescriptor(Descriptor::record(
      {{fourCharCode("pnam"), Descriptor::text("x")}, {fourCharCode("bad "), unconvertible()}}));
  ASSERT_TRUE(termRecord);
  EXPECT_TRUE(termRecord->isNull());

  // With text labels the result is still a record, but an empty one, and the good field is dropped
  // too. A caller can't tell it from a record that had no fields.
  auto userRecord = scriptValueFromDescriptor(
      Descriptor::userRecord({{"good", Descriptor::int32(1)}, {"bad", unconvertible()}}));
  ASSERT_TRUE(userRecord);
  ASSERT_TRUE(userRecord->isRecord());
  EXPECT_TRUE(userRecord->record().empty());

  // The user fields are a flat list of label, value, label, value. Three items leave the label x
  // without a value, and the whole record becomes null instead of keeping label = 1.
  Descriptor odd = Descriptor::record(
      {{codes::kUserFields, Descriptor::list({Descriptor::text("label"), Descriptor::int32(1),
                                              Descriptor::text("x")})}});
  auto oddRecord = scriptValueFromDescriptor(odd);
  ASSERT_TRUE(oddRecord);
  EXPECT_TRUE(oddRecord->isNull());
}

TEST(ScriptValueFromDescriptor, UserFieldsWinOverTermLabels) {
  Descriptor mixed = Descriptor::record(
      {{fourCharCode("pnam"), Descriptor::text("term")},
       {codes::kUserFields,
        Descriptor::list({Descriptor::text("MenuItemList"), Descriptor::int32(3)})}});
  // Both kinds of label are present, so only MenuItemList = 3 survives; the size check of 1 proves
  // that pnam was dropped.
  auto value = scriptValueFromDescriptor(mixed);
  ASSERT_TRUE(value && value->isRecord());
  ASSERT_EQ(value->record().size(), 1u);
  EXPECT_EQ(*value->record().find("MenuItemList"), ScriptValue::int32(3));

  auto terms = scriptValueFromDescriptor(
      Descriptor::record({{fourCharCode("pnam"), Descriptor::text("term")}}));
  ASSERT_TRUE(terms && terms->isRecord());
  EXPECT_EQ(*terms->record().find(RecordKey::ofCode(fourCharCode("pnam"))), ScriptValue("term"));
}

// The one-pass conversion must give what converting and then lower-casing gives.
TEST(ScriptValueWithLowercaseKeys, AgreesWithConvertingThenLowercasing) {
  // The second row is taken again by index after the loop, so new rows belong after it. In the row
  // with Key, other and KEY the values 1, 2, 3 become key = 3 and other = 2.
  const std::vector<Descriptor> cases = {
      Descriptor::userRecord(
          {{"idleSec", Descriptor::int32(5)}, {"Result", Descriptor::text("ok")}}),
      // Nested records are lower-cased, records inside lists are not.
      Descriptor::userRecord(
          {{"MenuBar", Descriptor::userRecord(
                           {{"Inner", Descriptor::userRecord({{"DEEP", Descriptor::int32(1)}})}})},
           {"Items",
            Descriptor::list({Descriptor::userRecord({{"KeepMe", Descriptor::int32(2)}})})}}),
      // Two labels that meet once lower-cased: the later value, the earlier place.
      Descriptor::userRecord({{"Key", Descriptor::int32(1)},
                              {"other", Descriptor::int32(2)},
                              {"KEY", Descriptor::int32(3)}}),
      // Non-ASCII labels lower-case the Unicode way.
      Descriptor::userRecord({{"\xC3\x84RGER", Descriptor::int32(1)}}),
      // Term labels stay; the records in their fields are lower-cased.
      Descriptor::record(
          {{fourCharCode("pnam"), Descriptor::userRecord({{"Name", Descriptor::text("x")}})}}),
      // A field that does not convert empties the record, in both.
      Descriptor::userRecord({{"A", Descriptor::int32(1)}, {"B", unconvertible()}}),
      Descriptor::list({Descriptor::userRecord({{"InList", Descriptor::int32(1)}})}),
      Descriptor::text("not a record"),
  };
  for (const auto& d : cases) {
    auto plain = scriptValueFromDescriptor(d);
    auto lowered = scriptValueWithLowercaseKeys(d);
    ASSERT_EQ(plain.has_value(), lowered.has_value());
    if (!plain) continue;
    if (plain->isRecord()) {
      ASSERT_TRUE(lowered->isRecord());
      EXPECT_EQ(lowered->record(), lowercaseKeyDictionary(plain->record()));
    } else {
      EXPECT_EQ(*lowered, *plain);
    }
  }
  // Agreement alone would also hold if both paths made the same mistake, so the nested row is
  // checked against literal keys: MenuBar is found as menubar, while KeepMe inside the list keeps
  // its case.
  auto nested = scriptValueWithLowercaseKeys(cases[1]);
  ASSERT_TRUE(nested && nested->isRecord());
  EXPECT_TRUE(nested->record().find("menubar"));
  const ScriptValue* items = nested->record().find("items");
  ASSERT_TRUE(items && items->isList());
  EXPECT_TRUE(items->list()[0].record().find("KeepMe"));
}

TEST(DescriptorFromScriptValue, StorageDecidesTheScriptType) {
  struct Case {
    ScriptValue value;
    const char* type;
  };
  Case cases[] = {
      {ScriptValue("t"), "utf8"},          {ScriptValue::boolean(false), "bool"},
      {ScriptValue::int16(3), "shor"},     {ScriptValue::int32(3), "long"},
      {ScriptValue::uint32(3), "magn"},    {ScriptValue::int64(3), "comp"},
      {ScriptValue::single(1.f), "sing"},  {ScriptValue::real(1.0), "doub"},
      {ScriptValue::null(), "null"},       {ScriptValue::missing(), "type"},
      {ScriptValue(ScriptList{}), "list"}, {ScriptValue(ScriptRecord{{"a", 1}}), "reco"},
  };
  for (const auto& c : cases) {
    auto descriptor = descriptorFromScriptValue(c.value);
    ASSERT_TRUE(descriptor);
    // The type is compared before the round trip because equality crosses number kinds: a 3 sent
    // as long instead of shor would still equal the original after coming back.
    EXPECT_EQ(fourCharCodeText(descriptor->type), c.type);
    auto back = scriptValueFromDescriptor(*descriptor);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, c.value);
  }
}

TEST(DescriptorFromScriptValue, MixedKeysHaveNoScriptValueAndSpoilTheirList) {
  // One text key and one code key in the same record. The failure spreads as an empty optional,
  // also out of the list, unlike the reading direction, where a list with a bad item becomes null.
  ScriptRecord mixed;
  mixed.set("text", 1);
  mixed.set(RecordKey::ofCode(fourCharCode("pnam")), 2);
  EXPECT_FALSE(descriptorFromScriptValue(ScriptValue(mixed)).has_value());
  EXPECT_FALSE(
      descriptorFromScriptValue(ScriptValue(ScriptList{1, ScriptValue(mixed)})).has_value());
}

TEST(DescriptorFromScriptValue, RecordKeepsFieldOrderAsUserFields) {
  ScriptRecord record;
  record.set("zeta", 1);
  record.set("alpha", 2);
  auto descriptor = descriptorFromScriptValue(ScriptValue(record));
  ASSERT_TRUE(descriptor);
  const Descriptor* fields = descriptor->field(codes::kUserFields);
  ASSERT_NE(fields, nullptr);
  // Two fields give four items, zeta, 1, alpha, 2, so the labels sit at positions 0 and 2. Sorted
  // fields would put alpha first.
  ASSERT_EQ(fields->items.size(), 4u);
  EXPECT_EQ(fields->items[0].bytes, "zeta");
  EXPECT_EQ(fields->items[2].bytes, "alpha");
}

}  // namespace
}  // namespace tarvel
