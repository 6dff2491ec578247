/*
 * Checks that forgetApplication takes out of a map the entries whose key belongs to one bus name,
 * hands their values to a callback, and changes nothing for a name without entries.
 */
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "platform/linux/atspi/ApplicationEntries.h"

namespace tarvel::atspi {
namespace {

TEST(ApplicationEntries, OnlyTheEntriesOfTheApplicationThatLeftGo) {
  // ":1.23" and ":1.20" also begin with ":1.2", so a bare prefix comparison would wrongly release
  // 3 and 5 as well.
  std::map<std::string, int> known{{":1.2/org/a11y/atspi/accessible/1", 1},
                                   {":1.2/org/a11y/atspi/accessible/root", 2},
                                   {":1.23/org/a11y/atspi/accessible/1", 3},
                                   {":1.1/org/a11y/atspi/accessible/1", 4},
                                   {":1.20", 5},
                                   {":1.3/org/a11y/atspi/accessible/1", 6}};
  std::vector<int> released;
  forgetApplication(known, ":1.2", [&](int value) { released.push_back(value); });
  // The map walks its keys in order, "1" before "root", hence 1 before 2.
  EXPECT_EQ(released, (std::vector<int>{1, 2}));
  std::map<std::string, int> left{{":1.23/org/a11y/atspi/accessible/1", 3},
                                  {":1.1/org/a11y/atspi/accessible/1", 4},
                                  {":1.20", 5},
                                  {":1.3/org/a11y/atspi/accessible/1", 6}};
  EXPECT_EQ(known, left);
  forgetApplication(known, ":1.9", [&](int value) { released.push_back(value); });
  EXPECT_EQ(known.size(), 4u);
  EXPECT_EQ(released.size(), 2u);
}

}  // namespace
}  // namespace tarvel::atspi
