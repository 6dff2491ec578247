/*
 * Drives window records through a whole applet and checks the simulated windows, the log and the
 * saved defaults. Records come from doinit at launch or later through applyRecord, and each is
 * matched to its window by name: a new name creates a window, a known one changes it. Tests
 * therefore often apply several records to the same window, and each step starts from the state
 * the earlier ones left.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "webview/WebViewTestSupport.h"

namespace tarvel::testing {
namespace {

using platform::WindowFlag;

TEST(WindowRecord, ANameAloneMakesAHiddenDefaultWindow) {
  // The key is written Name here and name elsewhere: record keys match without regard to case.
  AppletFixture applet("function doinit() return {webviewwindow = {Name = 'main'}} end\n");
  // The cursor has to be set before launch, because the new window is centred on it: 500 - 640 / 2
  // = 180.
  applet.desktop().setCursor({500, 300});
  applet.launch();
  const auto& w = simWindow(applet, "main");
  EXPECT_FALSE(w.visible);
  EXPECT_EQ(w.styleMask, 27u);
  EXPECT_EQ(w.level, 25);
  EXPECT_EQ(w.frame.x, 180);
  EXPECT_EQ(w.frame.y, 900 - 480);
  EXPECT_EQ(w.frame.width, 640);
  EXPECT_EQ(w.frame.height, 480);
  EXPECT_EQ(w.flags.at(WindowFlag::HidesOnDeactivate), false);
  EXPECT_EQ(w.flags.at(WindowFlag::CanHide), false);
  EXPECT_EQ(w.flags.at(WindowFlag::ShouldCloseWithWindow), false);
  EXPECT_TRUE(w.loads.empty());
}

// A missing, empty or numeric name and an item that is no record are each skipped, and the rest of
// the list is still handled.
TEST(WindowRecord, RecordsWithoutAUsableNameAreIgnored) {
  AppletFixture applet(R"(
    function doinit() return {webviewwindowlist = {{title = "x"}, {name = ""}, {name = 5},
                                                   {NAME = "ok"}, "not a record"}} end)");
  applet.launch();
  ASSERT_EQ(applet.webViews().windows().size(), 1u);
  EXPECT_TRUE(applet.delegate().webViewWindows().getWebViewWithURL("ok"));
}

TEST(WindowRecord, LevelsStylesAndAlpha) {
  AppletFixture applet("function dorun() end\n");
  applet.launch();
  struct Case {
    const char* record;
    std::int64_t level;
  };
  // The rows share one window and depend on their order: the last two hold no usable level, so
  // they keep the INT64_MAX set before them. levelplus is added to a word, 25 + 2 = 27, but not to
  // a number, so 3 stays 3. The sum with math.maxinteger stays within the range.
  const Case cases[] = {
      {"{name = 'w', level = 'Floating'}", 3},
      {"{name = 'w', level = 'status bar', levelplus = 2}", 27},
      {"{name = 'w', level = 3, levelplus = 5}", 3},
      {"{name = 'w', level = 'desktopicon'}", -2147483603},
      {"{name = 'w', level = 'desktop', levelplus = -1}", -2147483624},
      {"{name = 'w', level = 'normal', levelplus = math.maxinteger}", INT64_MAX},
      {"{name = 'w', level = 'sky'}", INT64_MAX},
      {"{name = 'w', level = {1, 2}}", INT64_MAX},
  };
  for (const auto& c : cases) {
    applyRecord(applet, "{webviewwindow = " + std::string(c.record) + "}");
    EXPECT_EQ(simWindow(applet, "w").level, c.level) << c.record;
  }
  // An alpha below 1 also clears the opaque flag.
  applyRecord(applet, "{webviewwindow = {name = 'w', stylelist = {'borderless'}, alpha = 0.5}}");
  EXPECT_EQ(simWindow(applet, "w").styleMask, 0u);
  EXPECT_FLOAT_EQ(simWindow(applet, "w").alpha, 0.5f);
  EXPECT_FALSE(simWindow(applet, "w").flags.at(WindowFlag::Opaque));
  // alphaValue at 1.0 must not clear the flag that opaque sets in the same record. The empty style
  // list brings back the default mask 27 in place of the borderless 0.
  applyRecord(applet,
              "{webviewwindow = {name = 'w', opaque = 1, alphaValue = 1.0, stylelist = {}}}");
  EXPECT_TRUE(simWindow(applet, "w").flags.at(WindowFlag::Opaque)) << "alpha 1.0 leaves it";
  EXPECT_EQ(simWindow(applet, "w").styleMask, 27u);
  // Flags are given as a number, a boolean and text, and all three forms are understood; the text
  // '0' is false. The represented URL contains a space, so it is not taken and stays unset.
  applyRecord(
      applet,
      "{webviewwindow = {name = 'w', shadow = 0, drawsbackground = false, "
      "javaenabled = true, allowsscrolling = '0', title = 'T', representedurl = 'bad url'}}");
  const auto& w = simWindow(applet, "w");
  EXPECT_FALSE(w.flags.at(WindowFlag::HasShadow));
  EXPECT_FALSE(w.drawsBackground);
  EXPECT_TRUE(w.preferences.at(platform::WebPreference::JavaEnabled));
  EXPECT_FALSE(w.flags.at(WindowFlag::AllowsScrolling));
  EXPECT_EQ(w.title, "T");
  EXPECT_FALSE(w.representedURL);
}

// The height key means the content, so a titled window gets 300 + 22 = 322 and a borderless one
// exactly 300. The y key is applied to the final height: 900 - 322 - 100 = 478.
TEST(WindowRecord, InitialHeightCountsTheTitleBar) {
  AppletFixture applet(R"(
    function doinit() return {webviewwindowlist = {
      {name = "titled", initialheight = 300, y = 100},
      {name = "plain", stylelist = {"borderless"}, initialheight = 300}}} end)");
  applet.launch();
  EXPECT_EQ(simWindow(applet, "titled").frame.height, 322);
  EXPECT_EQ(simWindow(applet, "titled").frame.y, 900 - 322 - 100) << "top edge 100 below the top";
  EXPECT_EQ(applet.webViews().contentHeight(windowId(applet, "titled")), 300);
  EXPECT_EQ(simWindow(applet, "plain").frame.height, 300);
}

TEST(WindowRecord, UrlsPathsAndHtml) {
  AppletFixture applet("function dorun() end\n");
  applet.launch();
  const std::string home = std::getenv("HOME") ? std::getenv("HOME") : "/";
  // The tilde is expanded and the space is escaped as %20.
  applyRecord(applet, "{webviewwindow = {name = 'w', url = '~/a b.html'}}");
  // A usable url wins, and the html beside it is not loaded.
  applyRecord(applet, "{webviewwindow = {name = 'w', url = '/tmp/x.html', html = '<p>'}}");
  // Text that is no URL falls through to the html, which is loaded with its base URL.
  applyRecord(
      applet,
      "{webviewwindow = {name = 'w', url = 'not a url', html = '<b>', baseurl = 'http://e/'}}");
  applyRecord(applet, "{webviewwindow = {name = 'w', url = 'https://example.org/?q=1'}}");
  // Neither value is text, so nothing loads: five records give four loads.
  applyRecord(applet, "{webviewwindow = {name = 'w', url = {}, html = 5}}");
  const auto& loads = simWindow(applet, "w").loads;
  ASSERT_EQ(loads.size(), 4u);
  EXPECT_EQ(*loads[0].url, "file://" + home + "/a%20b.html");
  EXPECT_EQ(*loads[1].url, "file:///tmp/x.html");
  EXPECT_FALSE(loads[2].url);
  EXPECT_EQ(loads[2].html, "<b>");
  EXPECT_EQ(*loads[2].baseURL, "http://e/");
  EXPECT_EQ(*loads[3].url, "https://example.org/?q=1");
}

TEST(WindowRecord, VisibleAndActivate) {
  AppletFixture applet(R"(
    function doinit() return {webviewwindowlist = {{name = "a", visible = 1}, {name = "b", activate = true}}} end)");
  applet.launch();
  auto& views = applet.webViews();
  EXPECT_TRUE(simWindow(applet, "a").visible);
  // visible only shows a window; it takes activate to make it the key and main window, and that
  // counts as one activation.
  EXPECT_FALSE(views.isKeyWindow(windowId(applet, "a")));
  EXPECT_TRUE(views.isKeyWindow(windowId(applet, "b")));
  EXPECT_TRUE(views.isMainWindow(windowId(applet, "b")));
  EXPECT_EQ(views.activations(), 1);
  const ScriptRecord& host = applet.delegate().applicationInfo().currentAppInfoDic();
  (void)host;
  // Asks the applet for its information record, as a script would, to see the window state from
  // outside.
  auto info = applet.send("Info", "TApp", std::nullopt);
  ASSERT_TRUE(info && info->isRecord());
  EXPECT_EQ(*info->record().find("keyWindowName"), ScriptValue("b"));
  const ScriptValue* all = info->record().find("allWebViewWindowRecord");
  ASSERT_TRUE(all && all->isRecord());
  const ScriptValue* a = all->record().find("a");
  ASSERT_TRUE(a);
  // Reported y counts from the top of the screen: 900 - (420 + 480) = 0.
  EXPECT_EQ(*a->record().find("y"), ScriptValue(0)) << "top edge at the top of the screen";
  EXPECT_EQ(*info->record().find("allWebViewWindowNameList"),
            ScriptValue(ScriptList{ScriptValue("a"), ScriptValue("b")}));
  // Hiding the key window also takes its key state away.
  applyRecord(applet, "{webviewwindow = {name = 'b', visible = 0}}");
  EXPECT_FALSE(views.isKeyWindow(windowId(applet, "b")));
  EXPECT_FALSE(simWindow(applet, "b").visible);
}

// The on-load JavaScript and its handler are kept by window name, not with the window. The record
// that creates w again names neither, yet its first load still runs the script and calls the
// handler. The event list takes every event, so the absent close message is not due to a missing
// subscription.
TEST(WindowRecord, DeleteKeepsTheJavaScriptOfTheName) {
  AppletFixture applet(R"(
    function doinit() return {eventlist = {"*"}, webviewwindow = {name = "w", onloadjavascript = "document.title",
                              javascripthandler = "Title"}} end
    function dowindowwillclose(name) tarvel.NSLog("closed " .. name) end
    function dojavascriptresulttitle(name, result) tarvel.NSLog(name .. " = " .. result) end)");
  applet.launch();
  applyRecord(applet, "{webviewwindow = {name = 'w', delete = 1}}");
  EXPECT_TRUE(applet.webViews().windows().empty());
  EXPECT_FALSE(applet.logged("closed w")) << "deleting raises no close";
  applyRecord(applet, "{webviewwindow = {name = 'nobody', delete = 1}}");
  applyRecord(applet, "{webviewwindow = {name = 'w', url = 'http://e/'}}");
  // The result must be in place before the load finishes, since the script runs some time after
  // that.
  applet.webViews().setJavaScriptResults({{"document.title", "Example"}});
  applet.webViews().finishLoad(windowId(applet, "w"));
  // The script is delayed: nothing has arrived after 0.4 seconds, and the result is there after
  // 0.6.
  applet.loop().advance(0.4);
  EXPECT_FALSE(applet.logged("w = Example"));
  applet.loop().advance(0.2);
  EXPECT_TRUE(applet.logged("w = Example"));
  applet.webViews().finishLoad(windowId(applet, "w"));
  applet.loop().advance(1);
  EXPECT_EQ(simWindow(applet, "w").javaScript.size(), 1u) << "on-load JavaScript runs once";
}

TEST(WindowRecord, WindowEventsCarryTheName) {
  AppletFixture applet(R"(
    function doinit() return {eventlist = {"windowwillclose", "windowdidmove", "windowdidresize"},
                              webviewwindow = {name = "w", visible = 1}} end
    function dowindowwillclose(name) tarvel.NSLog("close " .. name) end
    function dowindowdidmove(name) tarvel.NSLog("move " .. name) end
    function dowindowdidresize(name) tarvel.NSLog("resize " .. name) end)");
  applet.launch();
  EXPECT_TRUE(applet.logged("move w")) << "placing the new window is a move";
  auto id = windowId(applet, "w");
  // Drops the messages of the launch, so that the exact comparison below sees only what the user
  // actions cause.
  applet.log().lines.clear();
  applet.webViews().userResize(id, {300, 200});
  applet.webViews().userClose(id);
  EXPECT_EQ(applet.logLines(), (std::vector<std::string>{"resize w", "close w"}));
  EXPECT_FALSE(simWindow(applet, "w").visible);
  applyRecord(applet, "{webviewwindow = {name = 'w', visible = 1}}");
  EXPECT_TRUE(simWindow(applet, "w").visible) << "closing only hid it";
  applyRecord(applet, "{webviewwindow = {name = 'w', x = 5}}");
  // The log was cleared after launch, so this entry cannot be the one from the first placing.
  EXPECT_TRUE(applet.logged("move w"));
}

TEST(WindowRecord, FramesAreSavedAndRestoredByName) {
  AppletFixture applet(R"(
    function doinit() return {webviewwindow = {name = "w", frameautosavename = "Main", x = 10, y = 20}} end)");
  applet.launch();
  const ScriptValue* saved = applet.defaults().values.find("NSWindow Frame Main");
  ASSERT_TRUE(saved);
  // The saved text is x, y, width and height with y counted from the bottom: 900 - 480 - 20 = 400.
  EXPECT_EQ(saved->text(), "10 400 640 480");
  // A move by the user is saved as well, and the window v below picks up this newer frame.
  applet.webViews().userMove(windowId(applet, "w"), {33, 44});
  EXPECT_EQ(applet.defaults().values.find("NSWindow Frame Main")->text(), "33 44 640 480");
  applyRecord(applet,
              "{webviewwindow = {name = 'v', frameusingname = 'Main', initialwidth = 900}}");
  EXPECT_EQ(simWindow(applet, "v").frame.x, 33);
  EXPECT_EQ(simWindow(applet, "v").frame.width, 640) << "a restored frame skips the initial keys";

  // The flag makes each window use its own name for the saved frame, without a frame key in its
  // record. It stays on for later records: z and y are restored without repeating it.
  applyRecord(applet,
              "{autosaveandrestorewindowframebyname = 1, webviewwindow = {name = 'u', x = 7}}");
  EXPECT_EQ(applet.defaults().values.find("NSWindow Frame u")->text(), "7 420 640 480");
  applet.defaults().values.set("NSWindow Frame z", ScriptValue("1 2 300 200"));
  applyRecord(applet, "{webviewwindow = {name = 'z'}}");
  EXPECT_EQ(simWindow(applet, "z").frame.width, 300);
  // Saved text that is no frame is ignored, and the window gets the default width of 640.
  applet.defaults().values.set("NSWindow Frame y", ScriptValue("garbage"));
  applyRecord(applet, "{webviewwindow = {name = 'y'}}");
  EXPECT_EQ(simWindow(applet, "y").frame.width, 640);
}

// Out-of-range and wrongly typed values must still leave one window. The level 1e300 does not fit
// the integer and ends at its maximum, while an alpha that is not a number reads as 0.
TEST(WindowRecord, AbsurdValuesDoNotBreakAnything) {
  AppletFixture applet("function dorun() end\n");
  applet.launch();
  applyRecord(applet,
              "{webviewwindow = {name = string.rep('n', 100000), width = 1e300, height = -5, "
              "x = {1}, y = 'cursor', level = 1e300, alpha = 'x', initialwidth = -1}}");
  // Must stop the test when there is no window, because front() on an empty container is
  // undefined.
  ASSERT_EQ(applet.webViews().windows().size(), 1u);
  const auto& w = applet.webViews().windows().front();
  EXPECT_EQ(w.level, INT64_MAX);
  EXPECT_EQ(w.alpha, 0.0f);
}

}  // namespace
}  // namespace tarvel::testing
