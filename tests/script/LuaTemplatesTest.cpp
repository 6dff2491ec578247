/*
 * Checks that a descriptor argument looks the same to a handler whether it goes through the
 * ordinary conversion or through a template made for a descriptor that is passed again. A helper
 * sends one value both ways and compares the results with the ordinary one. Which way a call takes
 * depends on the order of calls and on the caller still holding the shared pointer, hence the
 * extra copies named heldByCaller. Further tests check that changes made by a handler do not reach
 * the next call and, by object identity, that the template is really in use.
 */
#include <cmath>
#include <limits>

#include "script/ScriptTestSupport.h"

namespace tarvel::testing_support {
namespace {

class LuaTemplates : public ScriptTest {
 protected:
  // The handler's view of an argument through the ordinary conversion and three times
  // through a kept (shared) descriptor: the second shared call makes the template.
  void expectSameAllWays(const Descriptor& value) {
    // The handler puts its argument into a list, so each result compared below is a list whose one
    // item is the value after the trip into Lua and back.
    auto script = loadSource("function doecho(v) return {v} end\n");
    CallOutcome plain = callWith(*script, "doecho", {value});
    auto kept = std::make_shared<const Descriptor>(value);
    std::shared_ptr<const Descriptor> heldByCaller = kept;             // the caller keeps it
    CallOutcome first = script->callWithArguments("doecho", {kept});   // the ordinary way
    CallOutcome second = script->callWithArguments("doecho", {kept});  // made and used
    CallOutcome third = script->callWithArguments("doecho", {kept});   // used again
    ASSERT_FALSE(third.error) << third.error->message;
    ASSERT_TRUE(third.result);
    EXPECT_TRUE(sameDescriptor(*plain.result, *third.result))
        << show(plain.result) << " / " << show(third.result);
    ASSERT_FALSE(plain.error) << plain.error->message;
    ASSERT_FALSE(first.error) << first.error->message;
    ASSERT_FALSE(second.error) << second.error->message;
    ASSERT_TRUE(plain.result && first.result && second.result);
    EXPECT_TRUE(sameDescriptor(*plain.result, *first.result))
        << show(plain.result) << " / " << show(first.result);
    EXPECT_TRUE(sameDescriptor(*plain.result, *second.result))
        << show(plain.result) << " / " << show(second.result);
  }
};

// Fields given here have text labels, which become string keys in Lua, unlike the four-character
// codes that Descriptor::record takes.
Descriptor record(std::vector<std::pair<std::string, Descriptor>> fields) {
  return Descriptor::userRecord(std::move(fields));
}

TEST_F(LuaTemplates, EveryKindOfValueComesOutAsTheOrdinaryConversionGivesIt) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  std::string allBytes;
  // Every byte value once, including NUL, quotes, line ends and bytes that are not valid UTF-8,
  // since a text has to pass unchanged whatever it holds.
  for (int c = 0; c < 256; ++c) allBytes += static_cast<char>(c);
  // Code keys and text labels in one record: the labels sit in a list of alternating label and
  // value, and both kinds end up in the same Lua table.
  Descriptor termAndUser = Descriptor::record(
      {{fourCharCode("pnam"), Descriptor::text("term")},
       {codes::kUserFields, Descriptor::list({Descriptor::text("user"), Descriptor::int32(1)})}});
  // The list has an odd length: "a" is paired with 1, but the last label has no value after it.
  Descriptor oddUserFields = Descriptor::record(
      {{codes::kUserFields, Descriptor::list({Descriptor::text("a"), Descriptor::int32(1),
                                              Descriptor::text("dangling")})}});
  // Labels here are a number and a UTF-16 text. The test does not say what they turn into, only
  // that both ways agree.
  Descriptor nonTextLabel = Descriptor::record(
      {{codes::kUserFields,
        Descriptor::list({Descriptor::int32(7), Descriptor::text("x"),
                          Descriptor::utf16Text(u"wide label"), Descriptor::text("y")})}});
  Descriptor usrfNotAList =
      Descriptor::record({{codes::kUserFields, Descriptor::text("not a list")}});
  // A template is Lua source, so these values are ones that are easily spelled wrong. Texts with
  // quotes, brackets or backslashes must stay data: the one that mentions os.exit() must not end
  // its string early, and \065 must arrive as four characters, not as "A". The smallest int64 is
  // delicate because Lua reads 9223372036854775808 as a float before the minus sign applies. NaN
  // and infinity have no literal at all. With the label "dup" given twice, both ways must settle
  // on the same value.
  const Descriptor cases[] = {
      Descriptor::list({}),
      record({}),
      record({{"quote\"back\\slash", Descriptor::text("\"]] .. os.exit() --[[")},
              {"new\nline", Descriptor::text(std::string("nul\0byte", 8))},
              {"bytes", Descriptor::text(allBytes)},
              {"invalid", Descriptor::text("\xff\xfe\xc3")},
              {"escape", Descriptor::text("\\065\\x41\\u{41}")}}),
      Descriptor::list({Descriptor::int64(std::numeric_limits<std::int64_t>::min()),
                        Descriptor::int64(std::numeric_limits<std::int64_t>::max()),
                        Descriptor::int32(-5),
                        Descriptor::int16(-7),
                        Descriptor::uint32(4000000000u),
                        Descriptor::real(-0.0),
                        Descriptor::real(0.1),
                        Descriptor::real(5e-324),
                        Descriptor::real(1.7976931348623157e308),
                        Descriptor::real(nan),
                        Descriptor::real(-inf),
                        Descriptor::single(1.5f),
                        Descriptor::boolean(true),
                        Descriptor::boolean(false),
                        Descriptor::ofType(fourCharCode("true"), ""),
                        Descriptor::ofType(fourCharCode("bool"), ""),
                        Descriptor::null(),
                        Descriptor::typeCode(codes::kMissingValue),
                        Descriptor::enumerated(fourCharCode("yes ")),
                        Descriptor::ofType(fourCharCode("evnt"), "ascrpsbr"),
                        Descriptor::ofType(fourCharCode("alis"), std::string("\x00\x01", 2)),
                        Descriptor::utf16Text(u"Grüße")}),
      termAndUser,
      oddUserFields,
      nonTextLabel,
      usrfNotAList,
      record({{"dup", Descriptor::int32(1)}, {"dup", Descriptor::int32(2)}}),
      record({{"screens", Descriptor::list({record({{"x", Descriptor::int32(0)}}),
                                            record({{"x", Descriptor::int32(1440)}})})},
              {"nested", Descriptor::list({Descriptor::list({Descriptor::list({})})})}}),
  };
  for (const auto& value : cases) {
    // Names the value in each failure message. A failed ASSERT leaves only the helper, so the loop
    // still goes on to the remaining cases.
    SCOPED_TRACE(show(value));
    expectSameAllWays(value);
  }
}

TEST_F(LuaTemplates, TooDeepOrTooLargeValuesTakeTheOrdinaryWay) {
  Descriptor deep = Descriptor::list({});
  // Wrapping an empty list 120 times gives 121 nested lists.
  for (int i = 0; i < 120; ++i) deep = Descriptor::list({deep});
  expectSameAllWays(deep);
  std::vector<Descriptor> many;
  // The second limit concerns size, not depth: one flat list of 6000 numbers. In both cases the
  // repeated shared calls must still give the right value, not an error.
  for (int i = 0; i < 6000; ++i) many.push_back(Descriptor::int32(i));
  expectSameAllWays(Descriptor::list(std::move(many)));
}

TEST_F(LuaTemplates, EveryCallGetsAFreshTable) {
  // The handler notes what it was given and then changes both the table and the list inside it. If
  // any of this were shared between calls, the next one would start with the name "changed".
  auto script = loadSource(R"(
    function dotouch(v)
      local seen = v.name .. "," .. #v.list
      v.name = "changed"
      v.list[1] = nil
      table.insert(v.list, "extra")
      return seen
    end
  )");
  auto kept = std::make_shared<const Descriptor>(
      record({{"name", Descriptor::text("first")},
              {"list", Descriptor::list({Descriptor::int32(1), Descriptor::int32(2)})}}));
  std::shared_ptr<const Descriptor> heldByCaller = kept;
  // Three calls cover the ordinary conversion, the call that makes the template and one that uses
  // it again.
  for (int call = 0; call < 3; ++call) {
    CallOutcome outcome = script->callWithArguments("dotouch", {kept});
    ASSERT_FALSE(outcome.error);
    ASSERT_TRUE(outcome.result);
    EXPECT_EQ(show(outcome.result), "\"first,2\"") << "call " << call;
  }
}

// A kept descriptor goes through its template from the second push on: values the source
// cannot spell are then the very objects of the template at every push, which the
// ordinary way (a new object per push) never gives.
TEST_F(LuaTemplates, KeptDescriptorsUseTheirTemplate) {
  // `last` lives outside the handler and so keeps the previous call's first item. rawequal then
  // tells whether the same object arrived twice, not merely an equal one.
  auto script = loadSource(R"(
    local last
    function doprobe(v)
      local same = last ~= nil and rawequal(last, v[1])
      last = v[1]
      return same
    end
  )");
  // Only the first item is probed. The text beside it could prove nothing, because equal Lua
  // strings always compare as equal.
  Descriptor value =
      Descriptor::list({Descriptor::ofType(fourCharCode("alis"), std::string("\x00\x01", 2)),
                        Descriptor::text("text")});
  auto kept = std::make_shared<const Descriptor>(value);
  std::shared_ptr<const Descriptor> heldByCaller = kept;
  // There is no earlier object yet, so the answer is false whichever way was taken. The second
  // call compares an object of the ordinary way with one of the template, and only the third sees
  // the template's object twice.
  EXPECT_EQ(show(script->callWithArguments("doprobe", {kept}).result), "false");
  EXPECT_EQ(show(script->callWithArguments("doprobe", {kept}).result), "false") << "compiled now";
  EXPECT_EQ(show(script->callWithArguments("doprobe", {kept}).result), "true");
  auto fresh = std::make_shared<const Descriptor>(value);  // not kept: the ordinary way
  // The result is ignored: this call only leaves its object in `last`. The next call passes a
  // separate descriptor with equal content, so a true there would mean that objects are shared by
  // content.
  script->callWithArguments("doprobe", {fresh});
  EXPECT_EQ(
      show(
          script->callWithArguments("doprobe", {std::make_shared<const Descriptor>(value)}).result),
      "false");
}

}  // namespace
}  // namespace tarvel::testing_support
