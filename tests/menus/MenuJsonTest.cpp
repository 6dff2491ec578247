/*
 * Converts menus to JSON with menuToJson and checks the shape, the text encoding, very deep
 * nesting and the ids. Most menus come from MenuBuilder, so the expected values also depend on how
 * it reads lines. The deep tree is put together by hand, and the id test uses empty menus.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "menus/MenuBuilder.h"
#include "menus/MenuJson.h"
#include "menus/MenuTestSupport.h"

namespace tarvel {
namespace {

TEST(MenuJson, HeadlessShape) {
  testing_support::TempDir dir;
  testing_support::writeFile(dir / "i.png", testing_support::encodedImage(20, 10, "png"));
  MenuSettings settings;
  settings.isAddLaunchAutomaticallyOnLoginMenuItem = true;
  settings.isAddVersionMenuItem = true;
  settings.isAddQuitMenuItem = true;
  MenuBuilder builder(settings, MenuEvents{});
  // The width limit has to come before the image line to affect it: 20x10 becomes the 10x5
  // expected below.
  auto menu = builder.menuFromMenuRawTextArray(
      std::vector<std::string>{"Open", "---tag 3", "---state mixed", "---imageMaxWidth 10",
                               "---image " + dir / "i.png", "---html <b>O</b>", "---separatorItem",
                               "Sub", "---submenu", "Inner", "---disable", "---end submenu"},
      "Menu");
  nlohmann::ordered_json json = menuToJson(*menu);
  EXPECT_EQ(json["id"], menu->id());
  const auto& items = json["items"];
  // Three items from the lines, with "Inner" counted inside its parent, plus login, version and
  // quit with a separator before each. That puts "Sub" at 2, login at 4, version at 6 and quit at
  // 8.
  ASSERT_EQ(items.size(), 9u);
  EXPECT_EQ(items[0], (nlohmann::json{
                          {"type", "item"},
                          {"title", "Open"},
                          {"tag", 3},
                          {"state", "mixed"},
                          {"enabled", true},
                          {"image", {{"width", 10.0}, {"height", 5.0}, {"source", dir / "i.png"}}},
                          {"html", "<b>O</b>"},
                          {"submenu", nullptr},
                          {"action", "select"}}));
  EXPECT_EQ(items[1], (nlohmann::json{{"type", "separator"}}));
  // Keys in alphabetical order, as the driver has always written them.
  const nlohmann::ordered_json* objects[] = {&json, &items[0], &items[0]["image"]};
  for (const nlohmann::ordered_json* object : objects) {
    std::vector<std::string> keys;
    for (auto it = object->begin(); it != object->end(); ++it) keys.push_back(it.key());
    EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end())) << object->dump();
  }
  EXPECT_EQ(items[2]["submenu"]["id"], menu->items()[2].submenu->id());
  EXPECT_EQ(items[2]["submenu"]["items"][0]["title"], "Inner");
  EXPECT_EQ(items[2]["submenu"]["items"][0]["enabled"], false);
  // An absent image, html text or submenu is written as null, so the key is still there for a
  // reader.
  EXPECT_EQ(items[2]["image"], nullptr);
  EXPECT_EQ(items[2]["html"], nullptr);
  EXPECT_EQ(items[4]["action"], "login");
  // The version item can't be chosen, so it has no action name.
  EXPECT_EQ(items[6]["action"], nullptr);
  EXPECT_EQ(items[6]["enabled"], false);
  EXPECT_EQ(items[8]["action"], "quit");
}

TEST(MenuJson, InvalidUtf8IsShownReplacedAndDumps) {
  MenuSettings settings;
  MenuBuilder builder(settings, MenuEvents{});
  // The literal is split because a hex escape takes as many hex digits as follow, and "b" would be
  // read as part of it. In the html line, the byte before "(" starts a two-byte character that
  // never comes.
  auto menu = builder.menuFromMenuRawTextArray(std::vector<std::string>{"a\xff"
                                                                        "b",
                                                                        "---html \xc3("},
                                               "Menu");
  nlohmann::ordered_json json = menuToJson(*menu);
  // The bad byte becomes U+FFFD, three bytes in UTF-8, and its neighbours stay.
  EXPECT_EQ(json["items"][0]["title"],
            "a\xEF\xBF\xBD"
            "b");
  // By default dump() throws on text that is not UTF-8, so the replacement must happen during
  // conversion, in the html as well as in the title.
  EXPECT_NO_THROW(json.dump());
  EXPECT_EQ(validUtf8("plain \xc3\xa9"), "plain \xc3\xa9");
}

TEST(MenuJson, DeepTreesConvertWithoutRecursion) {
  auto root = std::make_shared<Menu>();
  Menu* level = root.get();
  for (int i = 0; i < 100000; ++i) {
    // addItem returns the stored item, so the submenu is attached to the tree and not to a copy.
    MenuItem& item = level->addItem(MenuItem::titled("x", MenuItemAction::Select));
    item.submenu = std::make_shared<Menu>();
    level = item.submenu.get();
  }
  nlohmann::ordered_json json = menuToJson(*root);
  const nlohmann::ordered_json* node = &json;
  int depth = 0;
  // The innermost menu has an empty item list, which ends the walk. Following a pointer avoids
  // copying the nested value at each step.
  while (!(*node)["items"].empty()) {
    node = &(*node)["items"][0]["submenu"];
    ++depth;
  }
  EXPECT_EQ(depth, 100000);
}

TEST(MenuJson, IdsAreUniqueAndStable) {
  Menu a, b;
  EXPECT_NE(a.id(), b.id());
  // Converting twice shows that the id belongs to the menu and is not handed out per conversion.
  EXPECT_EQ(menuToJson(a)["id"], a.id());
  EXPECT_EQ(menuToJson(a)["id"], a.id());
}

}  // namespace
}  // namespace tarvel
