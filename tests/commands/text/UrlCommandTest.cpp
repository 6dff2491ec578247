/*
 * Checks the URL operations of textURL, together with two functions called directly: the lookup of
 * encoding numbers and the splitting of a query into a record. Short examples written by hand fix
 * the rules, and reference tables made with Python cover the bulk of the inputs. Where the results
 * differ from Python's on purpose, a separate test states the rule. The helper url carries each
 * call of an operation with its subject and optional argument, and the tests compare the value it
 * returns.
 */
#include <gtest/gtest.h>

#include "ReferenceTables.h"
#include "commands/text/QueryComponents.h"
#include "commands/text/TextCommands.h"
#include "commands/text/TextEncodings.h"

namespace tarvel {
namespace {

using testing_support::rawReferenceTable;
using testing_support::referenceTable;
using testing_support::unescapeCell;

// An empty argument stands for the default encoding, which is UTF-8: "é" gives "%C3%A9". A call
// without a reply fails the test and returns null, which no expectation here asks for.
ScriptValue url(const std::string& operation, const std::string& subject,
                const std::string& argument = "") {
  auto reply = textURL({ScriptValue(operation), ScriptValue(subject), ScriptValue(argument)});
  EXPECT_TRUE(reply.has_value());
  return reply.value_or(ScriptValue::null());
}

ScriptValue expectedOrMissing(const testing_support::Cell& cell) {
  return cell ? ScriptValue(*cell) : ScriptValue::missing();
}

TEST(UrlCommand, PartExamples) {
  EXPECT_EQ(url("encodeuricomponent", "a b&c/d"), ScriptValue("a%20b%26c%2Fd"));
  EXPECT_EQ(url("EncodeURIComponent", "é"), ScriptValue("%C3%A9"));
  // UTF-16 is written with the high byte first and without a byte order mark: U+00E9 gives 00 E9.
  EXPECT_EQ(url("encodeuricomponent", "é", "utf-16"), ScriptValue("%00%E9"));
  // Unescaping reads "+" as a space, although escaping writes a space as "%20".
  EXPECT_EQ(url("decodeuricomponent", "a+b%20c"), ScriptValue("a b c"));
  // The escape itself is well formed, but the byte FF is not UTF-8.
  EXPECT_TRUE(url("decodeuricomponent", "%FF").isMissing());
  EXPECT_EQ(url("htmlspecialchars", "x<y>&'z'"), ScriptValue("x&lt;y&gt;&amp;&#039;z&#039;"));
  EXPECT_TRUE(url("parseurl", "not a url").isMissing());
  // An unknown operation still gets a reply, missing value. The list without a subject in the next
  // line gets none.
  EXPECT_TRUE(url("frobnicate", "x").isMissing());
  EXPECT_FALSE(textURL({"encodeuricomponent"}).has_value());
}

TEST(UrlCommand, EscapingAgreesWithPythonCodecs) {
  // Columns: the encoding, the input and the expected text. The unescaping table below has the
  // same layout.
  for (const auto& row : referenceTable("url_escape.tsv"))
    EXPECT_EQ(url("encodeuricomponent", *row[1], row[0].value_or("")), expectedOrMissing(row[2]))
        << row[0].value_or("") << ": " << *row[1];
}

TEST(UrlCommand, UnescapingAgreesWithPythonCodecs) {
  for (const auto& row : referenceTable("url_unescape.tsv"))
    EXPECT_EQ(url("decodeuricomponent", row[1].value_or(""), row[0].value_or("")),
              expectedOrMissing(row[2]))
        << row[0].value_or("") << ": " << row[1].value_or("");
}

TEST(UrlCommand, EncodingNames) {
  // The spellings vary in case and in "-" or "_". A name that is not known answers 0xFFFFFFFF, so
  // a caller has to test for that value before using the number.
  EXPECT_EQ(encodingNameToEncodingNumber("UTF-8"), 0x08000100u);
  EXPECT_EQ(encodingNameToEncodingNumber("Unicode"), 0x0100u);
  EXPECT_EQ(encodingNameToEncodingNumber("euc_jp"), 0x0920u);
  EXPECT_EQ(encodingNameToEncodingNumber("Shift-JIS"), 0x0A01u);
  EXPECT_EQ(encodingNameToEncodingNumber("JIS"), 0x0622u);
  EXPECT_EQ(encodingNameToEncodingNumber("latin1"), 0xFFFFFFFFu);
  // An encoding outside the table gives no result either way.
  EXPECT_TRUE(url("encodeuricomponent", "abc", "latin1").isMissing());
  EXPECT_TRUE(url("decodeuricomponent", "abc", "klingon").isMissing());
}

TEST(UrlCommand, RoundTripsThroughEveryEncoding) {
  for (const char* encoding : {"utf8", "utf16", "eucjp", "sjis", "jis"}) {
    // The text mixes characters of several bytes with a space, "&" and "=", so both the conversion
    // and the escaping of separators have to be undone correctly.
    const std::string text = "日本 語&テキスト=ok";
    auto escaped = url("encodeuricomponent", text, encoding);
    // Stops before text() is called on a reply that is not a text.
    ASSERT_TRUE(escaped.isText()) << encoding;
    EXPECT_EQ(url("decodeuricomponent", escaped.text(), encoding), ScriptValue(text)) << encoding;
  }
}

TEST(UrlCommand, HtmlEscapingAgreesWithPythonHtml) {
  for (const auto& row : referenceTable("html_escape.tsv"))
    EXPECT_EQ(url("htmlspecialchars", row[0].value_or("")), ScriptValue(row[1].value_or("")));
}

TEST(QueryComponents, AgreesWithParseQs) {
  // A row holds the query and then one group for each key: the key, the number of its values, and
  // the values. For "a=1&a=2" the cells after the query are "a", "2", "1", "2".
  for (const auto& raw : rawReferenceTable("query_components.tsv")) {
    ScriptRecord expected;
    // The loop goes on while a key and its count are both left. It has no step in its header,
    // because the groups differ in length.
    for (std::size_t i = 1; i + 1 < raw.size();) {
      const std::string key = unescapeCell(raw[i]);
      const std::size_t count = std::stoul(raw[i + 1]);
      ScriptList values;
      for (std::size_t j = 0; j < count; ++j) values.emplace_back(unescapeCell(raw[i + 2 + j]));
      expected.set(key, ScriptValue(std::move(values)));
      // Moves past the key, the count and the values: with two values, from 1 to 5.
      i += 2 + count;
    }
    EXPECT_EQ(ScriptValue(dictionaryFromQueryComponents(unescapeCell(raw[0]))),
              ScriptValue(expected))
        << raw[0];
  }
}

TEST(QueryComponents, OwnRulesWhereParseQsDiffers) {
  // A pair is cut at each "=", and just the second piece is the value, so "a=b=c" gives "b". "r"
  // has no "=" and is left out, while "s=" is kept with an empty text.
  EXPECT_EQ(ScriptValue(dictionaryFromQueryComponents("a=b=c&r&s=")),
            ScriptValue(ScriptRecord{{"a", ScriptValue(ScriptList{"b"})},
                                     {"s", ScriptValue(ScriptList{""})}}));
  // A value that does not decode as UTF-8 stays as written.
  EXPECT_EQ(ScriptValue(dictionaryFromQueryComponents("k=%FF")),
            ScriptValue(ScriptRecord{{"k", ScriptValue(ScriptList{"%FF"})}}));
  EXPECT_TRUE(dictionaryFromQueryComponents("").empty());
}

TEST(ParseUrl, PartExample) {
  // Has a scheme, host, port, path, parameter, query and fragment, but no user and no password, so
  // both present and absent parts are covered in one record.
  const std::string text = "feed://h:8080/d/f.txt;p?q=1&q=2&r#frag";
  auto reply = url("parseurl", text);
  ASSERT_TRUE(reply.isRecord());
  const ScriptRecord& record = reply.record();
  // A key that is not in the record gives null, which differs from a key whose value is missing
  // value. The isMissing checks below therefore also prove that the key is there.
  auto at = [&](const char* key) {
    const ScriptValue* value = record.find(key);
    return value ? *value : ScriptValue::null();
  };
  EXPECT_EQ(at("scheme"), ScriptValue("feed"));
  EXPECT_EQ(at("host"), ScriptValue("h"));
  EXPECT_EQ(at("port"), ScriptValue::integer(8080));
  EXPECT_EQ(at("path"), ScriptValue("/d/f.txt"));
  EXPECT_EQ(at("relativePath"), ScriptValue("/d/f.txt"));
  EXPECT_EQ(at("pathComponents"), ScriptValue(ScriptList{"/", "d", "f.txt"}));
  EXPECT_EQ(at("lastPathComponent"), ScriptValue("f.txt"));
  EXPECT_EQ(at("pathExtension"), ScriptValue("txt"));
  EXPECT_EQ(at("parameterString"), ScriptValue("p"));
  // The query keeps "r" as it was written, whereas queryRecord leaves it out because it has no
  // "=".
  EXPECT_EQ(at("query"), ScriptValue("q=1&q=2&r"));
  EXPECT_EQ(at("fragment"), ScriptValue("frag"));
  EXPECT_EQ(at("queryRecord"), ScriptValue(ScriptRecord{{"q", ScriptValue(ScriptList{"1", "2"})}}));
  EXPECT_TRUE(at("user").isMissing());
  EXPECT_TRUE(at("password").isMissing());
  EXPECT_TRUE(at("baseURL").isMissing());
  EXPECT_EQ(at("URL"), ScriptValue(text));
  EXPECT_EQ(at("absoluteString"), ScriptValue(text));
  EXPECT_EQ(at("absoluteURL"), ScriptValue(text));
  EXPECT_EQ(at("relativeString"), ScriptValue(text));
  // Everything after the colon of the scheme, fragment included.
  EXPECT_EQ(at("resourceSpecifier"), ScriptValue("//h:8080/d/f.txt;p?q=1&q=2&r#frag"));
  EXPECT_EQ(record.find("queryComponents"), nullptr);
  std::vector<std::string> keys;
  for (const auto& [key, value] : record) keys.push_back(key.text);
  // The order is part of the check: the keys come in alphabetical order, except that queryRecord
  // and URL stand at the end.
  EXPECT_EQ(keys, (std::vector<std::string>{"absoluteString",
                                            "absoluteURL",
                                            "baseURL",
                                            "fragment",
                                            "host",
                                            "lastPathComponent",
                                            "parameterString",
                                            "password",
                                            "path",
                                            "pathComponents",
                                            "pathExtension",
                                            "port",
                                            "query",
                                            "relativePath",
                                            "relativeString",
                                            "resourceSpecifier",
                                            "scheme",
                                            "user",
                                            "queryRecord",
                                            "URL"}));
}

TEST(ParseUrl, AgreesWithUrlparse) {
  // The names have to follow the columns of the table: keys[i] is compared with row[i + 1], since
  // the first cell holds the URL.
  const char* keys[] = {"scheme",          "host",  "port",    "user", "password", "path",
                        "parameterString", "query", "fragment"};
  for (const auto& row : referenceTable("url_parts.tsv")) {
    auto reply = url("parseurl", *row[0]);
    ASSERT_TRUE(reply.isRecord()) << *row[0];
    for (std::size_t i = 0; i < std::size(keys); ++i) {
      // The pointer is used without a check because parseurl enters these keys for absent parts
      // too, with missing value.
      const ScriptValue& ours = *reply.record().find(keys[i]);
      const auto& python = row[i + 1];
      // Python answers "" both for an empty part and for one that is not there.
      if (!python || python->empty()) {
        // The table cannot tell the two cases apart, so either answer passes here;
        // RfcSplitAndAbsentParts checks the difference.
        EXPECT_TRUE(ours.isMissing() || ours == ScriptValue("")) << *row[0] << " " << keys[i];
      } else if (std::string(keys[i]) == "port") {
        // The port is answered as an integer, so the digits in the table are converted before
        // comparing.
        EXPECT_EQ(ours, ScriptValue::integer(std::stoll(*python))) << *row[0];
      } else {
        EXPECT_EQ(ours, ScriptValue(*python)) << *row[0] << " " << keys[i];
      }
    }
  }
}

TEST(ParseUrl, RfcSplitAndAbsentParts) {
  // Returns a copy of the record, as the reply it belongs to ends with the call. The pointer from
  // find leads into that copy and is good until the end of the same statement, so it must not be
  // kept in a variable.
  auto parts = [](const std::string& text) { return url("parseurl", text).record(); };
  // Parameters begin at the first ";" of the path, not only in its last segment.
  EXPECT_EQ(*parts("http://h/a;x/b").find("parameterString"), ScriptValue("x/b"));
  EXPECT_EQ(*parts("http://h/a;x/b").find("path"), ScriptValue("/a"));
  // An empty fragment or query is there; a missing one is missing value.
  EXPECT_EQ(*parts("http://h/p#").find("fragment"), ScriptValue(""));
  EXPECT_TRUE(parts("http://h/p").find("fragment")->isMissing());
  // A "?" with nothing after it gives an empty record, in line with the empty query text; without
  // "?" there is no record at all.
  EXPECT_EQ(*parts("http://h/p?").find("queryRecord"), ScriptValue(ScriptRecord{}));
  EXPECT_TRUE(parts("http://h/p").find("queryRecord")->isMissing());
  // The path loses a trailing "/" and is decoded; the query stays escaped.
  EXPECT_EQ(*parts("http://h/a%2Fb/").find("path"), ScriptValue("/a/b"));
  // The trailing "/" adds no empty component, and the root counts as a component of its own.
  EXPECT_EQ(*parts("http://h/d/").find("pathComponents"), ScriptValue(ScriptList{"/", "d"}));
  // The parts are split before they are unescaped. "%40" becomes "@" inside the user and is not
  // taken for the end of the user information; the same holds for "%3A" in the password.
  EXPECT_EQ(*parts("http://u%40x:p%3Aw@h/").find("user"), ScriptValue("u@x"));
  EXPECT_EQ(*parts("http://u%40x:p%3Aw@h/").find("password"), ScriptValue("p:w"));
  // The host keeps its case as written.
  EXPECT_EQ(*parts("HTTP://Example.COM/").find("host"), ScriptValue("Example.COM"));
  EXPECT_EQ(*parts("http://h").find("path"), ScriptValue(""));
  // Without "//" the specifier is simply what follows the scheme. Without a scheme, as in the next
  // line, it is the whole text.
  EXPECT_EQ(*parts("mailto:a@b").find("resourceSpecifier"), ScriptValue("a@b"));
  EXPECT_EQ(*parts("rel/x").find("resourceSpecifier"), ScriptValue("rel/x"));
}

TEST(ParseUrl, MalformedUrlsAnswerMissingValue) {
  // Among these are characters that must be escaped, such as a space, "é" or "|", incomplete
  // escapes, a second "#", a port that is no number or too large for 64 bits, and brackets left
  // open or outside the host. One such fault makes the whole reply missing value, not a record
  // with gaps.
  for (const char* text : {"", "not a url", "http://h/é", "http://h/%", "http://h/%zz", "a#b#c",
                           "http://h:port/", "http://h/<x>", "http://h/a\"b", "http://[::1/",
                           "http://h/[x]", "http://h:99999999999999999999999/", "tab\there",
                           "http://h/\x01", "{}", "a|b", "back\\slash"})
    EXPECT_TRUE(url("parseurl", text).isMissing()) << text;
}

}  // namespace
}  // namespace tarvel
