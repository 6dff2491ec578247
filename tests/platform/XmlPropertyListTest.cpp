/*
 * Holds the project's own XML property list writer and reader against the library, which serves as
 * the reference. Values are written by both and the texts compared; texts are then read by both
 * and the results compared. The reader may decline a text, and the tests fix which texts it takes
 * and which it leaves to the library. The last tests cover the nesting limit, the progress reports
 * during a long read, and the file function that falls back to the library when needed.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <string>

#include "platform/Files.h"
#include "platform/PropertyListFile.h"
#include "platform/common/PropertyListLibrary.h"
#include "platform/common/XmlPropertyList.h"

namespace tarvel::platform {
namespace {

using propertylist::readWithLibrary;
using propertylist::xmlWithLibrary;

// Values compared strictly: kinds, number storage and order, as the library writes them.
std::string strict(const std::optional<ScriptValue>& value) {
  // Comparing the written text catches what == on numbers would miss: 0.0 equals -0.0, and NaN
  // does not even equal itself. "(none)" cannot be mistaken for XML.
  return value ? xmlWithLibrary(*value) : "(none)";
}

// Each round wraps the value in a list of two: the text again, and everything built so far. A
// depth of 12 gives 13 copies of the text, one beside each nested list and one innermost, so the
// same text is written at many indentations.
ScriptValue nestedTexts(int depth, const std::string& text) {
  ScriptValue value(text);
  for (int i = 0; i < depth; ++i) value = ScriptValue(ScriptList{ScriptValue(text), value});
  return value;
}

std::vector<ScriptValue> values() {
  // The last part passes its length, 2, because the zero byte would otherwise end the literal and
  // drop both bytes.
  const std::string bytes = std::string("\x01\x02 data that is long enough to wrap ") +
                            std::string(200, 'x') + std::string("\x00\xff", 2);
  // Mixes a key given as a four-character code with a plain text key in one record.
  ScriptRecord codeKeys;
  codeKeys.set(RecordKey::ofCode(fourCharCode("pnam")), ScriptValue("n"));
  codeKeys.set(RecordKey("text"), ScriptValue::integer(1));
  ScriptRecord nested{{"z", ScriptValue::integer(1)},
                      {"a", ScriptValue(ScriptList{ScriptValue::real(0.5), ScriptValue("s")})},
                      {"empty record", ScriptValue(ScriptRecord())},
                      {"empty list", ScriptValue(ScriptList())},
                      {"k<&>\"'", ScriptValue("v")}};
  // Covers the edges of each kind: both ends of the 64-bit range, 4294967296 as the first number
  // past 32 bits, empty texts and containers, and characters that XML must escape. The text of 57
  // letters and one control byte is 58 bytes long, so as base64 it is 19 full groups of three (76
  // characters) and a last group with two padding signs.
  std::vector<ScriptValue> all = {
      ScriptValue::integer(0),
      ScriptValue::integer(-5),
      ScriptValue::integer(std::numeric_limits<std::int64_t>::max()),
      ScriptValue::integer(std::numeric_limits<std::int64_t>::min()),
      ScriptValue::integer(4294967296),
      ScriptValue::boolean(true),
      ScriptValue::boolean(false),
      ScriptValue(""),
      ScriptValue("a<b>&c\"d'e é ✓\ttab\nline\rreturn"),
      ScriptValue(bytes),
      ScriptValue(std::string(57, 'y') + "\x01"),
      nestedTexts(12, bytes),
      ScriptValue(nested),
      ScriptValue(codeKeys),
      ScriptValue(ScriptRecord{{"$tarvel-null", ScriptValue::boolean(true)}}),
      ScriptValue::null(),
      ScriptValue::missing(),
      ScriptValue::code(0x00010203),
      ScriptValue(ScriptList{ScriptValue::null(), ScriptValue::code(fourCharCode("abcd"))}),
  };
  // Includes negative zero, the smallest positive double (5e-324), NaN and both infinities, as
  // well as 1.0 / 3, which has no short exact decimal form.
  for (double real : {0.1, 2.5, 3.0, 0.0, -0.0, 1e300, -1e-7, 1e21, 123456789012.5, 5e-324,
                      std::nan(""), HUGE_VAL, -HUGE_VAL, 1.0 / 3})
    all.push_back(ScriptValue::real(real));
  return all;
}

TEST(XmlPropertyList, WritesWhatTheLibraryWrites) {
  for (const ScriptValue& value : values()) {
    const std::string library = xmlWithLibrary(value);
    // The comparison is of exact text, so indentation, line wrapping and number formatting must
    // agree too.
    EXPECT_EQ(xmlplist::write(value), library) << library;
  }
}

// What the writer writes is read by this reader itself, and reads as the library reads it.
TEST(XmlPropertyList, ReadsItsOwnTextAsTheLibraryDoes) {
  for (const ScriptValue& value : values()) {
    const std::string text = xmlplist::write(value);
    ScriptValue read;
    const auto library = readWithLibrary(text);
    // A top-level value with no form (data that is no text) is left to the library.
    if (!library) continue;
    // 200 is the nesting limit, far above the deepest value in the list.
    ASSERT_EQ(xmlplist::read(text, 200, read), xmlplist::ReadOutcome::Read) << text;
    EXPECT_EQ(strict(read), strict(library)) << text;
  }
}

// Texts written by hand: what this reader takes reads as the library reads it; the rest it
// leaves to the library.
TEST(XmlPropertyList, HandWrittenTextsReadAsTheLibraryReadsThem) {
  // Every case follows a declaration and a comment, so the reader has to get past both before it
  // reaches the body.
  const std::string head = "<?xml version=\"1.0\"?>\n<!-- a comment -->\n<plist version=\"1.0\">";
  struct Case {
    std::string body;
    bool handled;
  };
  // handled says whether this reader takes the text itself; false does not mean that the library
  // would reject it. Small differences decide: "+7" is taken, while " 5", "010" and "0x10" are
  // not. A repeated key is left to the library as well.
  const Case cases[] = {
      {"<dict>\n  <key>a</key> <integer>+7</integer>\n<key>b</key><string/></dict>", true},
      {"<array><string>&#65;&#x42;&quot;&apos;&lt;&#233;</string><real>1e3</real></array>", true},
      {"<array><real>-2.50</real><real>nan</real><real>-infinity</real><true/></array>", true},
      {"<dict><key>d</key><data> AAEC\n AwQ= </data><key>t</key><data>aGk=</data></dict>", true},
      {"<array><integer>18446744073709551615</integer><integer>-1</integer></array>", true},
      {"<dict><key>$tarvel-code</key><string>msng</string></dict>", true},
      {"<dict/>", true},
      {"<array><integer>0x10</integer></array>", false},
      {"<array><integer>010</integer></array>", false},
      {"<array><integer> 5</integer></array>", false},
      {"<array><real> 2</real></array>", false},
      {"<array><string><![CDATA[x<y]]></string></array>", false},
      {"<array><date>2020-01-02T03:04:05Z</date></array>", false},
      {"<dict><key>a</key><integer>1</integer><key>a</key><integer>2</integer></dict>", false},
      {"<array><string>&nbsp;</string></array>", false},
      {"<array><integer>1</integer>", false},
  };
  for (const Case& c : cases) {
    const std::string text = head + c.body + "</plist>\n";
    ScriptValue read;
    const auto outcome = xmlplist::read(text, 200, read);
    // Only Read or not Read is compared, so the case table does not fix which other outcome a
    // declined text gives.
    EXPECT_EQ(outcome == xmlplist::ReadOutcome::Read, c.handled) << c.body;
    if (outcome == xmlplist::ReadOutcome::Read) {
      EXPECT_EQ(strict(read), strict(readWithLibrary(text))) << c.body;
    }
  }
}

TEST(XmlPropertyList, NestingPastTheLimitIsTooDeep) {
  // The outermost of the five arrays counts as level 0 and the innermost as level 4, so a limit of
  // 4 is just enough and a limit of 3 is one too few.
  std::string text = "<plist version=\"1.0\">";
  for (int i = 0; i < 5; ++i) text += "<array>";
  for (int i = 0; i < 5; ++i) text += "</array>";
  text += "</plist>";
  ScriptValue read;
  EXPECT_EQ(xmlplist::read(text, 4, read), xmlplist::ReadOutcome::Read);
  EXPECT_EQ(xmlplist::read(text, 3, read), xmlplist::ReadOutcome::TooDeep);
}

// The reader is told, every megabyte or so, how far it has read.
TEST(XmlPropertyList, TheReaderSaysHowFarItWillNotLookBack) {
  ScriptRecord big;
  for (int i = 0; i < 100000; ++i) big.set("key" + std::to_string(i), ScriptValue("value"));
  const std::string text = xmlplist::write(ScriptValue(big));
  std::vector<std::size_t> passed;
  ScriptValue read;
  ASSERT_EQ(xmlplist::read(text, 200, read, [&](std::size_t at) { passed.push_back(at); }),
            xmlplist::ReadOutcome::Read);
  EXPECT_EQ(read, ScriptValue(big));
  // 1 << 20 is one mebibyte. The division rounds down, so a text of 4.3 mebibytes needs at least 4
  // reports.
  ASSERT_GE(passed.size(), text.size() / (1 << 20));
  // Positions must keep rising, since a caller may let go of everything before the last one it was
  // told.
  for (std::size_t i = 1; i < passed.size(); ++i) EXPECT_GT(passed[i], passed[i - 1]);
  EXPECT_LT(passed.back(), text.size());
}

// Files whose pages are given back while they are read: big ones read whole, and one that
// only the library reads (a date after megabytes of entries) is read again for it.
TEST(XmlPropertyList, BigFilesReadWholeAlsoWhenTheLibraryTakesOver) {
  // An array rather than a pointer to a literal, because mkdtemp writes the final name into it.
  char pattern[] = "/tmp/tarvel-plist-XXXXXX";
  const std::filesystem::path folder = ::mkdtemp(pattern);
  ScriptRecord big;
  for (int i = 0; i < 200000; ++i) big.set("key" + std::to_string(i), ScriptValue::integer(i));
  const std::string plain = xmlplist::write(ScriptValue(big));
  // Makes sure the file is long enough for several progress reports; a smaller one might not
  // exercise the release of pages at all.
  ASSERT_GT(plain.size(), 4u << 20);
  ASSERT_TRUE(writeFileAtomically(folder / "plain.plist", plain));
  EXPECT_EQ(readPropertyListFile(folder / "plain.plist"), ScriptValue(big));

  std::string dated = plain;
  const std::string date = "<key>when</key>\n\t<date>2020-01-02T03:04:05Z</date>\n";
  // rfind finds the end of the outermost record, so the date becomes the last entry. The reader
  // has then passed all the others before it meets something it does not take.
  dated.insert(dated.rfind("</dict>"), date);
  ASSERT_TRUE(writeFileAtomically(folder / "dated.plist", dated));
  auto read = readPropertyListFile(folder / "dated.plist");
  ASSERT_TRUE(read && read->isRecord());
  // One more than the original entries: none was lost or doubled by the second read.
  EXPECT_EQ(read->record().size(), big.size() + 1);
  EXPECT_EQ(read->record().find("when")->text(), "2020-01-02T03:04:05Z");
  // An entry from before the date, to show that what was read in the first attempt is complete in
  // the second.
  EXPECT_EQ(read->record().find("key199999")->integerValue(), 199999);
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace tarvel::platform
