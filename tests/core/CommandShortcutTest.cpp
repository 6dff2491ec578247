/*
 * Runs a table of regex calls inside one Lua script, each through tarvel.regex and through
 * tarvel.send, and compares the answers there; the C++ side only reads the log lines.
 */
#include <gtest/gtest.h>

#include "support/AppletFixture.h"

namespace tarvel::testing {
namespace {

// tarvel.regex takes the quick road for texts; tarvel.send always goes the ordinary one.
// Both must give the same answers, down to the number subtype and the count of results.
TEST(RegexShortcut, AnswersAsTheOrdinaryRoadDoes) {
  // The raw string needs the lua delimiter because patterns such as "(a)(b)" contain the
  // characters that would end a plain one. table.pack stores the number of results in field n,
  // which same() compares like the other keys, so no result and a single nil differ. math.type
  // keeps 1 and 1.0 apart, which == alone would call equal.
  AppletFixture applet(R"lua(
    local function same(a, b)
      if type(a) ~= type(b) then return false end
      if type(a) == "number" then return math.type(a) == math.type(b) and a == b end
      if type(a) ~= "table" then return a == b end
      if #a ~= #b then return false end
      for k, v in pairs(a) do if not same(v, b[k]) then return false end end
      for k in pairs(b) do if a[k] == nil then return false end end
      return true
    end
    local cases = {
      {"ismatched", "b+c", "aabbbcc"},
      {"ISMATCHED", "x", "abc"},
      {"isMatchedByRegex", "(?i)B", "abc"},
      {"nosuchoperation", "b", "abc"},
      {"ismatched", "(", "abc"},
      {"capture", "(a)(b)", "xab", "2"},
      {"capture", "(a)(b)", "xab", ""},
      {"capture", "(a)(b)", "xab", "7"},
      {"capture", "(a)(b)", "xab", "not a number"},
      {"stringByMatching", "(q)", "xab"},
      {"replace", "(b)", "abcb", "[$1]"},
      {"replace", "(b)", "abcb", "$9"},
      {"replace", "(b)", "abcb"},
      {"split", ",", "a,b,,c"},
      {"matchedlist", "[0-9]+", "a1b22c333"},
      {"ismatched", "b"},
      {"ismatched", "b", "abc", "extra", "more"},
      {"ismatched", "\255", "a\255b"},
      {"ismatched", "b", "a\0b"},
      {"capture", "\\w+", "\240\159\152\128 emoji"},
    }
    function dorun()
      for i, p in ipairs(cases) do
        local quick = table.pack(tarvel.regex(p))
        local ordinary = table.pack(tarvel.send("Text", "Regx", p))
        if not same(quick, ordinary) then tarvel.NSLog("case " .. i .. " differs") end
      end
      tarvel.NSLog("checked " .. #cases)
      local r = tarvel.regex{"ismatched", "b+c", "aabbbcc"}
      tarvel.NSLog(math.type(r) .. " " .. r .. " " .. tostring(tarvel.regex{"x", "b", "c"} == tarvel.missing))
    end
  )lua");
  applet.launch();
  // A differing case would log its own line before the count, so the exact list shows that the 20
  // cases agreed.
  EXPECT_EQ(applet.logLines(), (std::vector<std::string>{"checked 20", "integer 1 true"}));
}

}  // namespace
}  // namespace tarvel::testing
