/*
 * Checks how a script's `properties` table is kept inside the script's own text. store() returns
 * the source followed by a comment block that holds the table as data, and a later load lays the
 * entries of that block over what the chunk has set. Most tests therefore go round in a fixed
 * order: load, change, store, write the text back, load again and compare. The others cover
 * content that cannot be saved and blocks that cannot be read.
 */
#include <gtest/gtest.h>

#include "script/ScriptTestSupport.h"

namespace tarvel::testing_support {
namespace {

using PropertiesTest = ScriptTest;

// The search goes on one character after each hit, so overlapping matches count too: "aa" occurs
// twice in "aaa".
std::size_t occurrences(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// The first line sets count to 0 at every load, so a count that carries on after a reload can only
// come from the saved block.
constexpr const char* kCounter =
    "properties = {count = 0}\n"
    "function bump()\n"
    "  properties.count = properties.count + 1\n"
    "  return properties.count\n"
    "end\n";

TEST_F(PropertiesTest, StoredPropertiesComeBackAfterLoad) {
  auto script = loadSource(kCounter);
  ASSERT_TRUE(script);
  // Three calls leave count at 3. The reloaded script's first bump must then give 4, and after a
  // second store and load the next one gives 5.
  for (int i = 0; i < 3; ++i) script->call("bump", std::nullopt);
  std::optional<std::string> stored = script->store();
  ASSERT_TRUE(stored);
  // The author's source comes first, byte for byte.
  EXPECT_EQ(stored->substr(0, std::string(kCounter).size()), kCounter);

  writeFile("main.scpt", *stored);
  auto reloaded = engine().load(pathOf("main.scpt"));
  ASSERT_TRUE(reloaded);
  EXPECT_EQ(show(reloaded->call("bump", std::nullopt).result), "long 4");

  // Storing again replaces the block instead of adding one.
  std::optional<std::string> again = reloaded->store();
  ASSERT_TRUE(again);
  EXPECT_EQ(occurrences(*again, "tarvel-properties"), 1u);
  EXPECT_EQ(again->substr(0, std::string(kCounter).size()), kCounter);
  writeFile("main.scpt", *again);
  auto third = engine().load(pathOf("main.scpt"));
  ASSERT_TRUE(third);
  EXPECT_EQ(show(third->call("bump", std::nullopt).result), "long 5");
}

TEST_F(PropertiesTest, SourceIsKeptByteForByte) {
  // The list covers line ends, a byte order mark and an empty text. The last source has a long
  // string in the same [==[ ]==] brackets as the saved block, which must not be taken for the
  // block itself.
  const std::vector<std::string> sources = {
      "function f() return 1 end",  // no final line end
      "-- comment\r\nfunction f() return 1 end\r\n\r\n",
      "\xEF\xBB\xBF"
      "function f() return 'bom' end\n",
      "",
      "local s = [==[ ]==]\nfunction f() return s end\n",
  };
  for (const std::string& source : sources) {
    // The added line gives the table an entry, so that store() has a block to append; with an
    // empty table it would return the source alone. It also relies on `properties` being a table
    // before the chunk runs.
    auto script = loadSource(source + "\nproperties.x = 1\n");
    ASSERT_TRUE(script);
    const std::string full = source + "\nproperties.x = 1\n";
    std::optional<std::string> stored = script->store();
    ASSERT_TRUE(stored);
    ASSERT_GE(stored->size(), full.size());
    EXPECT_EQ(stored->compare(0, full.size(), full), 0);
    writeFile("main.scpt", *stored);
    auto reloaded = engine().load(pathOf("main.scpt"));
    ASSERT_TRUE(reloaded);
    // Storing straight after a load must give the identical text. If the cut between source and
    // block were off by even one line end, the text would grow or shrink with each round.
    EXPECT_EQ(reloaded->store(), stored);
  }
}

TEST_F(PropertiesTest, EmptyPropertiesStoreTheSourceAlone) {
  const std::string source = "function f() end\n";
  auto script = loadSource(source);
  ASSERT_TRUE(script);
  EXPECT_EQ(script->store(), source);
  // A `properties` set to nil counts as empty: store() still succeeds and returns the source with
  // no block.
  auto nilProperties = loadSource("properties = nil\n", "nil.scpt");
  ASSERT_TRUE(nilProperties);
  EXPECT_EQ(nilProperties->store(), "properties = nil\n");
}

// Turns the properties into one text that can be compared before and after a reload. Integers and
// floats get different prefixes, so 3 and 3.0 stay apart, and %a writes a float without rounding.
// Keys are sorted by type and text, because the order of pairs() is not fixed and the keys true
// and "true" must not be confused. Functions are skipped, since they are not saved and would make
// the two texts differ.
constexpr const char* kDump = R"(
local function dump(v, seen)
  local t = type(v)
  if v == tarvel.missing then return "missing" end
  if v == tarvel.null then return "null" end
  if t == "number" then
    if math.type(v) == "integer" then return "i" .. v end
    return "f" .. string.format("%a", v)
  end
  if t == "string" then return string.format("%q", v) end
  if t == "userdata" then return "code:" .. tostring(v) end
  if t == "table" then
    local keys = {}
    for k in pairs(v) do keys[#keys + 1] = k end
    local function keyText(k) return type(k) .. ":" .. tostring(k) end
    table.sort(keys, function(a, b) return keyText(a) < keyText(b) end)
    local parts = {}
    for _, k in ipairs(keys) do
      local value = v[k]
      if type(value) ~= "function" and not (type(k) == "table") then
        parts[#parts + 1] = keyText(k) .. "=" .. dump(value)
      end
    end
    return "{" .. table.concat(parts, ",") .. "}"
  end
  return t .. ":" .. tostring(v)
end
function dumpProperties() return dump(properties) end
)";

TEST_F(PropertiesTest, EverySerialisableKindRoundTripsExactly) {
  // The values sit at the edges of what Lua source can spell. The text `s` contains a quote
  // followed by ]==], which would end the block's comment early if written as it stands. 5e-324 is
  // the smallest positive double, and 1 / 3 needs 17 significant digits to come back exactly. Keys
  // such as "true" and "9lives" are not valid bare names, so they need the bracket form.
  const std::string source = std::string(kDump) + R"(
properties = {
  i = 42, big = math.maxinteger, small = math.mininteger, f = 0.1, third = 1 / 3,
  negativeZero = -0.0, tiny = 5e-324, huge = 1.7976931348623157e308, inf = math.huge,
  minusInf = -math.huge, whole = 3.0,
  s = "line\n\"q\"]==] \0\255 \u{e9}\t\\",
  empty = "", yes = true, no = false,
  m = tarvel.missing, n = tarvel.null, c = tarvel.code("a]\"c"),
  list = {1, 2, {x = 1, [tarvel.code("pnam")] = "p"}},
  nested = {deeper = {deepest = {"a"}}},
  fn = function() end,
  [5] = "five", [2.5] = "x", [true] = "yes", [tarvel.code("abcd")] = "code key",
  ["key with spaces"] = 1, ["true"] = "text true", ["_ok9"] = 2, ["9lives"] = 3,
}
)";
  auto script = loadSource(source);
  ASSERT_TRUE(script);
  // The handler is asked for in lower case and found, although the source spells it
  // dumpProperties.
  CallOutcome before = script->call("dumpproperties", std::nullopt);
  ASSERT_TRUE(before.result) << (before.error ? before.error->message : "");
  std::optional<std::string> stored = script->store();
  ASSERT_TRUE(stored);
  // The chunk sets other values; the saved ones replace them.
  const std::string changed = std::string(kDump) + "properties = {i = 0, s = 'other'}\n";
  // Because the source is stored unchanged at the front, cutting off source.size() bytes leaves
  // just the block, which is then joined to a different chunk. That chunk sets i to 0, and the
  // block must bring back 42.
  writeFile("main.scpt", changed + stored->substr(source.size()));
  auto reloaded = engine().load(pathOf("main.scpt"));
  ASSERT_TRUE(reloaded);
  CallOutcome after = reloaded->call("dumpproperties", std::nullopt);
  ASSERT_TRUE(after.result);
  EXPECT_EQ(after.result->bytes, before.result->bytes) << *stored;
}

TEST_F(PropertiesTest, ChunkValuesStayForEntriesNotSaved) {
  auto script = loadSource(kCounter);
  ASSERT_TRUE(script);
  script->call("bump", std::nullopt);
  // After a single bump the block holds count = 1. It is cut off here so that it can be appended
  // to other sources.
  const std::string block = script->store()->substr(std::string(kCounter).size());
  // A newer version of the script adds a property.
  const std::string edited =
      "properties = {count = 0, added = 'new'}\n"
      "function get() return {properties.count, properties.added} end\n";
  auto reloaded = loadSource(edited + block);
  ASSERT_TRUE(reloaded);
  // The saved count of 1 wins over the chunk's 0, while `added`, which the block does not know,
  // keeps the chunk's value.
  EXPECT_EQ(show(reloaded->call("get", std::nullopt).result), R"([long 1, "new"])");
  // A chunk that replaced `properties` by something else gets a table back.
  auto replaced = loadSource("properties = 7\nfunction get() return properties.count end\n" + block,
                             "replaced.scpt");
  ASSERT_TRUE(replaced);
  EXPECT_EQ(show(replaced->call("get", std::nullopt).result), "long 1");
}

TEST_F(PropertiesTest, SavedBlockIsReadAsDataNeverRun) {
  const std::string source = "function called() return CALLED == true end\n";
  // The first two blocks would have an effect if they were run as Lua: one sets a global, the
  // other ends the test process with status 3. The third has a string that never closes, and the
  // fourth opens 1000 tables without closing one, which a reader must refuse without running out
  // of stack.
  const std::vector<std::string> blocks = {
      "\n--[==[tarvel-properties\n{x = (function() CALLED = true end)()}\n]==]\n",
      "\n--[==[tarvel-properties\n{x = os.exit(3)}\n]==]\n",
      "\n--[==[tarvel-properties\n{x = \"unterminated}\n]==]\n",
      "\n--[==[tarvel-properties\n" + std::string(1000, '{') + "\n]==]\n",
  };
  for (const std::string& block : blocks) {
    auto script = loadSource(source + block);
    // A block that cannot be read costs the script its saved values but must not fail the load.
    ASSERT_TRUE(script) << block;
    EXPECT_EQ(show(script->call("called", std::nullopt).result), "false");
    // The unreadable block is ours: it is dropped, not kept as source.
    EXPECT_EQ(script->store(), source);
  }
}

TEST_F(PropertiesTest, UnserialisableContentIsLeftOut) {
  // Only `kept` and the upper part of `deep` are plain data here. The rest are tables that contain
  // themselves, a function, a coroutine, a file handle and a table used as key, none of which can
  // be written as data.
  auto script = loadSource(R"(
properties.self = properties
properties.loop = {}
properties.loop.back = properties.loop
properties.fn = print
properties.co = coroutine.create(function() end)
properties.file = io.stdout
properties[{}] = "table key"
properties.kept = "yes"
local deep = {}
properties.deep = deep
for i = 1, 300 do deep.next = {}; deep = deep.next end
)");
  ASSERT_TRUE(script);
  std::optional<std::string> stored = script->store();
  ASSERT_TRUE(stored);
  EXPECT_NE(stored->find("kept = \"yes\""), std::string::npos) << *stored;
  EXPECT_EQ(stored->find("self"), stored->rfind("self"));  // only in the source
  writeFile("main.scpt", *stored);
  // Leaving entries out must not break the text around them: the result has to load again.
  EXPECT_TRUE(engine().load(pathOf("main.scpt")));
}

TEST_F(PropertiesTest, AValueLeftOutForItsDepthIsLoggedOncePerStore) {
  // With the limit at 200 levels, `shallow` fits with its 150, while `deep` and the entry under
  // key 7 both go past it. Two values are therefore left out, but store() logs a single line.
  auto script = loadSource(R"(
properties.kept = "yes"
local function nest(levels)
  local top = {}
  local t = top
  for i = 1, levels do t.next = {}; t = t.next end
  t.leaf = "end"
  return top
end
properties.shallow = nest(150)
properties.deep = nest(300)
properties[7] = nest(400)
)");
  ASSERT_TRUE(script);
  // Drops whatever was logged so far, so that the count below covers store() alone.
  logLines_.clear();
  std::optional<std::string> stored = script->store();
  ASSERT_TRUE(stored);
  ASSERT_EQ(logLines_.size(), 1u);
  // Keys are taken in Lua's table order; whichever comes first is named.
  EXPECT_TRUE(logLines_[0] == "properties.deep is not saved: it nests deeper than 200 levels" ||
              logLines_[0] == "properties.7 is not saved: it nests deeper than 200 levels")
      << logLines_[0];
  EXPECT_NE(stored->find("kept = \"yes\""), std::string::npos);
  EXPECT_NE(stored->find("leaf = \"end\""), std::string::npos) << "150 levels are kept whole";
}

}  // namespace
}  // namespace tarvel::testing_support
