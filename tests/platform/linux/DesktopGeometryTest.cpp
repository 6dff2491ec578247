#include <gtest/gtest.h>

#include "platform/linux/DesktopGeometry.h"

namespace tarvel::platform {
namespace {

void expectRect(const Rect& actual, const Rect& expected) {
  EXPECT_DOUBLE_EQ(actual.x, expected.x);
  EXPECT_DOUBLE_EQ(actual.y, expected.y);
  EXPECT_DOUBLE_EQ(actual.width, expected.width);
  EXPECT_DOUBLE_EQ(actual.height, expected.height);
}

TEST(DesktopGeometry, OneMonitorAtTheOriginKeepsItsSizeAndPutsThePanelAtTheTop) {
  // A 24-pixel panel at the top: the work area starts 24 pixels down.
  auto screens = screensFromMonitors({{{0, 0, 1440, 900}, {0, 24, 1440, 876}}});
  ASSERT_EQ(screens.size(), 1u);
  expectRect(screens[0].frame, {0, 0, 1440, 900});
  // Bottom-left: the work area reaches from the bottom (y 0) up to 876.
  expectRect(screens[0].visibleFrame, {0, 0, 1440, 876});
}

TEST(DesktopGeometry, SecondMonitorsArePlacedRelativeToTheFirstOnesBottomLeftCorner) {
  // First monitor at (1920, 100) in X11 coordinates; one to its left, taller, starting
  // 100 pixels higher; one below it.
  auto screens = screensFromMonitors({{{1920, 100, 1440, 900}, {1920, 100, 1440, 900}},
                                      {{0, 0, 1920, 1200}, {0, 0, 1920, 1160}},
                                      {{1920, 1000, 800, 600}, {1920, 1000, 800, 600}}});
  ASSERT_EQ(screens.size(), 3u);
  expectRect(screens[0].frame, {0, 0, 1440, 900});
  expectRect(screens[1].frame, {-1920, -200, 1920, 1200});
  expectRect(screens[1].visibleFrame, {-1920, -160, 1920, 1160});
  expectRect(screens[2].frame, {0, -600, 800, 600});
}

TEST(DesktopGeometry, NoMonitorsGiveNoScreens) {
  EXPECT_TRUE(screensFromMonitors({}).empty());
}

TEST(DesktopGeometry, PointsAreRelativeToTheFirstMonitorAndBack) {
  Point topLeft = topLeftFromGlobal({2000.5, 150}, {1920, 100});
  EXPECT_DOUBLE_EQ(topLeft.x, 80.5);
  EXPECT_DOUBLE_EQ(topLeft.y, 50);
  Point global = globalFromTopLeft(topLeft, {1920, 100});
  EXPECT_DOUBLE_EQ(global.x, 2000.5);
  EXPECT_DOUBLE_EQ(global.y, 150);
}

}  // namespace
}  // namespace tarvel::platform
