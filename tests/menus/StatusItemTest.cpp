/*
 * Drives a StatusItemController against simulated platform parts: the test clicks or chooses on
 * the bar, the controller reacts, and the handlers it runs are recorded in calls for comparison.
 * Menus come from a real MenuBuilder fed with raw text lines. A status item has to be created with
 * statusItemWithLength before a title or menu can be attached, whereas context menus work without
 * one and depend on the manual run loop being advanced.
 */
#include <gtest/gtest.h>

#include <set>

#include "menus/MenuBuilder.h"
#include "menus/StatusItem.h"
#include "platform/sim/ManualRunLoop.h"
#include "platform/sim/SimDesktop.h"
#include "platform/sim/SimLoginItems.h"
#include "platform/sim/SimStatusBar.h"

namespace tarvel {
namespace {

using platform::SimStatusBar;
using Kind = SimStatusBar::MenuKind;
using Outcome = SimStatusBar::ChooseOutcome;

// A status item on the simulated status bar, with a menu builder whose handler calls
// (by full handler name) are recorded in order.
class StatusItemTest : public ::testing::Test {
 protected:
  StatusItemTest() {
    MenuEvents events;
    // Event names here lack the "do" prefix that the recorded handler names carry:
    // "clickmenubaritem" enables "doclickmenubaritem".
    events.isDoEvent = [this](const std::string& event) { return enabledEvents.count(event) > 0; };
    events.runHandler = [this](const std::string& handler, const ScriptList& args) {
      calls.emplace_back(handler, args);
      if (onHandler) onHandler(handler);
    };
    events.quit = [this] { ++quits; };
    // The lambda looks up controller when it is called, because the controller is created after
    // these events are filled in. It must not run before the constructor has finished.
    events.releaseContextMenuWindow = [this] { controller->releaseContextMenuWindow(); };
    builder = std::make_unique<MenuBuilder>(settings, events);
    builder->setLoginItems(&loginItems, {"/apps/Probe.app", "org.example.Probe", "tarvel"});
    // The collaborators are raw pointers into this fixture, so the fixture's members have to
    // outlive the controller.
    StatusItemController::Collaborators parts;
    parts.statusBar = &bar;
    parts.screens = &desktop;
    parts.input = &desktop;
    parts.runLoop = &loop;
    parts.menuBuilder = builder.get();
    parts.menuSettings = &settings;
    parts.events = events;
    controller = std::make_unique<StatusItemController>(parts);
    controller->changeStatusItemRightMouseDownMethod();
  }

  std::shared_ptr<Menu> menu(const std::vector<std::string>& lines,
                             const std::string& type = "Menu") {
    return builder->menuFromMenuRawTextArray(lines, type);
  }
  // Drops the arguments, so a test can compare the order of handlers alone.
  std::vector<std::string> handlerNames() const {
    std::vector<std::string> names;
    for (const auto& call : calls) names.push_back(call.first);
    return names;
  }

  // Members are destroyed in reverse order. The controller comes last so that it goes first, while
  // the bar, desktop, loop and builder it points to still exist.
  platform::SimStatusBar bar;
  platform::SimDesktop desktop;
  platform::ManualRunLoop loop;
  platform::SimLoginItems loginItems;
  MenuSettings settings;
  std::set<std::string> enabledEvents{"clickmenubaritem", "doubleclickmenubaritem",
                                      "rightclickmenubaritem", "selectmenuitem", "menudidclose"};
  std::vector<std::pair<std::string, ScriptList>> calls;
  std::function<void(const std::string&)> onHandler;
  int quits = 0;
  std::unique_ptr<MenuBuilder> builder;
  std::unique_ptr<StatusItemController> controller;
};

TEST(StatusItemLength, LengthValues) {
  struct Case {
    std::optional<ScriptValue> value;
    double length;
  };
  // Length -1 stands for variable and -2 for square, matched without regard to case. Other text
  // gives its leading whole number or 0, a fraction is cut off (30.9 gives 30), and a missing
  // value or a list falls back to variable.
  const Case cases[] = {
      {std::nullopt, -1},
      {ScriptValue("square"), -2},
      {ScriptValue("Square"), -2},
      {ScriptValue("SQUARE"), -2},
      {ScriptValue("variable"), -1},
      {ScriptValue("VariaBle"), -1},
      {ScriptValue("30"), 30},
      {ScriptValue(" 42 points"), 42},
      {ScriptValue("wide"), 0},
      {ScriptValue(""), 0},
      {ScriptValue(30), 30},
      {ScriptValue(30.9), 30},
      {ScriptValue::boolean(true), 1},
      {ScriptValue::missing(), -1},
      {ScriptValue(ScriptList{30}), -1},
  };
  for (const auto& c : cases) {
    // A null pointer is how the absence of a length is passed.
    const ScriptValue* value = c.value ? &*c.value : nullptr;
    EXPECT_EQ(StatusItemController::getMenuBarItemLength(value), c.length)
        << (c.value && c.value->isText() ? c.value->text() : std::string("(not text)"));
  }
}

TEST_F(StatusItemTest, CreatedOnceWithItsLengthAndTheMaskOfThatMoment) {
  ScriptValue square("square");
  controller->statusItemWithLength(&square);
  ASSERT_TRUE(bar.item());
  EXPECT_EQ(bar.item()->length, platform::kSquareStatusItemLength);
  EXPECT_EQ(bar.item()->sendActionOn, 0u) << "a zero mask leaves the platform default";

  ScriptValue hundred(100);
  // 65538 is 65536 + 2, two mask bits at once. Setting it now must not reach the item that already
  // exists.
  controller->sendActionOnFlag = 65538;
  controller->statusItemWithLength(&hundred);
  EXPECT_EQ(bar.createdCount(), 1);
  EXPECT_EQ(bar.item()->length, platform::kSquareStatusItemLength)
      << "an existing item keeps its length";
  EXPECT_EQ(bar.item()->sendActionOn, 0u) << "the mask applies at creation only";

  // Removal is what lets the next call create a second item, which then takes both the new length
  // and the mask set above.
  controller->removeStatusItem();
  EXPECT_FALSE(bar.item());
  EXPECT_FALSE(controller->statusItem);
  controller->statusItemWithLength(&hundred);
  EXPECT_EQ(bar.createdCount(), 2);
  EXPECT_EQ(bar.item()->length, 100);
  EXPECT_EQ(bar.item()->sendActionOn, 65538u);
  EXPECT_EQ(controller->statusItem->sendActionOn, 65538u);
}

TEST_F(StatusItemTest, RemovingDropsEverythingTheItemShowed) {
  controller->statusItemWithLength(nullptr);
  controller->setTitle("Clock");
  controller->setToolTip("tip");
  controller->setMenu(menu({"A"}));
  controller->removeStatusItem();
  controller->removeStatusItem();  // nothing to remove: no effect
  controller->setTitle("ignored without an item");
  EXPECT_FALSE(bar.item());
  // The new item must start blank; a menu or title kept by the controller would show up here.
  controller->statusItemWithLength(nullptr);
  EXPECT_EQ(bar.item()->title, "");
  EXPECT_EQ(bar.item()->toolTip, "");
  EXPECT_FALSE(bar.item()->menu);
  EXPECT_FALSE(controller->statusItem->menu);
}

TEST_F(StatusItemTest, ClickWithoutMenuRaisesClickAndWithMenuOpensIt) {
  controller->statusItemWithLength(nullptr);
  ASSERT_TRUE(bar.click());
  EXPECT_EQ(handlerNames(), std::vector<std::string>{"doclickmenubaritem"});
  EXPECT_TRUE(calls[0].second.empty());

  auto attached = menu({"Open"});
  controller->setMenu(attached);
  calls.clear();
  bar.click();
  EXPECT_TRUE(calls.empty()) << "a click on an item with a menu opens the menu instead";
  ASSERT_TRUE(bar.openMenu());
  EXPECT_EQ(bar.openMenu()->kind, Kind::Menu);
  // The bar holds a converted model and not the Menu object itself, so the two are matched by id.
  EXPECT_EQ(bar.openMenu()->menu->id, attached->id());
  bar.closeMenu();
  EXPECT_EQ(handlerNames(), std::vector<std::string>{"domenudidclose"});

  // Detached again, the click is the item's action once more.
  controller->setMenu(nullptr);
  calls.clear();
  bar.click();
  EXPECT_EQ(handlerNames(), std::vector<std::string>{"doclickmenubaritem"});
}

TEST_F(StatusItemTest, ClickSendsTheActionOnTheMouseEventsOfTheMask) {
  // Each pair is a mask and the number of handler calls one simulated click should cause. A click
  // consists of a press and a release, so mask 6 (2 + 4) counts twice, while 65538 (65536 + 2)
  // counts once, for the press.
  const std::pair<std::uint64_t, std::size_t> cases[] = {
      {0, 1},      // the platform's default: mouse-up
      {2, 1},      // LeftMouseDown
      {4, 1},      // LeftMouseUp
      {6, 2},      // down and up: once for each
      {65536, 0},  // Periodic alone: a click sends nothing
      {64, 0},     // LeftMouseDragged alone
      {65538, 1},
  };
  for (const auto& [mask, actions] : cases) {
    // The mask is read at creation, so each case needs a new item. In the first round there is
    // nothing to remove, which has no effect.
    controller->removeStatusItem();
    controller->sendActionOnFlag = mask;
    controller->statusItemWithLength(nullptr);
    calls.clear();
    bar.click();
    EXPECT_EQ(calls.size(), actions) << "mask " << mask;
  }
}

TEST_F(StatusItemTest, RightMouseDownRaisesItsEventAndNeverOpensAMenu) {
  controller->statusItemWithLength(nullptr);
  // A menu is attached on purpose: a left click would open it, and the right click must not.
  controller->setMenu(menu({"Open"}));
  bar.rightClick();
  EXPECT_EQ(handlerNames(), std::vector<std::string>{"dorightclickmenubaritem"});
  EXPECT_TRUE(calls[0].second.empty());
  EXPECT_FALSE(bar.openMenu());

  // With its event disabled the right click does nothing at all; it does not fall back to opening
  // the menu.
  enabledEvents.erase("rightclickmenubaritem");
  calls.clear();
  bar.rightClick();
  EXPECT_TRUE(calls.empty());
  EXPECT_FALSE(bar.openMenu());
}

TEST_F(StatusItemTest, DoubleClickRaisesTheDoubleAction) {
  controller->statusItemWithLength(nullptr);
  bar.doubleClick();
  EXPECT_EQ(handlerNames(), std::vector<std::string>{"dodoubleclickmenubaritem"});
  enabledEvents.clear();
  calls.clear();
  bar.click();
  bar.doubleClick();
  EXPECT_TRUE(calls.empty()) << "disabled events run nothing";
}

TEST_F(StatusItemTest, ChoiceClosesTheMenuThenReportsTitleAndTag) {
  controller->statusItemWithLength(nullptr);
  // Lines starting with "---" modify the item before them: Open gets tag 3 and Off is disabled.
  // Lines between "---submenu" and "---end submenu" become the submenu of More.
  controller->setMenu(menu({"Open", "---tag 3", "More", "---submenu", "Deep", "---tag -7",
                            "---end submenu", "Off", "---disable"}));
  bar.click();
  // These four attempts fail for different reasons, run no handler and leave the menu open, so the
  // choice of Open further down still works.
  EXPECT_EQ(bar.choose(Kind::Popup, {"Open"}), Outcome::NoMenuOpen);
  EXPECT_EQ(bar.choose(Kind::Menu, {"Nothing"}), Outcome::NoSuchItem);
  EXPECT_EQ(bar.choose(Kind::Menu, {"Off"}), Outcome::Disabled);
  EXPECT_EQ(bar.choose(Kind::Menu, {"More"}), Outcome::HasSubmenu);
  EXPECT_TRUE(calls.empty());
  ASSERT_EQ(bar.choose(Kind::Menu, {"Open"}), Outcome::Chosen);
  EXPECT_FALSE(bar.openMenu());
  // The close is reported before the choice, so calls[1] is the selection and its arguments are
  // the title and the tag.
  ASSERT_EQ(handlerNames(), (std::vector<std::string>{"domenudidclose", "doselectmenuitem"}));
  EXPECT_EQ(calls[1].second, (ScriptList{ScriptValue("Open"), ScriptValue(3)}));

  calls.clear();
  bar.click();
  // The list is a path of titles, from the top menu down through each submenu.
  ASSERT_EQ(bar.choose(Kind::Menu, {"More", "Deep"}), Outcome::Chosen);
  EXPECT_EQ(calls.back().second, (ScriptList{ScriptValue("Deep"), ScriptValue(-7)}));
}

TEST_F(StatusItemTest, StandardItemsQuitAndToggleTheLoginEntry) {
  // Both settings are in place before the menu is built and attached, so the standard items are
  // part of it.
  settings.isAddQuitMenuItem = true;
  settings.isAddLaunchAutomaticallyOnLoginMenuItem = true;
  controller->statusItemWithLength(nullptr);
  controller->setMenu(menu({"Open"}));

  bar.click();
  ASSERT_EQ(bar.choose(Kind::Menu, {kLaunchAutomaticallyOnLoginTitle}), Outcome::Chosen);
  EXPECT_EQ(loginItems.bundlePaths(), std::set<std::string>{"/apps/Probe.app"});
  // The platform's copy of the attached menu shows the new check mark.
  const auto& shown = bar.item()->menu;
  ASSERT_TRUE(shown);
  // Index 0 is the menu's own item; the login entry sits at index 2.
  EXPECT_EQ(shown->items[2].title, kLaunchAutomaticallyOnLoginTitle);
  EXPECT_EQ(shown->items[2].state, platform::MenuItemCheck::On);
  EXPECT_EQ(handlerNames(), std::vector<std::string>{"domenudidclose"})
      << "standard items raise no choice";

  // The first choice closed the menu, so it is opened again. Choosing the entry a second time
  // removes the login item and clears the check mark.
  bar.click();
  bar.choose(Kind::Menu, {kLaunchAutomaticallyOnLoginTitle});
  EXPECT_TRUE(loginItems.bundlePaths().empty());
  EXPECT_EQ(bar.item()->menu->items[2].state, platform::MenuItemCheck::Off);

  bar.click();
  ASSERT_EQ(bar.choose(Kind::Menu, {"Quit"}), Outcome::Chosen);
  EXPECT_EQ(quits, 1);
}

TEST_F(StatusItemTest, AMenuReplacedWhileOpenStillReportsItsChoice) {
  controller->statusItemWithLength(nullptr);
  controller->setMenu(menu({"Old"}));
  bar.click();
  // An idle handler attaches other menus while the first is open.
  controller->setMenu(menu({"New"}));
  controller->setMenu(menu({"Newer"}));
  ASSERT_EQ(bar.choose(Kind::Menu, {"Old"}), Outcome::Chosen);
  // An item without a "---tag" line reports tag 0.
  EXPECT_EQ(calls.back().second, (ScriptList{ScriptValue("Old"), ScriptValue(0)}));
}

TEST_F(StatusItemTest, RemovingTheItemClosesItsOpenMenu) {
  controller->statusItemWithLength(nullptr);
  controller->setMenu(menu({"A"}));
  bar.click();
  // Removing the item also counts as closing its menu, so the close handler runs although nobody
  // dismissed it.
  controller->removeStatusItem();
  EXPECT_FALSE(bar.openMenu());
  EXPECT_EQ(handlerNames(), std::vector<std::string>{"domenudidclose"});
}

TEST_F(StatusItemTest, PopUpOpensAtTheItemAtOnce) {
  controller->statusItemWithLength(nullptr);
  auto popup = menu({"P"}, "PopupMenu");
  // The run loop is never advanced in this test, so the popup has to open within this call.
  controller->popUpStatusItemMenu(popup);
  ASSERT_TRUE(bar.openMenu());
  EXPECT_EQ(bar.openMenu()->kind, Kind::Popup);
  // The controller hands back the same shared Menu, not a copy.
  EXPECT_EQ(controller->popUpMenu(), popup);
  ASSERT_EQ(bar.choose(Kind::Popup, {"P"}), Outcome::Chosen);
  EXPECT_EQ(handlerNames(), (std::vector<std::string>{"domenudidclose", "doselectmenuitem"}));
}

TEST_F(StatusItemTest, ContextMenuOpensATenthOfASecondLaterAtItsPosition) {
  // The cursor is away from the expected point, so a menu opened at the cursor would fail the
  // location checks.
  desktop.setCursor({300, 200});
  auto context =
      menu({"---contextMenuPositionX center", "---contextMenuPositionY 100", "C"}, "ContextMenu");
  controller->showContextMenuLater(context);
  // The delay is 0.1 seconds: at 0.09 nothing may have opened, and the next step brings the clock
  // to 0.11.
  loop.advance(0.09);
  EXPECT_FALSE(bar.openMenu());
  EXPECT_FALSE(controller->contextMenuWindow);
  loop.advance(0.02);
  ASSERT_TRUE(bar.openMenu());
  EXPECT_EQ(bar.openMenu()->kind, Kind::Context);
  // The simulated desktop's screen is 1440 wide, so "center" gives 1440 * 0.4 = 576.
  EXPECT_DOUBLE_EQ(bar.openMenu()->location.x, 1440 * 0.4);
  EXPECT_DOUBLE_EQ(bar.openMenu()->location.y, 100);
  EXPECT_FALSE(bar.item()) << "a context menu needs no status item";
  ASSERT_TRUE(controller->contextMenuWindow);
  EXPECT_EQ(controller->contextMenuWindow->level, 9);

  // A second context menu before any close keeps the window; a close releases it.
  controller->showContextMenu(context);
  EXPECT_TRUE(controller->contextMenuWindow);
  bar.closeMenu();
  EXPECT_FALSE(controller->contextMenuWindow);
  EXPECT_EQ(handlerNames().back(), "domenudidclose");
}

TEST_F(StatusItemTest, PendingContextMenuIsCancelledWithTheController) {
  controller->showContextMenuLater(menu({"C"}, "ContextMenu"));
  EXPECT_EQ(loop.timerCount(), 1u);
  // Destroying the controller has to take its timer along; otherwise the timer would fire later
  // for an object that is gone.
  controller.reset();
  EXPECT_EQ(loop.timerCount(), 0u);
  // Goes well past the 0.1 second delay to show that nothing fires.
  loop.advance(1);
  EXPECT_FALSE(bar.openMenu());
}

}  // namespace
}  // namespace tarvel
