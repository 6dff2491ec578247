#include <gtest/gtest.h>

#include "commands/regex/IcuRegex.h"
#include "core/EventNameSearch.h"

namespace tarvel {
namespace {

// Each case against the regular expression it stands for: the direct comparison of plain
// names and the engine's answer for the rest agree with "(?i)" + event name.
TEST(EventNameSearch, FindsWhatTheCaseInsensitiveExpressionFinds) {
  struct Case {
    std::string event;
    std::string handler;
    bool found;
  } cases[] = {
      {"run", "dorun", true},
      {"clickmenubaritem", "doDoubleClickMenuBarItem", true},
      {"doubleclickmenubaritem", "doclickmenubaritem", false},
      {"RUN", "dorun", true},
      {"", "dorun", true},
      {"run", "", false},
      {"after_sec2", "doAfter_Sec2x", true},
      {"run", "dorux", false},
      {"k", "do\xe2\x84\xaa", true},  // the Kelvin sign folds onto "k"
      {"s", "do\xc5\xbf", true},      // so does the long s onto "s"
      {"\xc3\xa9t\xc3\xa9", "do\xc3\x89T\xc3\x89", true},
      {"a.c", "doabc", true},  // a pattern, read as one
      {"a+", "doaaa", true},
      {"(", "do(", false},  // no valid pattern finds nothing
      {"[x", "do[x", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(eventNameFoundIn(c.event, c.handler), c.found) << c.event << " in " << c.handler;
    EXPECT_EQ(eventNameFoundIn(c.event, c.handler),
              regexIsMatched("(?i)" + c.event, c.handler).value_or(false))
        << c.event << " in " << c.handler;
  }
}

}  // namespace
}  // namespace tarvel
