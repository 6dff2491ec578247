/*
 * Turns lists of menu text lines into menus through MenuBuilder and checks the items, the settings
 * written on the way, the cache and the actions. The builder works on the fixture's own settings
 * object, so a test changes a setting and then builds, and can read back what the lines stored
 * there. Callbacks record handler calls and quits instead of running anything. Menus are cached by
 * their joined text alone, so a test that wants a new build after changing something has to use
 * different lines.
 */
#include <gtest/gtest.h>

#include "menus/MenuBuilder.h"
#include "menus/MenuCache.h"
#include "menus/MenuTestSupport.h"

namespace tarvel {
namespace {

using testing_support::encodedImage;
using testing_support::TempDir;
using testing_support::writeFile;

// Holds one builder together with the state it reads and the records its callbacks fill.
// GoogleTest makes a new fixture for each test, so neither cached menus nor recorded calls carry
// over.
class MenuBuilderTest : public ::testing::Test {
 protected:
  MenuBuilderTest() : builder(settings, events()) {}

  // The callbacks capture this and look at the members when they are called, so a test may change
  // enabledEvents after the builder has been made.
  MenuEvents events() {
    MenuEvents e;
    e.isDoEvent = [this](const std::string& event) { return enabledEvents.count(event) > 0; };
    e.runHandler = [this](const std::string& handler, const ScriptList& args) {
      calls.emplace_back(handler, args);
    };
    e.quit = [this] { ++quits; };
    return e;
  }

  // Goes through the cache: lines already built in the same test give back the earlier menu, even
  // with another type.
  std::shared_ptr<Menu> build(const std::vector<std::string>& lines,
                              const std::string& type = "Menu") {
    return builder.menuFromMenuRawTextArray(lines, type);
  }

  // Flattens one level to its titles and shows a separator as "-". Submenus are not entered, so
  // tests call it again on item.submenu.
  static std::vector<std::string> titles(const Menu& menu) {
    std::vector<std::string> out;
    for (const auto& item : menu.items()) out.push_back(item.isSeparator ? "-" : item.title);
    return out;
  }

  // Declared before builder because members are initialised in this order and the builder's
  // constructor is handed this object. It also outlives the builder on destruction.
  MenuSettings settings;
  // Event names are held without the "do" that the handler names carry: "selectmenuitem" here lets
  // "doselectmenuitem" run.
  std::set<std::string> enabledEvents{"selectmenuitem", "menudidclose"};
  std::vector<std::pair<std::string, ScriptList>> calls;
  int quits = 0;
  MenuBuilder builder;
};

TEST_F(MenuBuilderTest, TitleLinesMakeSelectItemsWithDefaults) {
  auto menu = build({"Open", "---title ---tag 3", "Close"});
  // The text after "---title " is taken as it stands, so "---tag 3" becomes a title and the tag of
  // "Open" stays 0.
  ASSERT_EQ(titles(*menu), (std::vector<std::string>{"Open", "---tag 3", "Close"}));
  const MenuItem& item = menu->items()[0];
  EXPECT_EQ(item.tag, 0);
  EXPECT_EQ(item.state, MenuItemState::Off);
  EXPECT_TRUE(item.enabled);
  EXPECT_FALSE(item.image);
  EXPECT_FALSE(item.submenu);
  EXPECT_EQ(item.action, MenuItemAction::Select);
  EXPECT_TRUE(menu->hasDelegate());
  EXPECT_EQ(menu->menuType(), "Menu");
}

TEST_F(MenuBuilderTest, StateValues) {
  // Matching is case-sensitive: "On" and "TRUE" are not recognised and leave the item off.
  const std::pair<const char*, MenuItemState> cases[] = {
      {"on", MenuItemState::On},       {"1", MenuItemState::On},     {"true", MenuItemState::On},
      {"mixed", MenuItemState::Mixed}, {"-1", MenuItemState::Mixed}, {"off", MenuItemState::Off},
      {"0", MenuItemState::Off},       {"On", MenuItemState::Off},   {"TRUE", MenuItemState::Off},
  };
  for (const auto& [value, expected] : cases) {
    auto menu = build({"Item", std::string("---state ") + value});
    EXPECT_EQ(menu->items()[0].state, expected) << value;
  }
  // A later off does not undo an on.
  EXPECT_EQ(build({"Item", "---state on", "---state off"})->items()[0].state, MenuItemState::On);
}

TEST_F(MenuBuilderTest, TagValuesReadAsThirtyTwoBitIntegers) {
  // Reading skips leading blanks, takes a sign and digits and stops at the first other character,
  // so "12abc" gives 12 and "abc" gives 0. Numbers out of range are held at the nearest 32-bit
  // limit instead of wrapping.
  const std::pair<const char*, std::int64_t> cases[] = {
      {"12abc", 12},
      {"abc", 0},
      {"  -7", -7},
      {"+5", 5},
      {"99999999999", 2147483647},
      {"-99999999999", -2147483648LL},
  };
  for (const auto& [value, expected] : cases)
    EXPECT_EQ(build({"Item", std::string("---tag ") + value})->items()[0].tag, expected) << value;
  // Without a value the line is no directive and becomes an item of its own.
  EXPECT_EQ(titles(*build({"Item", "---tag"})), (std::vector<std::string>{"Item", "---tag"}));
}

TEST_F(MenuBuilderTest, SubmenusAndTheCurrentItem) {
  // Leaving a submenu changes where new titles go but not which item is current. "---disable"
  // therefore still reaches "Inner 2", while "---tag 4" reaches "After", which has become current
  // by then.
  auto menu = build({"Top", "---submenu", "Inner 1", "Inner 2", "---end submenu", "---disable",
                     "After", "---tag 4"});
  ASSERT_EQ(titles(*menu), (std::vector<std::string>{"Top", "After"}));
  const MenuItem& top = menu->items()[0];
  ASSERT_TRUE(top.submenu);
  EXPECT_FALSE(top.submenu->hasDelegate());
  EXPECT_EQ(titles(*top.submenu), (std::vector<std::string>{"Inner 1", "Inner 2"}));
  // The disable line after the end of the submenu hits the submenu's last item.
  EXPECT_TRUE(top.enabled);
  EXPECT_FALSE(top.submenu->items()[1].enabled);
  EXPECT_EQ(menu->items()[1].tag, 4);
}

TEST_F(MenuBuilderTest, DirectivesBeforeTheFirstTitleDoNothingAndAnOrphanSubmenuHidesItsLines) {
  // Directives change the current item, and there is none before the first title. The submenu has
  // no item to hang on, so "Hidden" is lost with it, and its end line brings "Shown" back to the
  // top level.
  auto menu = build({"---disable", "---state on", "---tag 3", "---html <b>x</b>", "---submenu",
                     "Hidden", "---end submenu", "Shown"});
  ASSERT_EQ(titles(*menu), (std::vector<std::string>{"Shown"}));
  // The early directives are dropped, not saved up for the next title.
  EXPECT_TRUE(menu->items()[0].enabled);
  EXPECT_EQ(menu->items()[0].tag, 0);
}

TEST_F(MenuBuilderTest, EndSubmenuWithoutSubmenuKeepsTheTopLevelMenu) {
  // The two leading end lines have nothing to leave. "B" goes into the submenu of "A", the next
  // end line returns to the top level, and the one after it again has no effect, so "C" lands
  // beside "A".
  auto menu = build({"---end submenu", "---end submenu", "A", "---submenu", "B", "---end submenu",
                     "---end submenu", "C"});
  EXPECT_EQ(titles(*menu), (std::vector<std::string>{"A", "C"}));
}

TEST_F(MenuBuilderTest, SeparatorsFontSizeAndContextPosition) {
  // Stale values show that a build clears both positions before reading its lines: X is then set
  // by a line, while Y, which no line names, ends up empty.
  settings.contextMenuX = "stale";
  settings.contextMenuY = "stale";
  auto menu = build(
      {"A", "---separatorItem", "---fontSize 40", "---tag 2", "---contextMenuPositionX center"});
  EXPECT_EQ(titles(*menu), (std::vector<std::string>{"A", "-"}));
  EXPECT_EQ(menu->items()[0].tag, 2);  // the separator did not become the current item
  EXPECT_EQ(settings.contextMenuX, "center");
  EXPECT_EQ(settings.contextMenuY, "");
}

TEST_F(MenuBuilderTest, HtmlTitlesKeepTheirTextBaseAndPlainRendering) {
  auto menu = build({"Plain", "---baseURL http://example.invalid/",
                     "---html <b>Bold</b> &amp; <i>it</i>", "Next", "---html <p>x</p>"});
  const MenuItem& item = menu->items()[0];
  // The markup is stored unchanged, and the plain rendering drops the tags and decodes the entity,
  // so "&amp;" reads as "&". The item's title is left alone.
  EXPECT_EQ(item.html, std::optional<std::string>("<b>Bold</b> &amp; <i>it</i>"));
  EXPECT_EQ(item.htmlBaseURL, std::optional<std::string>("http://example.invalid/"));
  EXPECT_EQ(item.htmlPlainText, "Bold & it");
  EXPECT_EQ(item.title, "Plain");
  // The base URL of the previous build must not leak into this one.
  auto noBase = build({"Only", "---html <i>y</i>"});
  EXPECT_FALSE(noBase->items()[0].htmlBaseURL);
}

TEST_F(MenuBuilderTest, ItemImagesAreScaledWithTheLimitsInForce) {
  TempDir dir;
  writeFile(dir / "wide.png", encodedImage(64, 32, "png"));
  // A limit applies to the images that come after it and stays in force. The 64x32 picture is
  // untouched for "Big", becomes 16x8 under width 16, and 8x4 once height 4 is added, because the
  // tighter limit sets the scale for both sides.
  auto menu =
      build({"Big", "---image " + dir / "wide.png", "---imageMaxWidth 16", "Narrow",
             "---image " + dir / "wide.png", "---imageMaxHeight 4", "Small",
             "---image " + dir / "wide.png", "Missing", "---image " + dir / "none.png", "Https",
             "---image https:" + dir / "wide.png", "Url", "---image file://" + dir / "wide.png"});
  const auto& items = menu->items();
  ASSERT_TRUE(items[0].image);
  EXPECT_EQ(items[0].image->width, 64);
  ASSERT_TRUE(items[1].image);
  EXPECT_EQ(items[1].image->width, 16);
  EXPECT_EQ(items[1].image->height, 8);
  ASSERT_TRUE(items[2].image);
  EXPECT_EQ(items[2].image->width, 8);
  EXPECT_EQ(items[2].image->height, 4);
  EXPECT_EQ(items[2].image->source, dir / "wide.png");
  // A missing file costs the item its image, not its place in the menu.
  EXPECT_FALSE(items[3].image);
  EXPECT_FALSE(items[4].image);  // "https:" is a file path in menu lines
  ASSERT_TRUE(items[5].image);
  EXPECT_EQ(items[5].image->width, 8);
}

TEST_F(MenuBuilderTest, AbsurdImageLimits) {
  TempDir dir;
  writeFile(dir / "i.png", encodedImage(10, 10, "png"));
  // A negative width limit does not restrict, and a height limit above the picture's size does not
  // enlarge it, so 10x10 stays. Width 1 then shrinks both sides to 1.
  auto menu =
      build({"---imageMaxWidth -99999999999", "---imageMaxHeight 99999999999", "A",
             "---image " + dir / "i.png", "---imageMaxWidth 1", "B", "---image " + dir / "i.png"});
  EXPECT_EQ(menu->items()[0].image->width, 10);
  EXPECT_EQ(menu->items()[1].image->width, 1);
  EXPECT_EQ(menu->items()[1].image->height, 1);
}

TEST_F(MenuBuilderTest, CacheReturnsTheSameMenuWithoutRebuilding) {
  settings.isAddQuitMenuItem = true;
  auto first = build({"A", "---contextMenuPositionX left"});
  settings.contextMenuX = "changed";
  // The type is not part of the cache key, so this call is a hit and returns the menu as it was
  // built for "Menu".
  auto second = build({"A", "---contextMenuPositionX left"}, "ContextMenu");
  EXPECT_EQ(first, second);
  EXPECT_EQ(first->id(), second->id());
  EXPECT_EQ(titles(*second), (std::vector<std::string>{"A", "-", "Quit"}));
  EXPECT_EQ(settings.contextMenuX, "changed");  // a hit does not touch the positions
  EXPECT_EQ(second->menuType(), "Menu");
}

TEST_F(MenuBuilderTest, LinesJoinedWithoutSeparatorShareOneEntry) {
  // Both lists join to "abc". The second call therefore gets the titles of the first, "ab" and
  // "c", and not its own.
  auto first = build({"ab", "c"});
  auto second = build({"a", "bc"});
  EXPECT_EQ(first, second);
  EXPECT_EQ(titles(*second), (std::vector<std::string>{"ab", "c"}));
}

TEST_F(MenuBuilderTest, FiveDistinctMenusPushTheOldestOut) {
  settings.isAddQuitMenuItem = true;
  auto first = build({"1"});
  // After these builds the order is 4, 3, 2, 1. The hit below moves "1" to the front, giving 1, 4,
  // 3, 2.
  for (const char* line : {"2", "3", "4"}) build({line});
  EXPECT_EQ(build({"1"}), first);  // still cached, now most recent
  // Three hits bring the order to 4, 3, 2, 1, and "5" then pushes out "1", the least recently used
  // of the four.
  for (const char* line : {"2", "3", "4", "5"}) build({line});
  ASSERT_EQ(builder.prevMenuArray.size(), 4u);
  ASSERT_EQ(builder.prevMenuTextArray, (std::vector<std::string>{"5", "4", "3", "2"}));
  auto rebuilt = build({"1"});
  // The test still holds the old menu, so a new one cannot have reused its address and the
  // pointers can be compared.
  EXPECT_NE(rebuilt, first);
  EXPECT_NE(rebuilt->id(), first->id());
  EXPECT_EQ(titles(*rebuilt), (std::vector<std::string>{"1", "-", "Quit"}));
  EXPECT_EQ(builder.prevMenuTextArray, (std::vector<std::string>{"1", "5", "4", "3"}));
}

TEST_F(MenuBuilderTest, ScriptListLookupsKeepTheCacheOrder) {
  auto ab =
      builder.menuFromMenuRawTextArray(ScriptList{ScriptValue("ab"), ScriptValue("c")}, "Menu");
  auto x = builder.menuFromMenuRawTextArray(ScriptList{ScriptValue("x")}, "Menu");
  // An integer enters the key as its digits, which is why the text "7" finds this same menu
  // further down.
  auto number = builder.menuFromMenuRawTextArray(ScriptList{ScriptValue::integer(7)}, "Menu");
  EXPECT_EQ(
      builder.menuFromMenuRawTextArray(ScriptList{ScriptValue("a"), ScriptValue("bc")}, "Menu"),
      ab);
  // The hit on "abc" moved it from last place to the front, and the other two kept their order.
  EXPECT_EQ(builder.prevMenuTextArray, (std::vector<std::string>{"abc", "7", "x"}));
  EXPECT_EQ(builder.menuFromMenuRawTextArray(ScriptList{ScriptValue("7")}, "Menu"), number);
  EXPECT_EQ(builder.prevMenuArray, (std::vector<std::shared_ptr<Menu>>{number, ab, x}));
  // A prefix of a key is another key.
  EXPECT_NE(builder.menuFromMenuRawTextArray(ScriptList{ScriptValue("ab")}, "Menu"), ab);
  EXPECT_NE(builder.menuFromMenuRawTextArray(ScriptList{ScriptValue("abcd")}, "Menu"), ab);
}

TEST_F(MenuBuilderTest, AddObjectToFront) {
  std::vector<std::string> list{"a", "b", "a", "c"};
  // All equal elements are removed before the new one goes to the front, so two copies of "a"
  // become one. The last argument then cuts the list from the back.
  addObjectToFront(list, std::string("a"), 4);
  EXPECT_EQ(list, (std::vector<std::string>{"a", "b", "c"}));
  addObjectToFront(list, std::string("d"), 2);
  EXPECT_EQ(list, (std::vector<std::string>{"d", "a"}));
  // The argument refers into the list being rearranged, so its value has to be kept before equal
  // elements are removed.
  addObjectToFront(list, list[1], 4);  // an element of the list itself
  EXPECT_EQ(list, (std::vector<std::string>{"a", "d"}));
  // A negative limit leaves nothing, not even the element just added.
  addObjectToFront(list, std::string("e"), -1);
  EXPECT_TRUE(list.empty());
}

TEST_F(MenuBuilderTest, StandardItemsInOrderWithSeparators) {
  settings.isAddLaunchAutomaticallyOnLoginMenuItem = true;
  settings.isAddVersionMenuItem = true;
  settings.isAddQuitMenuItem = true;
  auto empty = build({});
  // Separators stand between the standard items but not at the top of an empty menu, so the items
  // sit at indexes 0, 2 and 4.
  EXPECT_EQ(titles(*empty), (std::vector<std::string>{"Launch Automatically On Login", "-",
                                                      "MADE BY Tarvel 0.7.0", "-", "Quit"}));
  const auto& items = empty->items();
  EXPECT_EQ(items[0].action, MenuItemAction::Login);
  EXPECT_EQ(items[0].state, MenuItemState::Off);
  EXPECT_FALSE(items[2].enabled);
  EXPECT_EQ(items[2].action, MenuItemAction::Version);
  EXPECT_EQ(items[4].action, MenuItemAction::Quit);
  EXPECT_EQ(items[4].tag, 0);

  auto withItems = build({"A"});
  EXPECT_EQ(titles(*withItems),
            (std::vector<std::string>{"A", "-", "Launch Automatically On Login", "-",
                                      "MADE BY Tarvel 0.7.0", "-", "Quit"}));
}

TEST_F(MenuBuilderTest, StandardItemsFollowTheirMenuTypeLists) {
  settings.isAddQuitMenuItem = true;
  // A standard item is added when its switch is on and its list holds the exact menu type.
  // "contextmenu" in lower case matches neither list, so "C" stays alone.
  settings.addQuitMenuItemMenuTypeArray = {"ContextMenu"};
  settings.isAddVersionMenuItem = true;
  settings.addVersionMenuItemTypeArray = {"Menu", "PopupMenu"};
  EXPECT_EQ(titles(*build({"A"}, "Menu")),
            (std::vector<std::string>{"A", "-", "MADE BY Tarvel 0.7.0"}));
  EXPECT_EQ(titles(*build({"B"}, "ContextMenu")), (std::vector<std::string>{"B", "-", "Quit"}));
  EXPECT_EQ(titles(*build({"C"}, "contextmenu")), (std::vector<std::string>{"C"}));
  // The cached "Menu" build keeps its items when asked for as a context menu.
  EXPECT_EQ(titles(*build({"A"}, "ContextMenu")),
            (std::vector<std::string>{"A", "-", "MADE BY Tarvel 0.7.0"}));
}

TEST_F(MenuBuilderTest, SelectMenuReportsTitleAndTag) {
  auto menu = build({"Open", "---tag 3", "---html <b>Styled</b>"});
  builder.performAction(menu->items()[0]);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].first, "doselectmenuitem");
  // The handler gets the plain title even when the item shows html, and the tag as an integer, not
  // as text or a real number.
  EXPECT_EQ(calls[0].second, (ScriptList{ScriptValue("Open"), ScriptValue::integer(3)}));
  EXPECT_TRUE(calls[0].second[1].isInteger());

  // The event is asked for at each choice, so switching it off silences a menu that is already
  // built.
  enabledEvents.erase("selectmenuitem");
  builder.performAction(menu->items()[0]);
  EXPECT_EQ(calls.size(), 1u);
}

TEST_F(MenuBuilderTest, StandardItemsNeverReportAChoice) {
  settings.isAddVersionMenuItem = true;
  settings.isAddQuitMenuItem = true;
  auto menu = build({"A", "---disable"});
  // Disabled items and separators are passed in as well and must do nothing, which leaves Quit as
  // the one item with an effect.
  for (auto& item : menu->items()) builder.performAction(item);
  EXPECT_TRUE(calls.empty());
  EXPECT_EQ(quits, 1);
}

TEST_F(MenuBuilderTest, MenuDidCloseForTopLevelMenusOnly) {
  int released = 0;
  MenuEvents e = events();
  e.releaseContextMenuWindow = [&] { ++released; };
  // Replaces the whole set of callbacks. The copy from events() keeps the recording ones and adds
  // the counter.
  builder.setEvents(e);
  auto menu = build({"A", "---submenu", "B", "---end submenu"});
  builder.menuDidClose(*menu->items()[0].submenu);
  EXPECT_TRUE(calls.empty());
  builder.menuDidClose(*menu);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].first, "domenudidclose");
  EXPECT_TRUE(calls[0].second.empty());
  // One release after two closings shows that the submenu's closing did not release the window.
  EXPECT_EQ(released, 1);

  enabledEvents.clear();
  builder.menuDidClose(*menu);
  EXPECT_EQ(calls.size(), 1u);
  EXPECT_EQ(released, 2);  // the window goes even when the event is off
}

TEST_F(MenuBuilderTest, ListEntriesThatAreNotTexts) {
  ScriptRecord record{{"a", ScriptValue("b")}};
  // Texts and numbers become lines. The record, the nested list, null, missing and the boolean are
  // dropped, so the tag line applies to the "1.5" item.
  ScriptList lines{ScriptValue("A"),
                   ScriptValue::integer(42),
                   ScriptValue::real(1.5),
                   ScriptValue(record),
                   ScriptValue(ScriptList{ScriptValue("x")}),
                   ScriptValue::null(),
                   ScriptValue::missing(),
                   ScriptValue::boolean(true),
                   ScriptValue("---tag 9")};
  auto menu = builder.menuFromMenuRawTextArray(lines, "Menu");
  EXPECT_EQ(titles(*menu), (std::vector<std::string>{"A", "42", "1.5"}));
  EXPECT_EQ(menu->items()[2].tag, 9);
  // Dropped entries leave no trace in the key, which is "A", "42", "1.5" and the tag line run
  // together.
  EXPECT_EQ(builder.prevMenuTextArray.front(), "A421.5---tag 9");
  EXPECT_EQ(builder.menuFromMenuRawTextArray(lines, "Menu"), menu);
  EXPECT_EQ(builder.menuFromMenuRawTextArray(ScriptList{}, "Menu")->items().size(), 0u);
}

TEST_F(MenuBuilderTest, HugeListsAndDeepNesting) {
  std::vector<std::string> lines;
  // No submenu is closed, so each title lies one level deeper than the one before. A builder that
  // called itself per level could run out of stack.
  for (int i = 0; i < 200000; ++i) {
    lines.push_back("Item " + std::to_string(i));
    lines.push_back("---submenu");
  }
  {
    auto menu = build(lines);
    const Menu* level = menu.get();
    int depth = 0;
    // Walks down with a plain pointer. The last submenu is empty and ends the loop after 200000
    // steps.
    while (!level->items().empty() && level->items()[0].submenu) {
      level = level->items()[0].submenu.get();
      ++depth;
    }
    EXPECT_EQ(depth, 200000);
  }
  // The block above has already dropped the test's own pointer, so the cache holds the last one
  // and clearing it destroys the tree.
  builder.prevMenuArray.clear();  // the deep tree is released here, without recursion
  // Texts and menus are matched by position, so both lists are cleared together.
  builder.prevMenuTextArray.clear();
  std::vector<std::string> flat(300000, "same");
  EXPECT_EQ(build(flat)->items().size(), 300000u);
}

TEST_F(MenuBuilderTest, LinesWithBreaksAndInvalidUtf8) {
  // Each string is one entry whatever breaks it contains. The tag value ends at the first line
  // break, so 5 is used and the second directive is not read.
  auto menu = build({"Two\nlines", "---tag 5\n---tag 6", "\xff\xfe", "---state on\xff"});
  EXPECT_EQ(titles(*menu), (std::vector<std::string>{"Two\nlines", "\xff\xfe"}));
  EXPECT_EQ(menu->items()[0].tag, 5);
  EXPECT_EQ(menu->items()[1].state, MenuItemState::Off);  // "on\xff" is no state value
}

TEST_F(MenuBuilderTest, ItemAtTitlePath) {
  auto menu = build({"A", "---submenu", "B", "---end submenu", "C"});
  ASSERT_TRUE(menu->itemAtTitlePath({"A", "B"}));
  EXPECT_EQ(menu->itemAtTitlePath({"A", "B"})->title, "B");
  // "C" has no submenu to descend into, which gives null just as an unknown title does.
  EXPECT_EQ(menu->itemAtTitlePath({"C", "B"}), nullptr);
  EXPECT_EQ(menu->itemAtTitlePath({"X"}), nullptr);
}

}  // namespace
}  // namespace tarvel
