/*
 * Checks the parts of the accessibility bus reader that need no live bus: splitting an element's
 * id, and deciding when to look for a bus at all. The reader is given a function that supplies the
 * bus address, and the tests count its calls to see whether a connection was considered.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/linux/AccessibilityBusReader.h"

namespace tarvel::platform {
namespace {

using Outcome = AccessibilityBusReader::Outcome;

TEST(AccessibilityBusReader, SplitsOnlyAUniqueBusNameFollowedByAnObjectPath) {
  // The split is at the first slash, which stays with the path: ":1.7/" gives ":1.7" and "/". That
  // root path is the one case where a slash may end the id; after any other element it makes the
  // id invalid.
  struct Case {
    const char* id;
    bool valid;
    const char* busName;
    const char* path;
  } cases[] = {
      {":1.42/org/a11y/atspi/accessible/650", true, ":1.42", "/org/a11y/atspi/accessible/650"},
      {":1.7/org/a11y/atspi/accessible/root", true, ":1.7", "/org/a11y/atspi/accessible/root"},
      {":1.7/", true, ":1.7", "/"},
      {"", false, "", ""},
      {"x", false, "", ""},                             // a stand-in helper's id
      {":1.42", false, "", ""},                         // no path
      {"/org/a11y/atspi/accessible/1", false, "", ""},  // no bus name
      {"org.a11y.Bus/org/a11y/bus", false, "", ""},     // a well-known name: not one connection
      {":1.42/org//a11y", false, "", ""},               // empty path element
      {":1.42/org/a11y/", false, "", ""},               // trailing slash
      {":1.42/org/a-11y", false, "", ""},               // not a path character
      {": 1/org", false, "", ""},                       // not a bus name
  };
  for (const Case& c : cases) {
    auto split = AccessibilityBusReader::splitId(c.id);
    ASSERT_EQ(split.has_value(), c.valid) << c.id;
    if (!split) continue;
    EXPECT_EQ(split->first, c.busName) << c.id;
    EXPECT_EQ(split->second, c.path) << c.id;
  }
}

TEST(AccessibilityBusReader, NeverAsksItsOwnProcessOrAnIdOfAnotherForm) {
  int asked = 0;
  AccessibilityBusReader reader([&]() -> std::optional<std::string> {
    ++asked;
    return std::nullopt;
  });
  // The id is well formed here, so it is the process id alone that stops the read. The next two
  // calls vary this with a malformed id and then a negative process id.
  EXPECT_EQ(reader.readText(::getpid(), ":1.5/org/a11y/atspi/accessible/1", "Name").outcome,
            Outcome::NotRead);
  EXPECT_EQ(reader.readText(4242, "x", "Name").outcome, Outcome::NotRead);
  EXPECT_EQ(reader.readText(-1, ":1.5/org/a11y/atspi/accessible/1", "Name").outcome,
            Outcome::NotRead);
  EXPECT_EQ(asked, 0) << "no bus is looked for before a read could be made";
}

TEST(AccessibilityBusReader, ABusThatCannotBeReachedIsTriedAgainOnlyAfterAPause) {
  int asked = 0;
  AccessibilityBusReader reader([&]() -> std::optional<std::string> {
    ++asked;
    return std::string("unix:path=/nonexistent/tarvel-test-bus");
  });
  // All 50 reads must come within the pause after the first failure. The first asks for the
  // address and fails to connect; the other 49 return NotRead without asking again.
  for (int i = 0; i < 50; ++i)
    EXPECT_EQ(reader.readText(4242, ":1.5/org/a11y/atspi/accessible/1", "Name").outcome,
              Outcome::NotRead);
  EXPECT_EQ(asked, 1);
}

}  // namespace
}  // namespace tarvel::platform
