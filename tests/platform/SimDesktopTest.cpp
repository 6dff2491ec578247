/*
 * Checks that a simulated desktop starts in a predictable state and then answers its getters with
 * what the setters stored. No desktop is shared between tests, so nothing set in one reaches the
 * next. The starting process id, processor count and memory size are compared with the real
 * machine, the screens with constants. The last test needs no desktop object: it checks the static
 * conversion from rectangles measured down from the top left to rectangles measured up from the
 * bottom left.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/sim/SimDesktop.h"

namespace tarvel::platform {
namespace {

// Compares field by field, so that a failure shows which of the four numbers differs.
void expectRect(const Rect& actual, const Rect& expected) {
  EXPECT_EQ(actual.x, expected.x);
  EXPECT_EQ(actual.y, expected.y);
  EXPECT_EQ(actual.width, expected.width);
  EXPECT_EQ(actual.height, expected.height);
}

TEST(SimDesktop, StartsAsOneScreenUnderAMenuBarWithNothingPressed) {
  SimDesktop desktop;
  auto screens = desktop.screens();
  // This check is fatal because the lines below index the list.
  ASSERT_EQ(screens.size(), 1u);
  expectRect(screens[0].frame, {0, 0, 1440, 900});
  // Here y counts upward from the bottom, so the 25-point bar at the top shortens the height (900
  // - 25 = 875) and leaves y at 0.
  expectRect(screens[0].visibleFrame, {0, 0, 1440, 875});
  EXPECT_EQ(desktop.cursorLocation().x, 0);
  EXPECT_EQ(desktop.cursorLocation().y, 0);
  EXPECT_EQ(desktop.modifierFlags(), 0u);
  EXPECT_FALSE(desktop.isKeyDown(kKeyCodeEisu));
  for (int button = 0; button < 8; ++button) EXPECT_FALSE(desktop.isButtonDown(button));
  EXPECT_TRUE(desktop.runningApplications().empty());
  EXPECT_EQ(desktop.currentApplication().processIdentifier, getpid());
  EXPECT_EQ(desktop.processorCount(), sysconf(_SC_NPROCESSORS_ONLN));
  EXPECT_EQ(desktop.physicalMemory(),
            static_cast<std::int64_t>(sysconf(_SC_PHYS_PAGES)) * sysconf(_SC_PAGESIZE));
  EXPECT_GT(desktop.physicalMemory(), 0);
}

TEST(SimDesktop, SetScreensReplacesTheListAndReportsTheChange) {
  SimDesktop desktop;
  int changes = 0;
  std::size_t countSeen = 0;
  desktop.setScreensChangedCallback([&] {
    ++changes;
    // Reading the list from inside the callback proves that the new screens are already in place
    // when the change is reported; a callback run before the replacement would see 1 here, not 2.
    countSeen = desktop.screens().size();
  });
  Screen second{{1440, 0, 1920, 1080}, {1440, 0, 1920, 1080}};
  desktop.setScreens({desktop.screens()[0], second});
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(countSeen, 2u);
  expectRect(desktop.screens()[1].frame, second.frame);
}

TEST(SimDesktop, InputStateFollowsTheSetters) {
  SimDesktop desktop;
  // The fractions are compared exactly further down, so rounding to whole points or storing as
  // float would fail the test.
  desktop.setCursor({100.7, 200.2});
  desktop.setModifierFlags(modifier::kControl | modifier::kShift);
  desktop.setKeyDown(kKeyCodeKana, true);
  desktop.setButtonDown(0, true);
  // Button 7 is pressed and released while button 0 stays down, which shows that a release clears
  // its own button and no other.
  desktop.setButtonDown(7, true);
  desktop.setButtonDown(7, false);
  EXPECT_EQ(desktop.cursorLocation().x, 100.7);
  EXPECT_EQ(desktop.cursorLocation().y, 200.2);
  EXPECT_EQ(desktop.modifierFlags(), modifier::kControl | modifier::kShift);
  EXPECT_TRUE(desktop.isKeyDown(kKeyCodeKana));
  EXPECT_FALSE(desktop.isKeyDown(kKeyCodeEisu));
  EXPECT_TRUE(desktop.isButtonDown(0));
  EXPECT_FALSE(desktop.isButtonDown(7));
  desktop.setKeyDown(kKeyCodeKana, false);
  EXPECT_FALSE(desktop.isKeyDown(kKeyCodeKana));
}

TEST(SimDesktop, WorkspaceAndMachineFollowTheSetters) {
  SimDesktop desktop;
  RunningApplication finder;
  finder.localizedName = "Files";
  finder.bundleIdentifier = "org.example.Files";
  finder.processIdentifier = 42;
  finder.bundlePath = "/usr/share/applications/files.desktop";
  finder.active = true;
  // Its name is never set, and must come back as an absent value rather than as an empty string.
  RunningApplication unnamed;
  unnamed.processIdentifier = 43;
  desktop.setRunningApplications({finder, unnamed});
  auto running = desktop.runningApplications();
  ASSERT_EQ(running.size(), 2u);
  EXPECT_EQ(running[0].localizedName, "Files");
  EXPECT_TRUE(running[0].active);
  EXPECT_FALSE(running[1].localizedName.has_value());
  EXPECT_EQ(running[1].processIdentifier, 43);

  RunningApplication self;
  self.localizedName = "Demo";
  self.processIdentifier = 7;
  desktop.setCurrentApplication(self);
  EXPECT_EQ(desktop.currentApplication().localizedName, "Demo");
  EXPECT_EQ(desktop.currentApplication().processIdentifier, 7);

  desktop.setProcessorCount(16);
  // The 64-bit operand matters: 64 << 30 is 68719476736, which does not fit in a 32-bit int.
  desktop.setPhysicalMemory(std::int64_t{64} << 30);
  EXPECT_EQ(desktop.processorCount(), 16);
  EXPECT_EQ(desktop.physicalMemory(), std::int64_t{64} << 30);
}

TEST(SimDesktop, ScreensFromTopLeftCoordinates) {
  struct Case {
    Rect frame, visible;
    Rect expectedFrame, expectedVisible;
  };
  const Case cases[] = {
      // The first screen under a 25-point menu bar.
      {{0, 0, 1440, 900}, {0, 25, 1440, 875}, {0, 0, 1440, 900}, {0, 0, 1440, 875}},
      // A screen to the right, its top 100 points below the first screen's top.
      {{1440, 100, 1280, 720},
       {1440, 100, 1280, 720},
       {1440, 80, 1280, 720},
       {1440, 80, 1280, 720}},
      // A screen above the first one.
      {{0, -1080, 1920, 1080}, {0, -1080, 1920, 1040}, {0, 900, 1920, 1080}, {0, 940, 1920, 1040}},
      // A screen below the first one, with a panel at its bottom.
      {{0, 900, 1440, 900}, {0, 900, 1440, 860}, {0, -900, 1440, 900}, {0, -860, 1440, 860}},
  };
  for (const auto& c : cases) {
    // The last argument is the first screen's height, and the new y is 900 - y - height. For the
    // screen on the right that gives 900 - 100 - 720 = 80. For the visible part above the bottom
    // panel it gives 900 - 900 - 860 = -860, which is 40 points above the frame's bottom edge at
    // -900. x and the sizes do not change.
    Screen screen = SimDesktop::screenFromTopLeft(c.frame, c.visible, 900);
    expectRect(screen.frame, c.expectedFrame);
    expectRect(screen.visibleFrame, c.expectedVisible);
  }
}

}  // namespace
}  // namespace tarvel::platform
