/*
 * Applies control records to a launched applet and checks what they do to the simulated status
 * bar: the item, its images and its three kinds of menu. The fixture passes each record on as if a
 * handler had returned it, and the tests read the item, the open menu and the log afterwards.
 * State carries over from one record to the next, so many tests build on earlier calls. Keys
 * within one record take effect in an order fixed by the applet, not by how they are written.
 * Context menus open from the loop, so the clock has to be advanced first.
 */
#include <gtest/gtest.h>

#include "menus/Images.h"
#include "menus/MenuTestSupport.h"
#include "support/AppletFixture.h"

namespace tarvel {
namespace {

using platform::SimStatusBar;
using testing::AppletFixture;
using testing_support::encodedImage;
using testing_support::ScopedEnv;
using testing_support::TempDir;
using testing_support::writeFile;

// Each handler logs a word of its own, so the log shows which event arrived and in what order. The
// right-click handler logs the type of its first argument to show that a context record comes
// first.
const char* kScript = R"(
  function doclickmenubaritem() tarvel.NSLog("click") end
  function dorightclickmenubaritem(active, host) tarvel.NSLog("right " .. type(active)) end
  function doselectmenuitem(title, tag) tarvel.NSLog("chose " .. title .. " " .. tag) end
  function domenudidclose() tarvel.NSLog("closed") end
  function doquit() tarvel.NSLog("quitting") end
)";

// An applet launched in virtual time; records are applied as a handler's result would be.
class MenuBarItemKeys : public ::testing::Test {
 protected:
  // Launching here means that each test starts with a running applet and no status item.
  MenuBarItemKeys() : applet(kScript) { applet.launch(); }

  void apply(ScriptRecord record) { applet.applyControlRecord(ScriptValue(std::move(record))); }
  // A reference to the status bar's own optional, so each call sees the present state, and it is
  // empty while no item exists.
  const std::optional<SimStatusBar::Item>& item() { return applet.statusBar().item(); }
  // Builds the script list that the menu and mask keys expect, one string for each line.
  static ScriptValue lines(std::vector<std::string> texts) {
    ScriptList list;
    for (auto& text : texts) list.push_back(ScriptValue(text));
    return ScriptValue(list);
  }
  // Lists one level of a menu with separators as "-". Entries of submenus are not included.
  std::vector<std::string> titles(const platform::MenuModel& menu) {
    std::vector<std::string> out;
    for (const auto& entry : menu.items) out.push_back(entry.isSeparator ? "-" : entry.title);
    return out;
  }

  AppletFixture applet;
  TempDir files;
};

// The length in the first record is not remembered either: the item made by the later title gets
// the variable length, not 30.
TEST_F(MenuBarItemKeys, TitleAloneCreatesAVariableLengthItem) {
  apply({{"menubaritemlength", 30}});
  EXPECT_FALSE(item()) << "a length alone creates nothing";
  apply({{"MenuBarItemTitle", "Clock"}});
  ASSERT_TRUE(item());
  EXPECT_EQ(item()->title, "Clock");
  EXPECT_EQ(item()->length, platform::kVariableStatusItemLength);
}

// The two keys differ by one letter. "menubaritemlength" counts in the record that creates the
// item, so the later 100 is ignored, while "menubaritelength" changes an existing item and does
// nothing without one. Words are matched whatever their case. The count of 1 shows that no change
// was made by building a new item.
TEST_F(MenuBarItemKeys, LengthIsReadAtCreationAndChangedOnlyByMenubaritelength) {
  apply({{"menubaritelength", 50}});
  EXPECT_FALSE(item()) << "without an item the length key does nothing";
  apply({{"menubaritemtitle", "A"}, {"menubaritemlength", "square"}});
  EXPECT_EQ(item()->length, platform::kSquareStatusItemLength);
  apply({{"menubaritemtitle", "B"}, {"menubaritemlength", 100}});
  EXPECT_EQ(item()->title, "B");
  EXPECT_EQ(item()->length, platform::kSquareStatusItemLength);
  apply({{"menubaritelength", 30}});
  EXPECT_EQ(item()->length, 30);
  apply({{"menubaritelength", "Variable"}});
  EXPECT_EQ(item()->length, platform::kVariableStatusItemLength);
  apply({{"menubaritelength", ScriptValue(ScriptList{5})}});
  EXPECT_EQ(item()->length, platform::kVariableStatusItemLength) << "a list is the wrong kind";
  EXPECT_EQ(applet.statusBar().createdCount(), 1);
}

TEST_F(MenuBarItemKeys, SendActionOnMaskAppliesWhenTheItemIsCreated) {
  // A name works bare or in its "NS...Mask" form. 65538 is 65536 for periodic plus 2 for left
  // mouse down. Bits are combined, not added, so the same event named twice stays 4. In the third
  // row the wrong case and the trailing space make two names unknown, leaving 64. An empty list
  // gives 0.
  const std::pair<std::vector<std::string>, std::uint64_t> masks[] = {
      {{"LeftMouseDown", "NSPeriodicMask"}, 65538},
      {{"NSLeftMouseUpMask", "LeftMouseUp"}, 4},
      {{"LeftMouseDragged", "leftmousedown", "Periodic "}, 64},
      {{}, 0},
  };
  for (const auto& [names, mask] : masks) {
    apply({{"sendactionon", lines(names)}});
    EXPECT_EQ(applet.delegate().statusItemController().sendActionOnFlag, mask);
  }
  // The mask is taken over although the title stands in the same record, so it has to be read
  // before the item is created.
  apply({{"sendactionon", lines({"LeftMouseDown"})}, {"menubaritemtitle", "A"}});
  EXPECT_EQ(item()->sendActionOn, 2u);
  apply({{"sendactionon", lines({"LeftMouseDown", "LeftMouseUp"})}});
  EXPECT_EQ(item()->sendActionOn, 2u) << "an existing item keeps its mask";
  // Removal comes before the title, so the same record makes a new item with the new mask.
  apply({{"menubaritemtitle", "B"},
         {"sendactionon", lines({"LeftMouseUp"})},
         {"removemenubaritem", 1}});
  EXPECT_EQ(applet.statusBar().createdCount(), 2);
  EXPECT_EQ(item()->sendActionOn, 4u);
  EXPECT_EQ(item()->title, "B");
}

// A 0 keeps the item. After a real removal, a tooltip is enough to create a new one, and its empty
// title shows that nothing of the old item "A" is carried over.
TEST_F(MenuBarItemKeys, RemovalAloneRemovesTheItem) {
  apply({{"menubaritemtitle", "A"}, {"menubaritemtooltip", "tip"}});
  apply({{"removemenubaritem", 0}});
  EXPECT_TRUE(item());
  apply({{"removemenubaritem", 1}});
  EXPECT_FALSE(item());
  apply({{"menubaritemtooltip", "again"}});
  ASSERT_TRUE(item());
  EXPECT_EQ(item()->title, "") << "a new item starts empty";
}

// The keys are tried without an item and then with one. A missing value or the number 12 must not
// create an item, and a missing value must not clear what an existing item shows. To clear an
// image a script passes an empty string instead.
TEST_F(MenuBarItemKeys, MissingValueAndWrongKindsChangeNothingAndCreateNoItem) {
  const char* keys[] = {"menubaritemtitle", "menubaritemhtmltitle", "menubaritemtooltip",
                        "menubaritemimage", "menubaritemalternateimage"};
  for (const char* key : keys) {
    apply({{key, ScriptValue::missing()}});
    apply({{key, 12}});
    EXPECT_FALSE(item()) << key;
  }
  apply({{"menubaritemtitle", "Kept"}, {"menubaritemtooltip", "tip"}});
  for (const char* key : keys) apply({{key, ScriptValue::missing()}});
  EXPECT_EQ(item()->title, "Kept");
  EXPECT_EQ(item()->toolTip, "tip");
  EXPECT_FALSE(item()->htmlTitle);
}

// The plain rendering drops the tags and decodes "&amp;" to "&". The second record gives no base
// address, and the one from the first must not be used for it.
TEST_F(MenuBarItemKeys, HtmlTitleIsKeptWithItsPlainRenderingAndBase) {
  apply({{"menubaritemhtmltitle", "<b>Sale</b> &amp; more"},
         {"menubaritemhtmltitlebaseurl", "file:///tmp/"}});
  ASSERT_TRUE(item());
  EXPECT_EQ(item()->htmlTitle, std::optional<std::string>("<b>Sale</b> &amp; more"));
  EXPECT_EQ(item()->htmlPlainTitle, "Sale & more");
  EXPECT_EQ(item()->htmlBaseURL, std::optional<std::string>("file:///tmp/"));
  apply({{"menubaritemhtmltitle", "<i>x</i>"}});
  EXPECT_FALSE(item()->htmlBaseURL) << "the base belongs to its own record";
}

TEST_F(MenuBarItemKeys, ImagesLoadFitAndRemove) {
  writeFile(files / "wide.png", encodedImage(40, 20, "png"));
  writeFile(files / "tall.png", encodedImage(10, 60, "png"));
  apply({{"menubaritemimage", files / "missing.png"}});
  EXPECT_FALSE(item()) << "a file that does not exist creates no item";

  // The 10 by 60 image is scaled by 22/60 to the height limit, which makes it about 3.67 wide. The
  // proportions are kept.
  apply({{"menubaritemimage", files / "tall.png"}});
  ASSERT_TRUE(item() && item()->image);
  EXPECT_DOUBLE_EQ(item()->image->height, 22) << "the default height limit is 22";
  EXPECT_DOUBLE_EQ(item()->image->width, 10 * 22 / 60.0);
  EXPECT_EQ(item()->image->source, files / "tall.png");

  // A limit of 0 means no limit for that side. Setting limits does not resize the image already
  // shown.
  apply({{"menubaritemimagemaxwidth", 16}, {"menubaritemimagemaxheight", 0}});
  EXPECT_DOUBLE_EQ(item()->image->height, 22) << "limits apply to images set afterwards";
  // The width limit 16 scales 40 by 20 down by 0.4 to 16 by 8. The alternate image stays at 40 by
  // 20, and pixelWidth still gives the 40 pixels of the file, since the fitting changes the
  // display size alone.
  apply({{"menubaritemimage", files / "wide.png"},
         {"menubaritemalternateimage", files / "wide.png"}});
  EXPECT_DOUBLE_EQ(item()->image->width, 16);
  EXPECT_DOUBLE_EQ(item()->image->height, 8);
  ASSERT_TRUE(item()->alternateImage);
  EXPECT_DOUBLE_EQ(item()->alternateImage->width, 40) << "the alternate image has its own limits";
  EXPECT_DOUBLE_EQ(item()->alternateImage->height, 20);
  EXPECT_EQ(item()->image->pixelWidth, 40);

  // A path without a file and a missing value both leave the present images in place; the empty
  // strings further down remove them.
  apply({{"menubaritemimage", files / "missing.png"},
         {"menubaritemalternateimage", ScriptValue::missing()}});
  EXPECT_TRUE(item()->image) << "no image from the reference leaves the old one";
  EXPECT_TRUE(item()->alternateImage);
  apply({{"menubaritemimage", ""}, {"menubaritemalternateimage", ""}});
  EXPECT_FALSE(item()->image);
  EXPECT_FALSE(item()->alternateImage);
}

// The application is described by a desktop entry whose Icon names an image file. An unknown name
// creates no item. The 32 by 32 icon comes out as 22 by 22 under the default height limit.
TEST_F(MenuBarItemKeys, IconReferenceTakesTheApplicationsIcon) {
  writeFile(files / "data/applications/probe.desktop",
            "[Desktop Entry]\nType=Application\nName=Probe Tool\nExec=true\nIcon=" +
                (files / "probe.png") + "\n");
  writeFile(files / "probe.png", encodedImage(32, 32, "png"));
  // GLib reads XDG_DATA_DIRS once, when the first image is decoded (to find the file
  // types); decode one before the folders are pointed at the fixture.
  ASSERT_TRUE(imageWithPathOrURL(files / "probe.png"));
  ScopedEnv home("XDG_DATA_HOME", files / "data");
  ScopedEnv dirs("XDG_DATA_DIRS", files / "none");
  apply({{"menubaritemimage", "icon No Such Program"}});
  EXPECT_FALSE(item());
  // The words may stand anywhere in the text; the rest of the line names the application.
  apply({{"menubaritemimage", "the icon Probe Tool"}});
  ASSERT_TRUE(item() && item()->image);
  EXPECT_DOUBLE_EQ(item()->image->width, 22);
  EXPECT_DOUBLE_EQ(item()->image->height, 22);
}

// Lines that start with "---" are instructions, not entries. "---tag 3" gives its tag to the line
// before it, which is why choosing "Open" logs 3, and "Deep" goes into the submenu of "More".
// While a menu is attached, a click opens it and the click handler does not run; choosing an entry
// logs the closing first and the choice second. An empty list detaches the menu, and clicks reach
// the script again.
TEST_F(MenuBarItemKeys, MenuListAttachesAndAnEmptyListDetaches) {
  apply({{"menuitemlist",
          lines({"Open", "---tag 3", "More", "---submenu", "Deep", "---end submenu"})}});
  ASSERT_TRUE(item() && item()->menu);
  EXPECT_EQ(titles(*item()->menu), (std::vector<std::string>{"Open", "More"}));
  ASSERT_TRUE(applet.statusBar().click());
  EXPECT_FALSE(applet.logged("click")) << "a click opens the menu";
  ASSERT_EQ(applet.statusBar().choose(SimStatusBar::MenuKind::Menu, {"Open"}),
            SimStatusBar::ChooseOutcome::Chosen);
  EXPECT_EQ(applet.logLines(), (std::vector<std::string>{"closed", "chose Open 3"}));

  apply({{"menuitemlist", lines({})}});
  EXPECT_FALSE(item()->menu);
  applet.statusBar().click();
  EXPECT_TRUE(applet.logged("click"));
}

// Compares object identity, not content: equal lines must reuse the same menu even if the record
// changes the title as well.
TEST_F(MenuBarItemKeys, SameLinesKeepTheAttachedMenuObject) {
  apply({{"menuitemlist", lines({"A", "B"})}});
  auto first = applet.delegate().statusItemController().statusItem->menu;
  apply({{"menuitemlist", lines({"A", "B"})}, {"menubaritemtitle", "t"}});
  EXPECT_EQ(applet.delegate().statusItemController().statusItem->menu, first);
  EXPECT_EQ(item()->menu->id, first->id());
}

// The attached menu does not take the right click: the handler runs and no menu opens. The logged
// type "table" shows that the first argument is already the active record, with no title or tag
// before it.
TEST_F(MenuBarItemKeys, RightClickRaisesItsEventWithTheContextRecordsOnly) {
  apply({{"menuitemlist", lines({"A"})}});
  applet.statusBar().rightClick();
  EXPECT_EQ(applet.logLines(), std::vector<std::string>{"right table"});
  EXPECT_FALSE(applet.statusBar().openMenu());
}

// The menu is open as soon as the record has been applied, with no need to advance the loop. An
// empty list does not even create the item.
TEST_F(MenuBarItemKeys, PopUpListOpensAtOnceAndAnEmptyOneDoesNothing) {
  apply({{"popupmenuitemlist", lines({})}});
  EXPECT_FALSE(item());
  apply({{"popupmenuitemlist", lines({"Now"})}});
  ASSERT_TRUE(applet.statusBar().openMenu());
  EXPECT_EQ(applet.statusBar().openMenu()->kind, SimStatusBar::MenuKind::Popup);
  EXPECT_TRUE(item()) << "the pop-up opens at the item, which it creates";
}

// The menu opens once the loop has run, not while the record is applied. "right" gives 1440 - 16 =
// 1424 for x, and "cursor" takes y from the pointer, 450. Such a menu needs no status item; a
// window of its own carries it and is gone once the menu closes.
TEST_F(MenuBarItemKeys, ContextListOpensLaterAtItsPosition) {
  applet.desktop().setCursor({700, 450});
  apply({{"contextmenuitemlist", lines({})}});
  apply({{"contextmenuitemlist",
          lines({"---contextMenuPositionX right", "---contextMenuPositionY cursor", "C"})}});
  EXPECT_FALSE(applet.statusBar().openMenu());
  applet.loop().advance(0.1);
  const auto& open = applet.statusBar().openMenu();
  ASSERT_TRUE(open);
  EXPECT_EQ(open->kind, SimStatusBar::MenuKind::Context);
  EXPECT_DOUBLE_EQ(open->location.x, 1440 - 16);
  EXPECT_DOUBLE_EQ(open->location.y, 450);
  EXPECT_FALSE(item());
  EXPECT_TRUE(applet.delegate().statusItemController().contextMenuWindow);
  applet.statusBar().closeMenu();
  EXPECT_FALSE(applet.delegate().statusItemController().contextMenuWindow);
}

// Each standard entry has a flag that turns it on and a list of the menu kinds it goes into, so
// the three menus here get one each, after a separator.
TEST_F(MenuBarItemKeys, StandardItemsFollowTheirFlagsAndTypes) {
  apply({{"autoaddquitmenuitem", 1},
         {"autoaddquitmenuitemmenutype", lines({"ContextMenu"})},
         {"autoaddversionmenuitem", 1},
         {"autoaddlaunchautomaticallyonloginmenuitem", 1},
         {"autoaddlaunchautomaticallyonloginmenuitemmenutype", lines({"PopupMenu"})},
         {"autoaddversionmenuitemmenutype", lines({"Menu"})},
         {"menuitemlist", lines({"M"})},
         {"popupmenuitemlist", lines({"P"})},
         {"contextmenuitemlist", lines({"C"})}});
  EXPECT_EQ(titles(*item()->menu), (std::vector<std::string>{"M", "-", "MADE BY Tarvel 0.7.0"}));
  // Has to be checked before the loop advances, because openMenu() then returns the context menu
  // instead of this pop-up.
  EXPECT_EQ(titles(*applet.statusBar().openMenu()->menu),
            (std::vector<std::string>{"P", "-", "Launch Automatically On Login"}));
  applet.loop().advance(0.1);
  EXPECT_EQ(titles(*applet.statusBar().openMenu()->menu),
            (std::vector<std::string>{"C", "-", "Quit"}));
}

// Without a menu type list, the Quit entry goes into the attached menu. Choosing it logs the
// closing of the menu first and then runs doquit.
TEST_F(MenuBarItemKeys, ChoosingQuitRunsTheQuitSequence) {
  apply({{"autoaddquitmenuitem", 1}, {"menuitemlist", lines({"A"})}});
  applet.statusBar().click();
  applet.statusBar().choose(SimStatusBar::MenuKind::Menu, {"Quit"});
  EXPECT_TRUE(applet.terminated());
  EXPECT_EQ(applet.logLines(), (std::vector<std::string>{"closed", "quitting"}));
}

// quit is handled before the title, so the item is not created even though its key is in the
// record.
TEST_F(MenuBarItemKeys, QuitInTheSameRecordStopsBeforeTheItem) {
  apply({{"quit", 1}, {"menubaritemtitle", "never"}});
  EXPECT_FALSE(item());
}

}  // namespace
}  // namespace tarvel
