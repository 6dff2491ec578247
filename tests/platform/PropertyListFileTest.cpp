/*
 * Checks how script values are written to property list files and read back. Most values go
 * through a table of round trips, compared with a strict equality that also looks at kinds and
 * record order. Values that a property list cannot express are stored as dictionaries with
 * reserved keys, and the tests pin down both those forms and how records that merely resemble them
 * are treated. The remaining tests read files made by other means, in XML and binary, and cover
 * failures, which give no value or false.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>

#include "platform/PropertyListFile.h"
#include "platform/TempFolder.h"
#include "values/Descriptor.h"

namespace tarvel::platform {
namespace {

using testing_support::TempFolder;

// Strict equality: same kinds all the way down (ScriptValue's own == lets 1 equal 1.0 and
// true), records in the same order.
bool same(const ScriptValue& a, const ScriptValue& b) {
  // Kinds are compared first, so an integer 3 that came back as a real 3.0 counts as a difference.
  // It also lets the cases below use the same accessor on both sides.
  if (a.kind() != b.kind()) return false;
  switch (a.kind()) {
    case ScriptValue::Kind::Null:
      return true;
    case ScriptValue::Kind::Boolean:
      return a.booleanValue() == b.booleanValue();
    case ScriptValue::Kind::Integer:
      return a.integerValue() == b.integerValue();
    case ScriptValue::Kind::Real:
      // NaN is not equal to itself, so two NaNs need their own check. Infinity passes the plain
      // comparison.
      return a.realValue() == b.realValue() ||
             (std::isnan(a.realValue()) && std::isnan(b.realValue()));
    case ScriptValue::Kind::Text:
      return a.text() == b.text();
    case ScriptValue::Kind::Code:
      return a.codeValue() == b.codeValue();
    case ScriptValue::Kind::List:
      // Sizes are checked before the loop so that indexing the second list stays within its
      // bounds.
      if (a.list().size() != b.list().size()) return false;
      for (std::size_t i = 0; i < a.list().size(); ++i) {
        if (!same(a.list()[i], b.list()[i])) return false;
      }
      return true;
    case ScriptValue::Kind::Record:
      if (a.record().size() != b.record().size()) return false;
      // Entries are matched by position and not looked up by key, so the same pairs in another
      // order are unequal.
      for (std::size_t i = 0; i < a.record().size(); ++i) {
        const auto& [keyA, valueA] = a.record().entries()[i];
        const auto& [keyB, valueB] = b.record().entries()[i];
        if (!(keyA == keyB) || !same(valueA, valueB)) return false;
      }
      return true;
    case ScriptValue::Kind::Script:
      return a.scriptDescriptor() == b.scriptDescriptor();
  }
  // The switch has no default label, so a compiler that checks enum switches can point out a kind
  // added later. Until it is handled here, such a value equals nothing.
  return false;
}

// A record that mixes a code key with a text key. Property list dictionaries have only text keys,
// so this one cannot be stored as a plain dictionary.
ScriptValue codeRecord() {
  ScriptRecord record;
  record.set(RecordKey::ofCode(fourCharCode("pnam")), "name");
  record.set(RecordKey("text key"), ScriptValue::int32(3));
  return record;
}

// Escape sequences, a bell and a NUL: bytes an XML property list cannot hold as a string.
const char kControlText[] = "esc \x1b[0m bell \x07 nul \0 end";

// The name becomes part of the test's name, so it must be unique in the table and made of letters,
// digits and underscores.
struct RoundTripCase {
  const char* name;
  ScriptValue value;
};

class PropertyListRoundTrip : public testing::TestWithParam<RoundTripCase> {};

TEST_P(PropertyListRoundTrip, ComesBackUnchanged) {
  TempFolder folder;
  std::string path = folder.file("value.plist");
  const ScriptValue& value = GetParam().value;
  // Each case writes and reads a real file; on failure the file's text is printed, which shows
  // whether the writer or the reader went wrong.
  ASSERT_TRUE(writePropertyListFile(path, value));
  auto back = readPropertyListFile(path);
  ASSERT_TRUE(back.has_value()) << TempFolder::read(path);
  EXPECT_TRUE(same(*back, value)) << TempFolder::read(path);
}

// The cases sit at the edges of the format. -1.2345678901234567e-300 needs 17 significant digits
// to come back exactly, and a whole real such as 3.0 must not turn into an integer. The control
// text is built with sizeof minus 1, which keeps the NUL inside it and drops the terminator. The
// records that look reserved are ordinary data: {"$tarvel-code": "msng"} must come back as that
// record, although a missing value is written in the same form.
const RoundTripCase kRoundTripCases[] = {
    {"true", ScriptValue::boolean(true)},
    {"false", ScriptValue::boolean(false)},
    {"zero", ScriptValue::integer(0)},
    {"negative", ScriptValue::integer(-42)},
    {"int32Max", ScriptValue::integer(std::numeric_limits<std::int32_t>::max())},
    {"int64Big", ScriptValue::integer(std::int64_t{1} << 40)},
    {"int64Min", ScriptValue::integer(std::numeric_limits<std::int64_t>::min())},
    {"int64Max", ScriptValue::integer(std::numeric_limits<std::int64_t>::max())},
    {"real", ScriptValue::real(0.1)},
    {"realWhole", ScriptValue::real(3.0)},
    {"realTiny", ScriptValue::real(-1.2345678901234567e-300)},
    {"realInfinity", ScriptValue::real(std::numeric_limits<double>::infinity())},
    {"realNaN", ScriptValue::real(std::nan(""))},
    {"text", ScriptValue("plain text")},
    {"emptyText", ScriptValue("")},
    {"markup", ScriptValue("<key>&amp;</key> ]]> \"quoted\" 'single'")},
    {"unicode", ScriptValue("日本語 ✓ émoji 🎉")},
    {"spacesAndLineEnds", ScriptValue("  a\tb\r\nc\n  ")},
    {"controlCharacters", ScriptValue(std::string(kControlText, sizeof kControlText - 1))},
    {"null", ScriptValue::null()},
    {"missing", ScriptValue::missing()},
    {"code", ScriptValue::code(fourCharCode("utxt"))},
    {"unprintableCode", ScriptValue::code(0x00FF7F01)},
    {"emptyList", ScriptValue(ScriptList{})},
    {"emptyRecord", ScriptValue(ScriptRecord{})},
    {"mixedList", ScriptValue(ScriptList{ScriptValue::integer(1), "two", ScriptValue::real(3.5),
                                         ScriptValue::boolean(true), ScriptValue::missing(),
                                         ScriptValue::null()})},
    {"recordOrderKept", ScriptValue(ScriptRecord{{"zeta", ScriptValue::integer(1)},
                                                 {"alpha", ScriptValue::integer(2)},
                                                 {"Mid", ScriptValue::integer(3)}})},
    {"unicodeKeys", ScriptValue(ScriptRecord{{"名前", "値"}, {"ключ", "значение"}})},
    {"keyWithControlCharacter", ScriptValue(ScriptRecord{{std::string("a\x01z"), "v"}})},
    {"codeKeys", codeRecord()},
    {"reservedLookingRecord", ScriptValue(ScriptRecord{{"$tarvel-code", "msng"}})},
    {"reservedLookingNull",
     ScriptValue(ScriptRecord{{"$tarvel-null", ScriptValue::boolean(true)}})},
    {"nested",
     ScriptValue(ScriptRecord{
         {"Dict", ScriptRecord{{"store", ScriptRecord{{"count", ScriptValue::integer(7)},
                                                      {"items", ScriptList{"a", ScriptList{"b"}}},
                                                      {"none", ScriptValue::missing()}}}}},
         {"frames", ScriptList{ScriptRecord{{"x", ScriptValue::real(1.5)}}, codeRecord()}}})},
};

// The lambda names each test after its case, so a failure shows "int64Min" instead of an index.
INSTANTIATE_TEST_SUITE_P(Values, PropertyListRoundTrip, testing::ValuesIn(kRoundTripCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PropertyListFile, IntegersReadAsThirtyTwoOrSixtyFourBit) {
  TempFolder folder;
  std::string path = folder.file("n.plist");
  ASSERT_TRUE(writePropertyListFile(
      path, ScriptList{ScriptValue::int16(5), ScriptValue::uint32(4000000000u)}));
  auto back = readPropertyListFile(path);
  ASSERT_TRUE(back && back->isList());
  // The width is chosen by the value, not by the type it was written from: 5 was 16 bits wide and
  // comes back as 32. 4000000000 is above 2147483647, so it needs 64 bits even though it fitted an
  // unsigned 32-bit integer.
  EXPECT_EQ(back->list()[0].storage(), ScriptValue::Storage::Int32);
  EXPECT_EQ(back->list()[1].storage(), ScriptValue::Storage::Int64);
  EXPECT_EQ(back->list()[1].integerValue(), 4000000000ll);
}

TEST(PropertyListFile, AScriptIsStoredAsAMarkerAndReadsBackAsMissingValue) {
  TempFolder folder;
  std::string path = folder.file("s.plist");
  auto descriptor = std::make_shared<Descriptor>(Descriptor::ofType(fourCharCode("scpt"), ""));
  ASSERT_TRUE(writePropertyListFile(path, ScriptList{ScriptValue::script(descriptor)}));
  auto back = readPropertyListFile(path);
  ASSERT_TRUE(back.has_value());
  // Storing a script loses it on purpose of the format: the list keeps its length, with a missing
  // value in the script's place.
  EXPECT_TRUE(same(*back, ScriptList{ScriptValue::missing()}));
}

TEST(PropertyListFile, WritesAReadableXmlPropertyList) {
  TempFolder folder;
  std::string path = folder.file("x.plist");
  ASSERT_TRUE(writePropertyListFile(path, ScriptRecord{{"Dict", ScriptRecord{}}}));
  std::string xml = TempFolder::read(path);
  EXPECT_NE(xml.find("<?xml"), std::string::npos);
  EXPECT_NE(xml.find("<plist"), std::string::npos);
  EXPECT_NE(xml.find("<key>Dict</key>"), std::string::npos);
  // Nothing but the target may remain in the folder, so a writer that goes through a temporary
  // file has to clean it up or rename it.
  EXPECT_EQ(folder.entries(), (std::vector<std::string>{"x.plist"}));
}

TEST(PropertyListFile, ValuesWithoutAPropertyListFormUseTheReservedDictionaries) {
  TempFolder folder;
  std::string path = folder.file("r.plist");
  ASSERT_TRUE(writePropertyListFile(path, ScriptList{ScriptValue::missing(), ScriptValue::null()}));
  std::string xml = TempFolder::read(path);
  // These keys are the format on disk. Changing them would leave existing files readable only as
  // ordinary records, without their missing values and nulls.
  EXPECT_NE(xml.find("<key>$tarvel-code</key>"), std::string::npos) << xml;
  EXPECT_NE(xml.find("<string>msng</string>"), std::string::npos) << xml;
  EXPECT_NE(xml.find("<key>$tarvel-null</key>"), std::string::npos) << xml;
}

// A hand-written file with the kinds a script never writes.
TEST(PropertyListFile, ReadsDatesAsIsoTextAndDataAsTextWhenUtf8) {
  TempFolder folder;
  std::string path = folder.file("info.plist");
  TempFolder::write(path, R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
  <key>CFBundleIdentifier</key><string>org.example.demo</string>
  <key>when</key><date>2026-12-22T06:12:03Z</date>
  <key>utf8data</key><data>aGVsbG8gw6k=</data>
  <key>binary</key><data>//79</data>
  <key>list</key><array><data>//79</data><integer>-7</integer><true/></array>
  <key>CFBundleURLTypes</key>
  <array><dict><key>CFBundleURLSchemes</key><array><string>demo</string></array></dict></array>
</dict>
</plist>
)");
  auto back = readPropertyListFile(path);
  ASSERT_TRUE(back && back->isRecord());
  // Data that is not UTF-8 has no text form and is left out: the key "binary" is absent, and the
  // list of three items comes back with two, so later items move up. The date keeps the spelling
  // it has in the file.
  ScriptValue expected = ScriptRecord{
      {"CFBundleIdentifier", "org.example.demo"},
      {"when", "2026-12-22T06:12:03Z"},
      {"utf8data", "hello é"},
      {"list", ScriptList{ScriptValue::integer(-7), ScriptValue::boolean(true)}},
      {"CFBundleURLTypes", ScriptList{ScriptRecord{{"CFBundleURLSchemes", ScriptList{"demo"}}}}}};
  EXPECT_TRUE(same(*back, expected));
}

TEST(PropertyListFile, ReadsBinaryPropertyLists) {
  // bplist00 holding the dictionary {"a": 1}.
  const unsigned char binary[] = {
      'b',  'p', 'l', 'i', 's', 't', '0', '0', 0xD1, 0x01, 0x02, 0x51, 'a', 0x10, 0x01, 0x08, 0x0B,
      0x0D, 0,   0,   0,   0,   0,   0,   1,   1,    0,    0,    0,    0,   0,    0,    0,    3,
      0,    0,   0,   0,   0,   0,   0,   0,   0,    0,    0,    0,    0,   0,    0,    0x0F};
  TempFolder folder;
  std::string path = folder.file("b.plist");
  // The length is passed explicitly because the bytes contain zeros, where a C string would end.
  // The reader gets no hint about the format and has to recognise it from the content.
  TempFolder::write(path, std::string(reinterpret_cast<const char*>(binary), sizeof binary));
  auto back = readPropertyListFile(path);
  ASSERT_TRUE(back.has_value());
  EXPECT_TRUE(same(*back, ScriptRecord{{"a", ScriptValue::integer(1)}}));
}

TEST(PropertyListFile, MissingEmptyOrGarbageFilesGiveNoValue) {
  TempFolder folder;
  // No file, an empty file, plain text, XML cut off inside a key and a folder all give the same
  // answer, so a caller cannot tell from the result which one it was.
  EXPECT_FALSE(readPropertyListFile(folder.file("missing.plist")));
  TempFolder::write(folder.file("empty.plist"), "");
  EXPECT_FALSE(readPropertyListFile(folder.file("empty.plist")));
  TempFolder::write(folder.file("garbage.plist"), "this is not a property list");
  EXPECT_FALSE(readPropertyListFile(folder.file("garbage.plist")));
  TempFolder::write(folder.file("cut.plist"), "<?xml version=\"1.0\"?><plist><dict><key>a");
  EXPECT_FALSE(readPropertyListFile(folder.file("cut.plist")));
  EXPECT_FALSE(readPropertyListFile(folder.path()));
}

TEST(PropertyListFile, MalformedReservedFormsReadAsOrdinaryRecords) {
  TempFolder folder;
  std::string path = folder.file("odd.plist");
  TempFolder::write(path, R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><array>
<dict><key>$tarvel-code</key><string>toolong</string></dict>
<dict><key>$tarvel-record</key><string>not pairs</string></dict>
</array></plist>
)");
  auto back = readPropertyListFile(path);
  ASSERT_TRUE(back.has_value());
  // A code has four characters and "toolong" has seven, and the second value is a text instead of
  // pairs. Neither fits its reserved form, so both dictionaries are kept as plain records and no
  // data is lost.
  EXPECT_TRUE(same(*back, ScriptList{ScriptRecord{{"$tarvel-code", "toolong"}},
                                     ScriptRecord{{"$tarvel-record", "not pairs"}}}));
}

TEST(PropertyListFile, WriteFailsWhenTheFolderIsMissing) {
  TempFolder folder;
  // The writer does not create parent folders. A caller has to make them first, or it gets false.
  EXPECT_FALSE(writePropertyListFile(folder.file("no/such.plist"), ScriptValue("x")));
}

}  // namespace
}  // namespace tarvel::platform
