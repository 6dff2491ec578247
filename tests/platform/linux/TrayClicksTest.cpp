/*
 * Replays timed activation calls into ActivateCalls and compares how each one is classified. The
 * answer depends on the calls before it, so a whole series goes through one object in order. The
 * table varies the host, the menu and the timing; the second test shows that registered() makes
 * the object forget earlier calls.
 */
#include <gtest/gtest.h>

#include <vector>

#include "platform/linux/TrayClicks.h"

namespace tarvel::platform {
namespace {

constexpr std::int64_t kDoubleClick = 400'000;  // microseconds

struct Call {
  std::int64_t atMs;
  TrayClick expected;
};

std::vector<TrayClick> run(const std::vector<Call>& calls, bool gnome, bool hasMenu,
                           ActivateCalls& activate) {
  std::vector<TrayClick> got;
  // The tables count in milliseconds, onActivate in microseconds: calls at 1000 and 1400 lie
  // 400,000 apart, exactly kDoubleClick, and still pair, while 1401 is too late.
  for (const Call& call : calls)
    got.push_back(activate.onActivate(call.atMs * 1000, kDoubleClick, gnome, hasMenu));
  return got;
}

struct Case {
  const char* name;
  bool gnome;
  bool hasMenu;
  std::vector<Call> calls;
};

TEST(ActivateCalls, ToldApartByHostTimingAndMenu) {
  using enum TrayClick;
  // The repeats that count as nothing come 1 ms after a press; at 10 ms a call is a press of its
  // own.
  const Case cases[] = {
      {"one call per click: a quick second call is the double click",
       false,
       false,
       {{1000, Click}, {1200, DoubleClick}}},
      {"a third quick call starts a new pair",
       false,
       false,
       {{1000, Click}, {1100, DoubleClick}, {1200, Click}, {1300, DoubleClick}}},
      {"slow calls are single clicks", false, false, {{1000, Click}, {1401, Click}, {2000, Click}}},
      {"exactly the double-click time still pairs",
       false,
       false,
       {{1000, Click}, {1400, DoubleClick}}},
      {"taffybar tells a second press twice (the press, then GTK's double press under a "
       "millisecond later): the repeat is nothing",
       false,
       false,
       {{1000, Click}, {1080, DoubleClick}, {1081, None}, {2000, Click}}},
      {"calls 10 ms apart are separate presses",
       false,
       false,
       {{1000, Click}, {1010, DoubleClick}, {1020, Click}}},
      {"a repeated press on an item with a menu leaves the menu open",
       false,
       true,
       {{1000, ShowMenu}, {1001, None}}},
      {"an item with a menu shows it on every call",
       false,
       true,
       {{1000, ShowMenu}, {1100, ShowMenu}}},
      {"GNOME: the first call is a click, later calls are double clicks",
       true,
       false,
       {{1000, Click}, {5000, DoubleClick}, {9000, DoubleClick}}},
      {"GNOME with a menu: every call is a double click (the menu takes a first click's "
       "release), never a menu of ours",
       true,
       true,
       {{1000, DoubleClick}, {5000, DoubleClick}, {5100, DoubleClick}}},
  };
  for (const Case& c : cases) {
    // A new object for each case, since a GNOME case would otherwise find earlier calls and get no
    // first click.
    ActivateCalls activate;
    std::vector<TrayClick> expected;
    for (const Call& call : c.calls) expected.push_back(call.expected);
    EXPECT_EQ(run(c.calls, c.gnome, c.hasMenu, activate), expected) << c.name;
  }
}

TEST(ActivateCalls, ANewRegistrationIsANewItemForGnomeAndEndsAPair) {
  ActivateCalls activate;
  EXPECT_EQ(activate.onActivate(1'000'000, kDoubleClick, true, false), TrayClick::Click);
  // Eight seconds is far beyond kDoubleClick: on GNOME the earlier call alone makes this a double
  // click.
  EXPECT_EQ(activate.onActivate(9'000'000, kDoubleClick, true, false), TrayClick::DoubleClick);
  activate.registered();
  EXPECT_EQ(activate.onActivate(10'000'000, kDoubleClick, true, false), TrayClick::Click);

  ActivateCalls generic;
  EXPECT_EQ(generic.onActivate(1'000'000, kDoubleClick, false, false), TrayClick::Click);
  // Without this, the next call, 100 ms after the click, would complete a pair.
  generic.registered();
  EXPECT_EQ(generic.onActivate(1'100'000, kDoubleClick, false, false), TrayClick::Click);
}

}  // namespace
}  // namespace tarvel::platform
