/*
 * Fixes how Lua values and descriptors turn into each other. Results of calls show the way out of
 * Lua, and arguments passed with callWith() show the way in, where a Lua function reports the
 * exact type that arrived. The two ways are not mirror images: several descriptor types share one
 * Lua type, so a value can come back under another type. What Lua cannot express travels as an
 * opaque object with its bytes, and a function travels as a reference that leads back to the same
 * function.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "script/ScriptTestSupport.h"

namespace tarvel::testing_support {
namespace {

using ValueConversionTest = ScriptTest;

// Describes a Lua value with its exact type: "integer:5", "float:0x1.4p+1", "string:\"a\"",
// "missing", "null", "code:abcd", tables as {key=value,...} with keys sorted.
constexpr const char* kDescribe = R"(
function describe(v)
  if v == tarvel.missing then return "missing" end
  if v == tarvel.null then return "null" end
  local t = type(v)
  if t == "number" then
    if math.type(v) == "integer" then return "integer:" .. v end
    return "float:" .. string.format("%a", v)
  end
  if t == "string" then return "string:" .. string.format("%q", v) end
  if t == "userdata" then
    local text = tostring(v)
    if #text == 4 and v == tarvel.code(text) then return "code:" .. text end
    return "opaque:" .. text
  end
  if t == "table" then
    local keys = {}
    for k in pairs(v) do keys[#keys + 1] = k end
    local function keyText(k)
      if type(k) == "userdata" then return "[" .. tostring(k) .. "]" end
      if type(k) == "string" then return k end
      return "#" .. tostring(k)
    end
    table.sort(keys, function(a, b) return keyText(a) < keyText(b) end)
    local parts = {}
    for _, k in ipairs(keys) do parts[#parts + 1] = keyText(k) .. "=" .. describe(v[k]) end
    return "{" .. table.concat(parts, ",") .. "}"
  end
  return t .. ":" .. tostring(v)
end
function echo(v) return v end
function same(a, b) return rawequal(a, b) end
)";

TEST_F(ValueConversionTest, LuaValuesBecomeDescriptors) {
  struct Case {
    const char* lua;
    const char* expected;
  };
  // An integer becomes a long within 32 bits and a comp beyond, so 2147483648 is the first
  // positive comp. A float stays a doub even when whole, as with 3.0. A table is a list only when
  // its keys are exactly 1 to n; with another key or a gap it becomes a record, and its numbers
  // turn into labels, as in {1, 2, x = 3}. Keys that are tables, functions or null are dropped
  // with their values. Metamethods are not consulted, so an empty table with __index is still an
  // empty list.
  const std::vector<Case> cases = {
      {R"("abc")", R"("abc")"},
      {R"("")", R"("")"},
      {"42", "long 42"},
      {"-2147483648", "long -2147483648"},
      {"2147483647", "long 2147483647"},
      {"2147483648", "comp 2147483648"},
      {"math.mininteger", "comp -9223372036854775808"},
      {"2.5", "doub 2.5"},
      {"3.0", "doub 3"},
      {"true", "true"},
      {"false", "false"},
      {"tarvel.missing", "'msng'"},
      {"tarvel.null", "null"},
      {R"(tarvel.code("pnam"))", "'pnam'"},
      {"{}", "[]"},
      {R"({1, "a", true})", R"([long 1, "a", true])"},
      {R"({a = 1, B = "x"})", R"({B = "x", a = long 1})"},
      {R"({[tarvel.code("pnam")] = "n"})", R"({'pnam' = "n"})"},
      {R"({x = 1, [tarvel.code("pnam")] = "n", [tarvel.code("aaaa")] = 2})",
       R"({'aaaa' = long 2, 'pnam' = "n", x = long 1})"},
      {"{1, 2, x = 3}", "{1 = long 1, 2 = long 2, x = long 3}"},
      {R"({[2] = "b", [3] = "c"})", R"({2 = "b", 3 = "c"})"},
      {R"({[1.5] = "x", [true] = "t"})", R"({1.5 = "x", true = "t"})"},
      {"{[{}] = 1, [print] = 2, [tarvel.null] = 3, k = 4}", "{k = long 4}"},
      {"{{a = {1, {}}}}", "[{a = [long 1, []]}]"},
      {"{tarvel.missing, tarvel.null}", "['msng', null]"},
      {"setmetatable({}, {__index = function() return 1 end})", "[]"},
  };
  // Each case is wrapped in a function and evaluated only when get() asks for it, so a runtime
  // error would count against that case alone.
  std::string source = kDescribe;
  source += "CASES = {\n";
  for (const Case& c : cases) source += std::string("  function() return ") + c.lua + " end,\n";
  source += "}\nfunction get(i) return CASES[i]() end\n";
  auto script = loadSource(source);
  ASSERT_TRUE(script);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    // Lua counts from 1, hence i + 1.
    CallOutcome outcome = callWith(*script, "get", {Descriptor::int32(static_cast<int>(i + 1))});
    EXPECT_FALSE(outcome.error) << cases[i].lua << ": " << outcome.error->message;
    EXPECT_EQ(show(outcome.result), cases[i].expected) << cases[i].lua;
  }
}

TEST_F(ValueConversionTest, StringsKeepTheirBytes) {
  auto script = loadSource(R"(function get() return "a\0b\255\n" end)");
  ASSERT_TRUE(script);
  CallOutcome outcome = script->call("get", std::nullopt);
  ASSERT_TRUE(outcome.result);
  // The type is utf8 even though the byte 255 can never occur in valid UTF-8: the string is
  // neither checked nor repaired.
  EXPECT_EQ(fourCharCodeText(outcome.result->type), "utf8");
  // The length is given because a plain C string would end at the NUL after "a".
  EXPECT_EQ(outcome.result->bytes, std::string("a\0b\xff\n", 5));
}

// The bytes are taken as they are for any type, which also allows ill-formed descriptors such as a
// long of two bytes.
Descriptor bytesOfType(const char* type, std::string bytes) {
  return Descriptor::ofType(fourCharCode(type), std::move(bytes));
}

TEST_F(ValueConversionTest, DescriptorsBecomeLuaValuesAndComeBack) {
  struct Case {
    Descriptor value;
    const char* lua;
    const char* back;  // the descriptor the value converts back to
  };
  // Several types meet in one Lua type and come back as its usual descriptor: TEXT, furl and evnt
  // return as text, int16 as long, and single as doub. The unsigned 4000000000 does not fit into a
  // signed 32-bit number, so it returns as comp. In a record, text labels join the code keys in
  // one table, and a last label without a value is dropped. A long of two bytes cannot be read as
  // a number, so it stays opaque instead of failing.
  const std::vector<Case> cases = {
      {Descriptor::text("abc"), R"(string:"abc")", R"("abc")"},
      {Descriptor::utf16Text(u"h\u00e9llo"), "string:\"h\u00e9llo\"", "\"h\u00e9llo\""},
      {bytesOfType("TEXT", "plain"), R"(string:"plain")", R"("plain")"},
      {bytesOfType("furl", "file:///tmp/a"), R"(string:"file:///tmp/a")", R"("file:///tmp/a")"},
      {bytesOfType("evnt", "aevtodoc"), R"(string:"aevtodoc")", R"("aevtodoc")"},
      {Descriptor::int16(-5), "integer:-5", "long -5"},
      {Descriptor::int32(7), "integer:7", "long 7"},
      {Descriptor::uint32(4000000000u), "integer:4000000000", "comp 4000000000"},
      {Descriptor::int64(-9000000000LL), "integer:-9000000000", "comp -9000000000"},
      {Descriptor::single(0.5f), "float:0x1p-1", "doub 0.5"},
      {Descriptor::real(2.25), "float:0x1.2p+1", "doub 2.25"},
      {Descriptor::boolean(true), "boolean:true", "true"},
      {bytesOfType("true", ""), "boolean:true", "true"},
      {bytesOfType("fals", ""), "boolean:false", "false"},
      {Descriptor::typeCode(codes::kMissingValue), "missing", "'msng'"},
      {Descriptor::enumerated(fourCharCode("abcd")), "code:abcd", "'abcd'"},
      {Descriptor::null(), "null", "null"},
      {Descriptor::list({Descriptor::int32(1), Descriptor::text("a")}),
       R"({#1=integer:1,#2=string:"a"})", R"([long 1, "a"])"},
      {Descriptor::list(), "{}", "[]"},
      {Descriptor::userRecord({{"name", Descriptor::text("x")}, {"n", Descriptor::int32(1)}}),
       R"({n=integer:1,name=string:"x"})", R"({n = long 1, name = "x"})"},
      {Descriptor::record({{fourCharCode("pnam"), Descriptor::text("x")}}),
       R"({[pnam]=string:"x"})", R"({'pnam' = "x"})"},
      {Descriptor::record(
           {{fourCharCode("pnam"), Descriptor::text("x")},
            {codes::kUserFields, Descriptor::list({Descriptor::text("u"), Descriptor::int32(2)})}}),
       R"({[pnam]=string:"x",u=integer:2})", R"({'pnam' = "x", u = long 2})"},
      {Descriptor::record(
           {{codes::kUserFields, Descriptor::list({Descriptor::text("a"), Descriptor::int32(1),
                                                   Descriptor::text("dangling")})}}),
       "{a=integer:1}", "{a = long 1}"},
      {bytesOfType("blob", std::string("\x00\x01", 2)), "opaque:descriptor 'blob'",
       "<blob 2 bytes>"},
      {bytesOfType("long", "xy"), "opaque:descriptor 'long'", "<long 2 bytes>"},
  };
  auto script = loadSource(kDescribe);
  ASSERT_TRUE(script);
  for (const Case& c : cases) {
    CallOutcome described = callWith(*script, "describe", {c.value});
    // show() puts quotes around a text without escaping those inside it, so the expected value is
    // simply wrapped in a pair.
    EXPECT_EQ(show(described.result), std::string("\"") + c.lua + "\"") << show(c.value);
    CallOutcome echoed = callWith(*script, "echo", {c.value});
    EXPECT_EQ(show(echoed.result), c.back) << show(c.value);
  }
}

TEST_F(ValueConversionTest, OpaqueDescriptorsComeBackWithTheirBytes) {
  auto script = loadSource(kDescribe);
  ASSERT_TRUE(script);
  const Descriptor blob = bytesOfType("blob", std::string("\x00\x01\x02", 3));
  // Inside a list, the blob has to survive the conversion of nested items too. Type and bytes are
  // compared directly, because show() prints only the size of such a value.
  CallOutcome outcome = callWith(*script, "echo", {Descriptor::list({blob})});
  ASSERT_TRUE(outcome.result);
  ASSERT_EQ(outcome.result->items.size(), 1u);
  EXPECT_EQ(outcome.result->items[0].type, blob.type);
  EXPECT_EQ(outcome.result->items[0].bytes, blob.bytes);
}

TEST_F(ValueConversionTest, EqualCodesAreTheSameObject) {
  auto script = loadSource(kDescribe);
  ASSERT_TRUE(script);
  const Descriptor code = Descriptor::typeCode(fourCharCode("abcd"));
  // rawequal bypasses any __eq, so true means one and the same object, for a type code and an
  // enumerated value alike. Lua finds userdata keys by identity, so a record entry under a code
  // can be looked up only if equal codes are the same object.
  EXPECT_EQ(
      show(callWith(*script, "same", {code, Descriptor::enumerated(fourCharCode("abcd"))}).result),
      "true");
  EXPECT_EQ(
      show(callWith(*script, "same", {code, Descriptor::typeCode(fourCharCode("abce"))}).result),
      "false");
  // The special value `missing` is held to the same rule: what arrives as an argument,
  // tarvel.missing and the code "msng" must all agree.
  auto compare = loadSource(R"(
function check(v) return rawequal(v, tarvel.missing) and v == tarvel.code("msng") end
)",
                            "compare.scpt");
  ASSERT_TRUE(compare);
  EXPECT_EQ(show(callWith(*compare, "check", {Descriptor::typeCode(codes::kMissingValue)}).result),
            "true");
}

TEST_F(ValueConversionTest, FunctionsRoundTripAsScriptObjects) {
  auto script = loadSource(R"(
local function greet(name) return "hello " .. name end
function give() return {callback = greet} end
function run(f, arg) return f(arg) end
function isGreet(f) return rawequal(f, greet) end
)");
  ASSERT_TRUE(script);
  CallOutcome given = script->call("give", std::nullopt);
  ASSERT_TRUE(given.result);
  // The returned table has a text key, so its entry sits in the user fields as label and value:
  // item 0 is "callback" and item 1 the function.
  const Descriptor* fields = given.result->field(codes::kUserFields);
  ASSERT_TRUE(fields);
  ASSERT_EQ(fields->items.size(), 2u);
  const Descriptor function = fields->items[1];
  EXPECT_EQ(fourCharCodeText(function.type), "scpt");
  EXPECT_TRUE(function.object);
  EXPECT_EQ(show(callWith(*script, "run", {function, Descriptor::text("you")}).result),
            "\"hello you\"");
  // `greet` is local to its script, so a match here means that the reference led back to the
  // original function and not to a copy.
  EXPECT_EQ(show(callWith(*script, "isgreet", {function}).result), "true");

  // Another script sees an opaque value that it hands back unchanged.
  auto other = loadSource("function echo(v) return v end\n", "other.scpt");
  ASSERT_TRUE(other);
  CallOutcome echoed = callWith(*other, "echo", {function});
  ASSERT_TRUE(echoed.result);
  EXPECT_EQ(echoed.result->bytes, function.bytes);
  // After the detour through the other script, the descriptor must still lead to `greet`, so the
  // opaque value has to carry the reference as well as the bytes.
  EXPECT_EQ(show(callWith(*script, "isgreet", {*echoed.result}).result), "true");
}

TEST_F(ValueConversionTest, ScriptObjectsOutliveTheirScript) {
  // Declared outside the inner block so that the reference is still held when `script` goes out of
  // scope.
  std::optional<Descriptor> function;
  {
    auto script = loadSource("function give() return print end\n");
    ASSERT_TRUE(script);
    function = script->call("give", std::nullopt).result;
    ASSERT_TRUE(function);
  }
  // Releasing the reference after the state closed must not touch the closed state.
  function.reset();
  SUCCEED();
}

}  // namespace
}  // namespace tarvel::testing_support
