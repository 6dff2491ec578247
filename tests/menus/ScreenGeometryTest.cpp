/*
 * Checks how a top-left cursor position is matched to screens described in bottom-left
 * coordinates, how rectangles are flipped between the two systems, and how position words become a
 * point. One SimDesktop serves as both the screen list and the cursor source, so each case sets
 * the cursor first and then asks.
 */
#include <gtest/gtest.h>

#include "menus/ScreenGeometry.h"
#include "platform/sim/SimDesktop.h"

namespace tarvel {
namespace {

TEST(ScreenGeometry, ScreenOnCursorAndTopLeftRectangles) {
  platform::SimDesktop desktop;
  // Two screens in bottom-left coordinates: 1000 x 800 first, 600 x 400 to its right,
  // top-aligned (its bottom-left y is 400).
  desktop.setScreens(
      {{{0, 0, 1000, 800}, {0, 0, 1000, 775}}, {{1000, 400, 600, 400}, {1000, 400, 600, 400}}});
  // The second screen's top edge is 400 + 400 = 800, level with the first, so from the top it
  // covers y 0 to 399. That puts {1599, 399} inside it and {1200, 500} below it. An index of -1
  // means no screen.
  const std::pair<platform::Point, int> cases[] = {
      {{10, 10}, 0},     {{999, 799}, 0}, {{1000, 0}, 1},  {{1599, 399}, 1},
      {{1200, 500}, -1}, {{-1, 10}, -1},  {{10, 800}, -1}, {{10, 0}, 0},
  };
  for (const auto& [cursor, index] : cases) {
    desktop.setCursor(cursor);
    auto screen = screenOnCursor(desktop, desktop);
    if (index < 0) {
      EXPECT_FALSE(screen) << cursor.x << "," << cursor.y;
    } else {
      ASSERT_TRUE(screen) << cursor.x << "," << cursor.y;
      EXPECT_EQ(screen->frame.x, desktop.screens()[index].frame.x);
    }
  }
  // The flip uses the first screen's height: 800 - 400 - 400 = 0.
  platform::Rect second =
      carbonFrameRectFromCocoaFrameRect(desktop.screens(), {1000, 400, 600, 400});
  EXPECT_EQ(second.y, 0);
  platform::Rect low = carbonFrameRectFromCocoaFrameRect(desktop.screens(), {5, 10, 20, 30});
  EXPECT_EQ(low.x, 5);
  EXPECT_EQ(low.y, 800 - 10 - 30);
  EXPECT_EQ(low.width, 20);
  EXPECT_EQ(low.height, 30);
}

TEST(ScreenGeometry, ContextMenuPositionWords) {
  platform::SimDesktop desktop;
  desktop.setScreens(
      {{{0, 0, 1000, 800}, {0, 0, 1000, 800}}, {{1000, 400, 600, 400}, {1000, 400, 600, 400}}});
  desktop.setCursor({250, 300});
  struct Case {
    const char* x;
    const char* y;
    double expectX, expectY;
  };
  // Here "center" is 0.4 of the width but half of the height, and the edge words keep 16 from the
  // edge: 1000 - 16 = 984. The words are case-sensitive; other text is read as a leading number,
  // or 0 without a usable one.
  const Case onFirst[] = {
      {"center", "center", 400, 400},
      {"left", "top", 16, 16},
      {"right", "bottom", 984, 784},
      {"100", "50", 100, 50},
      {"Center", "Top", 0, 0},
      {"cursor", "mouse", 250, 300},
      {"", "", 250, 300},
      {"mouse", "cursor", 250, 300},
      {"12.5px", "-3", 12.5, -3},
      {"1e999", "x", 0, 0},
  };
  for (const auto& c : onFirst) {
    platform::Point at = contextMenuPosition(c.x, c.y, desktop, desktop);
    EXPECT_DOUBLE_EQ(at.x, c.expectX) << c.x;
    EXPECT_DOUBLE_EQ(at.y, c.expectY) << c.y;
  }
  // On the second screen the words measure from its edges.
  desktop.setCursor({1100, 100});
  platform::Point at = contextMenuPosition("center", "100", desktop, desktop);
  EXPECT_DOUBLE_EQ(at.x, 1000 + 0.4 * 600);
  EXPECT_DOUBLE_EQ(at.y, 100);
  // Off every screen, the first screen stands in; the cursor words still give the cursor.
  desktop.setCursor({1300, 600});
  at = contextMenuPosition("right", "cursor", desktop, desktop);
  EXPECT_DOUBLE_EQ(at.x, 984);
  EXPECT_DOUBLE_EQ(at.y, 600);
}

}  // namespace
}  // namespace tarvel
