#include <gtest/gtest.h>

#include "platform/linux/DesktopTestSupport.h"
#include "platform/linux/XembedStatusBar.h"

// Drawing a title loads fontconfig's configuration, which it keeps for the life of the
// process; LeakSanitizer would report it at exit.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so";
}

namespace tarvel::platform {
namespace {

// An applet that returns the same record every second must cost the tray nothing: the icon
// is drawn and handed over only when what it shows changes.
TEST(XembedStatusBar, DrawsTheIconAgainOnlyWhenItChanges) {
  SKIP_WITHOUT_DESKTOP();
  XembedStatusBar bar;
  bar.createItem(kVariableStatusItemLength);
  bar.setTitle("12:00");
  int drawn = bar.iconUpdates();
  for (int i = 0; i < 5; ++i) {
    bar.setTitle("12:00");
    bar.setToolTip("noon");
    bar.setLength(kVariableStatusItemLength);
    bar.setImage(std::nullopt);
  }
  EXPECT_EQ(bar.iconUpdates(), drawn);
  bar.setTitle("12:01");
  EXPECT_EQ(bar.iconUpdates(), drawn + 1);
  bar.setLength(kSquareStatusItemLength);
  EXPECT_EQ(bar.iconUpdates(), drawn + 2);
  // Equal pixels in another buffer are the same image.
  auto pixels = [] { return std::make_shared<std::vector<std::uint8_t>>(4 * 4 * 4, 0x80); };
  bar.setImage(ImageModel{4, 4, "a", 4, 4, pixels()});
  bar.setImage(ImageModel{4, 4, "b", 4, 4, pixels()});
  EXPECT_EQ(bar.iconUpdates(), drawn + 3);
  // With an image the title does not show: changing it draws nothing.
  bar.setTitle("12:02");
  EXPECT_EQ(bar.iconUpdates(), drawn + 3);
  bar.removeItem();
}

}  // namespace
}  // namespace tarvel::platform
