/*
 * Compares what GdkScreens reports on a desktop of one monitor with GDK's own size of the default
 * screen: one frame at the origin and a visible frame within it.
 */
#include <gtest/gtest.h>

#include "platform/linux/DesktopTestSupport.h"
#include "platform/linux/GdkScreens.h"

namespace tarvel::platform {
namespace {

TEST(GdkScreens, TheXvfbScreenIsOneScreenAtTheOrigin) {
  SKIP_WITHOUT_DESKTOP();
  GdkScreens screens;
  std::vector<Screen> list = screens.screens();
  ASSERT_EQ(list.size(), 1u);
  GdkScreen* screen = gdk_screen_get_default();
  // These whole-screen sizes are deprecated in GTK 3 but give a second measure to compare with;
  // with one monitor they equal its frame.
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  double width = gdk_screen_get_width(screen), height = gdk_screen_get_height(screen);
  G_GNUC_END_IGNORE_DEPRECATIONS
  EXPECT_DOUBLE_EQ(list[0].frame.x, 0);
  EXPECT_DOUBLE_EQ(list[0].frame.y, 0);
  EXPECT_DOUBLE_EQ(list[0].frame.width, width);
  EXPECT_DOUBLE_EQ(list[0].frame.height, height);
  // The work area lies inside the frame.
  EXPECT_GE(list[0].visibleFrame.x, 0);
  EXPECT_GE(list[0].visibleFrame.y, 0);
  EXPECT_LE(list[0].visibleFrame.x + list[0].visibleFrame.width, width);
  EXPECT_LE(list[0].visibleFrame.y + list[0].visibleFrame.height, height);
  EXPECT_GT(list[0].visibleFrame.width, 0);
  Point origin = firstMonitorOrigin(nullptr);
  EXPECT_DOUBLE_EQ(origin.x, 0);
  EXPECT_DOUBLE_EQ(origin.y, 0);
}

}  // namespace
}  // namespace tarvel::platform
