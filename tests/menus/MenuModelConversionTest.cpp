/*
 * Builds Menu trees by hand, converts them with menuModelFromMenu and compares the model with its
 * source. One test nests submenus far deeper than a recursive walk could survive; the other checks
 * item fields, and that image pixels are shared rather than copied.
 */
#include <gtest/gtest.h>

#include "menus/MenuModelConversion.h"

namespace tarvel {
namespace {

TEST(MenuModel, DeepSubmenusConvertAndReleaseWithoutRecursion) {
  auto root = std::make_shared<Menu>("Menu");
  Menu* level = root.get();
  // Every level holds one item whose submenu is the next level, giving a chain of 200000 menus.
  // The raw level pointer is enough because root owns the whole chain.
  for (int i = 0; i < 200000; ++i) {
    MenuItem& item = level->addItem(MenuItem::titled("x", MenuItemAction::Select));
    item.submenu = std::make_shared<Menu>("Menu");
    level = item.submenu.get();
  }
  auto model = menuModelFromMenu(*root);
  EXPECT_EQ(model->id, root->id());
  EXPECT_EQ(model->items[0].submenu->id, root->items()[0].submenu->id());
  model.reset();  // must not exhaust the stack
  SUCCEED();
}

TEST(MenuModel, ItemsCarryWhatThePlatformShowsAndImagesShareTheirPixels) {
  Menu menu("Menu");
  MenuItem& item = menu.addItem(MenuItem::titled("Bold", MenuItemAction::Select));
  item.state = MenuItemState::Mixed;
  item.enabled = false;
  item.html = "<b>Bold</b>";
  item.htmlPlainText = "Bold";
  auto pixels = std::make_shared<ImagePixels>();
  pixels->width = 2;
  pixels->height = 1;
  pixels->rgba.assign(8, 0xff);
  // The display size (16 x 8) differs from the pixel size (2 x 1), so swapped fields would show.
  item.image = Image{16, 8, "/tmp/a.png", pixels};
  menu.addItem(MenuItem::separator());
  auto model = menuModelFromMenu(menu);
  ASSERT_EQ(model->items.size(), 2u);
  const auto& shown = model->items[0];
  EXPECT_EQ(shown.title, "Bold");
  EXPECT_EQ(shown.state, platform::MenuItemCheck::Mixed);
  EXPECT_FALSE(shown.enabled);
  EXPECT_EQ(shown.html, std::optional<std::string>("<b>Bold</b>"));
  EXPECT_EQ(shown.htmlPlainText, "Bold");
  ASSERT_TRUE(shown.image);
  EXPECT_EQ(shown.image->width, 16);
  EXPECT_EQ(shown.image->pixelWidth, 2);
  EXPECT_EQ(shown.image->rgba.get(), &pixels->rgba);
  EXPECT_TRUE(model->items[1].isSeparator);
}

}  // namespace
}  // namespace tarvel
