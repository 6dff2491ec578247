/*
 * Runs applets whose scripts open web-view windows on a real X desktop and checks the result from
 * outside the applet. Each test starts a script, waits for the lines it logs, and then asks the X
 * tools or the exported files whether the effect is really there. The scripts log at the moment a
 * handler runs, so one log line carries all the values the test compares. The tests cover window
 * geometry and closing, calls between page and script in both directions, export to PDF and
 * images, deleting a window from its own call, and hiding with the active application.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <regex>

#include "app/desktop/DesktopAppletFixture.h"

namespace tarvel::test {
namespace {

namespace fs = std::filesystem;

// Web-view windows of an applet on the desktop, seen and driven with clients we did not
// write: xdotool and wmctrl move, resize and close them, xprop reads their window-manager
// state, pdfinfo, pdftotext and identify read the files they export.
class WebViewWindows : public DesktopApplet {
 protected:
  // The WebKit variables are set in the test process before a test starts its applet, so that the
  // applet can take them over. They are not put back afterwards and stay set for later tests in
  // the same process.
  void SetUp() override {
    STEP(DesktopApplet::SetUp());
    for (const char* tool : {"wmctrl", "xprop", "pdfinfo", "pdftotext", "identify"})
      if (!haveProgram(tool)) GTEST_SKIP() << tool << " missing";
    // WebKit under Xvfb: no GPU, no compositing, no sandbox (the tests run as root).
    ::setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 1);
    ::setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 1);
    ::setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
    ::setenv("WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS", "1", 1);
  }

  // The X window of a visible window with this title, "" when there is none.
  std::string windowWithTitle(const std::string& title) {
    // xdotool exits with a non-zero status when nothing matches, which counts here as no window.
    // The title goes into a regular expression anchored at both ends: a longer title does not
    // match, and special characters in it would act as pattern syntax. Of several matches, the
    // first line is taken.
    int status = 0;
    std::string found =
        output({"xdotool", "search", "--onlyvisible", "--name", "^" + title + "$"}, &status);
    if (status != 0) return {};
    return found.substr(0, found.find('\n'));
  }
  // Polls windowWithTitle and keeps the last id it gave. When the time runs out the result is "",
  // so callers have to check it before handing it to a tool.
  std::string waitForWindow(const std::string& title) {
    std::string id;
    eventually([&] { return !(id = windowWithTitle(title)).empty(); }, 10);
    return id;
  }
};

// An event handler is named "do" plus the event. report looks the window up in the applet's own
// records while the event is handled and logs the event, name, x, y and width; the height is not
// logged.
const char* kWindowScript = R"(
  function doinit()
    return {eventlist = {"windowwillclose", "windowdidmove", "windowdidresize"},
            webviewwindow = {name = "probe", title = "Tarvel Probe", level = "floating",
                             x = 100, y = 150, width = 400, height = 300, visible = 1,
                             html = "<p>probe</p>"}}
  end
  function report(event, name)
    local r = tarvel.currentAppInfoDic().allWebViewWindowRecord[name]
    tarvel.NSLog(event .. " " .. name .. " " .. r.x .. " " .. r.y .. " " .. r.width)
  end
  function dowindowdidmove(name) report("moved", name) end
  function dowindowdidresize(name) report("resized", name) end
  function dowindowwillclose(name) tarvel.NSLog("closed " .. name) end
)";

TEST_F(WebViewWindows, TheWindowManagerMovesResizesAndClosesThem) {
  STEP(startApplet(kWindowScript));
  std::string window = waitForWindow("Tarvel Probe");
  ASSERT_FALSE(window.empty()) << "the window never showed";
  // The window manager's properties show what the script's level "floating" became: a window kept
  // above others, of the utility type.
  std::string state = output({"xprop", "-id", window, "_NET_WM_STATE", "_NET_WM_WINDOW_TYPE"});
  EXPECT_NE(state.find("_NET_WM_STATE_ABOVE"), std::string::npos) << state;
  EXPECT_NE(state.find("_NET_WM_WINDOW_TYPE_UTILITY"), std::string::npos) << state;

  // Only the position changes, so the logged width is still the 400 from the script.
  output({"xdotool", "windowmove", window, "300", "200"});
  EXPECT_TRUE(waitForLog("moved probe 300 200 400")) << log();
  // The reverse of the move: x and y must stay at 300 and 200 while the width becomes 500.
  output({"xdotool", "windowsize", window, "500", "250"});
  EXPECT_TRUE(eventually([&] {
    return log().find("resized probe 300 200 500") != std::string::npos;
  })) << log();

  // With -i wmctrl takes the window id instead of a title, and -c asks for a normal close, so the
  // applet gets to run its windowwillclose handler.
  output({"wmctrl", "-i", "-c", window});
  EXPECT_TRUE(waitForLog("closed probe")) << log();
  // The search looks at visible windows, so a window that is merely hidden counts as gone.
  EXPECT_TRUE(eventually([&] { return windowWithTitle("Tarvel Probe").empty(); }))
      << "closing hides the window";
  EXPECT_TRUE(applet_->running());
}

// The page calls the script synchronously: runHandler("Add", 2) returns 3 within the same
// statement. The unknown handler then yields that 3 again, and Echo brings a table back as JSON,
// which makes the title "got 3 3" plus the JSON text. The link is clicked 200 ms later, outside
// any such call, so that dourlopen can script the page itself.
TEST_F(WebViewWindows, PagesCallTheScriptWhichScriptsThem) {
  STEP(startApplet(R"(
    function doinit()
      return {webviewwindowlist = {
        {name = "main", title = "Bridge Page", visible = 1, html = [[
<p>Hello bridge</p><a id="go" href="tarvel:open?x=1&x=2">go</a>
<iframe sandbox="allow-scripts" srcdoc="<script>try { parent.Tarvel.runHandler('Add', 40) } catch (e) {}
  var x = new XMLHttpRequest(); x.open('POST', 'tarvel-bridge://call/guess', false);
  try { x.send('Add\n41') } catch (e) {}</script>"></iframe>
<img src="rawtrvl:picture">
<script>
  var answer = Tarvel.runHandler("Add", 2);
  document.title = "got " + answer + " " + Tarvel.runHandler("Nothing") + " " +
                   JSON.stringify(Tarvel.runHandler("Echo", {a: [1, "x"]}));
  // A handler the script lacks fails: the page gets the result before it again.
  setTimeout(function () { document.getElementById("go").click(); }, 200);
</script>]]},
        {name = "other", html = "<p>other text</p>"}}}
    end
    function dohandlerfromjavascriptadd(v)
      local own = tarvel.doJavaScript{"main", "1 + 1"}
      local other = tarvel.doJavaScript{"other", "6 * 7"}
      tarvel.NSLog("add " .. v .. " own " .. tostring(own == tarvel.missing) .. " other " .. other ..
                   " find " .. tostring(tarvel.WebViewFindText{"main", "Hello"} == tarvel.missing))
      return {result = v + 1}
    end
    function dohandlerfromjavascriptecho(v) return {result = v} end
    function dorawurl(u) tarvel.NSLog("raw " .. u) end
    function dourlopen(r)
      tarvel.NSLog("open " .. r.x[1] .. r.x[2] .. " title " .. tarvel.doJavaScript{"main", "document.title"})
      tarvel.NSLog("found " .. tarvel.WebViewFindText{"main", "Hello"} .. tarvel.WebViewFindText{"main", "absent"})
    end
  )"));
  // During the call the main page is waiting for its answer, so scripting or searching it gives
  // the missing value, while the other window still computes 6 * 7.
  EXPECT_TRUE(waitForLog("add 2 own true other 42 find true", 15)) << log();
  EXPECT_TRUE(waitForLog("raw rawtrvl:picture")) << log();
  // The query key x appears twice and arrives as a list, so its values 1 and 2 are logged as "12".
  EXPECT_TRUE(waitForLog("open 12 title got 3 3 {\"a\":[1,\"x\"]}", 10)) << log();
  // Two results joined: 1 for the text that is on the page and 0 for the one that is not.
  EXPECT_TRUE(waitForLog("found 10")) << log();
  // The frame tries 40 through its parent's object and 41 by posting to the bridge address
  // directly. Waiting cannot show that a line is absent, so both are counted after the waits for
  // the expected lines.
  EXPECT_EQ(logCount("add 40 own true other 42 find true"), 0)
      << "a frame inside the page cannot call the applet";
  EXPECT_EQ(logCount("add 41 own true other 42 find true"), 0) << "nor can a guessed token";
}

TEST_F(WebViewWindows, PagesExportAsPdfAndImages) {
  const fs::path out = root_;
  // The output folder is spliced into a Lua string between two raw literals without escaping, so
  // the path must not contain a quote or a backslash.
  STEP(startApplet(R"(
    function doinit()
      return {webviewwindow = {name = "doc", html = [[
<style>body { margin: 0; font: 20px sans-serif; } .tall { height: 2400px; }
@media print { .screen-only { display: none; } }
@media screen { .print-only { display: none; } }</style>
<div class="screen-only">Onscreen words</div><div class="print-only">Printed words</div>
<div class="tall"></div><p>Bottom words</p>]], width = 800, height = 600},
        onloadjavascript = "1", didfinishloadforframedelay = 0.2, eventlist = {"didfinishloadforframe"}}
    end
    function dodidfinishloadforframe(name)
      local dir = ")" +
                   out.string() + R"("
      tarvel.NSLog("pdf [" .. tarvel.savePdf{dir .. "/all.pdf", "screen", "", "doc"} .. "]")
      tarvel.savePdf{dir .. "/print.pdf", "print", "", "doc", "400", "0.5"}
      tarvel.savePdf{dir .. "/bottom.pdf", "screen", "", "doc", "{{0, 2380}, {800, 120}}"}
      tarvel.savePdf{dir .. "/part.png", "", "", "doc", "{{0, 100}, {300, 200}}"}
      tarvel.savePdf{dir .. "/page.JPG", "screen", "", "doc", "640"}
      tarvel.NSLog("empty [" .. tarvel.savePdf{dir .. "/empty.pdf", "", "", "doc", "{{0, 0}, {0, 5}}"} .. "]")
      tarvel.NSLog("none [" .. tarvel.savePdf{dir .. "/x.pdf", "", "", "nobody"} .. "]")
    end
  )"));
  // This is the last line the handler logs, so once it is there every savePdf call has returned
  // and the files can be examined.
  ASSERT_TRUE(waitForLog("none [Error : WebView not found]", 30)) << log();
  EXPECT_TRUE(waitForLog("pdf []")) << log();
  // A region of width 0 returns the same empty text as a finished export but writes no file, so
  // the text alone does not tell whether there is one.
  EXPECT_TRUE(waitForLog("empty []")) << log();
  EXPECT_FALSE(fs::exists(out / "empty.pdf"));

  // The whole page goes on one sheet, not just the 600 visible pixels: as wide as the window, and
  // at least as high as the 2400 pixel block in it.
  std::string info = output({"pdfinfo", (out / "all.pdf").string()});
  EXPECT_NE(info.find("Pages:           1"), std::string::npos) << info;
  std::smatch size;
  ASSERT_TRUE(std::regex_search(info, size, std::regex("Page size: +([0-9.]+) x ([0-9.]+) pts")))
      << info;
  EXPECT_EQ(std::stod(size[1]), 800);
  EXPECT_GE(std::stod(size[2]), 2400);
  // With "screen" the page's screen style rules apply, so the print-only text is left out; the
  // print export below expects the opposite.
  std::string text = output({"pdftotext", (out / "all.pdf").string(), "-"});
  EXPECT_NE(text.find("Onscreen words"), std::string::npos) << text;
  EXPECT_NE(text.find("Bottom words"), std::string::npos) << text;
  EXPECT_EQ(text.find("Printed words"), std::string::npos) << text;

  // The last two arguments give the paper: width 400 and a height of 0.5 times that, 200.
  info = output({"pdfinfo", (out / "print.pdf").string()});
  EXPECT_NE(info.find("400 x 200 pts"), std::string::npos) << info;
  text = output({"pdftotext", (out / "print.pdf").string(), "-"});
  EXPECT_NE(text.find("Printed words"), std::string::npos) << text;
  EXPECT_EQ(text.find("Onscreen words"), std::string::npos) << text;

  // A region below the top: drawn again from the printed page, offset and cut to it.
  info = output({"pdfinfo", (out / "bottom.pdf").string()});
  // The region starts at y 2380 and is 120 high, so it ends at 2500. The last paragraph comes
  // after the 2400 pixel block and falls inside; the first line of the page lies far above.
  EXPECT_NE(info.find("800 x 120 pts"), std::string::npos) << info;
  EXPECT_NE(info.find("Pages:           1"), std::string::npos) << info;
  text = output({"pdftotext", (out / "bottom.pdf").string(), "-"});
  EXPECT_NE(text.find("Bottom words"), std::string::npos) << text;
  EXPECT_EQ(text.find("Onscreen words"), std::string::npos) << text;

  // identify reports the format found in the file's contents, so this checks that the extension
  // chose the encoder. The upper-case JPG below must work too.
  EXPECT_EQ(output({"identify", "-format", "%m %w %h", (out / "part.png").string()}),
            "PNG 300 200");
  std::string jpeg = output({"identify", "-format", "%m %w", (out / "page.JPG").string()});
  EXPECT_EQ(jpeg, "JPEG 640") << jpeg;
}

// The page is still inside runHandler when the handler's result deletes its window. Half a second
// later the Check handler counts the windows left and runs JavaScript in the other one, which
// shows that the applet and its remaining web view still work.
TEST_F(WebViewWindows, AHandlerThatDeletesItsCallingWindowBreaksNothing) {
  STEP(startApplet(R"(
    function doinit()
      return {webviewwindowlist = {{name = "victim", html = [[<script>
        document.title = String(Tarvel.runHandler("Delete"));</script>]]}, {name = "other", html = "<p>x</p>"}}}
    end
    function dohandlerfromjavascriptdelete()
      tarvel.NSLog("pdf " .. tarvel.savePdf{"/nonexistent/a.pdf", "", "", "victim"})
      return {result = "gone", webviewwindow = {name = "victim", delete = 1}, doaftersec = {handler = "Check", sec = 0.5}}
    end
    function doaftersecCheck()
      local names = tarvel.currentAppInfoDic().allWebViewWindowNameList
      tarvel.NSLog("left " .. #names .. " " .. names[1] .. " " .. tarvel.doJavaScript{"other", "'alive'"})
    end
  )"));
  // A page waiting for its handler cannot be exported; that answer comes back in place of an error
  // about the folder in the path.
  EXPECT_TRUE(waitForLog("pdf Error : WebView busy", 15)) << log();
  EXPECT_TRUE(waitForLog("left 1 other alive", 10)) << log();
  EXPECT_TRUE(applet_->running());
}

// A window with "hidesondeactivate" goes while another program's window is the active one
// and comes back when one of the applet's windows is active again: activated by the user
// (xdotool) or by the applet itself when it is launched once more (its "reopen" handler).
TEST_F(WebViewWindows, HidesWhileTheAppletIsNotTheActiveApplication) {
  if (!haveProgram("xev") || !haveProgram("xdotool")) GTEST_SKIP() << "xev or xdotool missing";
  STEP(startApplet(R"(
    function doinit()
      return {webviewwindowlist = {
        {name = "keeper", title = "Tarvel Keeper", x = 500, y = 100, width = 300, height = 200,
         visible = 1, html = "<p>keeper</p>"},
        {name = "hider", title = "Tarvel Hider", x = 50, y = 100, width = 300, height = 200,
         hidesondeactivate = 1, activate = 1, html = "<p>hider</p>"}}}
    end
    function doreopen()
      tarvel.NSLog("reopened")
      return {webviewwindow = {name = "keeper", activate = 1}}
    end
  )"));
  const std::string keeper = waitForWindow("Tarvel Keeper");
  ASSERT_FALSE(keeper.empty()) << "the plain window never showed";
  ASSERT_FALSE(waitForWindow("Tarvel Hider").empty()) << "the hiding window never showed";
  auto hiderShown = [&] { return !windowWithTitle("Tarvel Hider").empty(); };
  // The hiding window has to be active first, or its later disappearance would not show a reaction
  // to losing that state. xdotool ends the id with a newline, which windowWithTitle cuts off.
  ASSERT_TRUE(eventually([&] {
    return output({"xdotool", "getactivewindow"}) == windowWithTitle("Tarvel Hider") + "\n";
  })) << "the activated window never became the active one";

  ChildProgram other({"xev", "-name", "Other Program"}, root_ / "xev.log");
  const std::string foreign = waitForWindow("Other Program");
  ASSERT_FALSE(foreign.empty()) << "xev never showed";
  output({"xdotool", "windowactivate", foreign});
  EXPECT_TRUE(eventually([&] { return !hiderShown(); })) << "another program became active";
  EXPECT_FALSE(windowWithTitle("Tarvel Keeper").empty()) << "windows without the key stay";

  // The other window is activated, not the hidden one: any window of the applet becoming active
  // has to bring the hider back.
  output({"xdotool", "windowactivate", keeper});
  EXPECT_TRUE(eventually(hiderShown)) << "one of the applet's windows is active again";

  output({"xdotool", "windowactivate", foreign});
  // Required before going on, because the last check would pass at once if the window had never
  // gone away again.
  ASSERT_TRUE(eventually([&] { return !hiderShown(); }));
  // Launching the same bundle again reaches the applet already running: its doreopen handler logs
  // the line and activates the keeper.
  output({std::string(TARVEL_BINARY_DIR) + "/bin/tarvel", bundle_.string()});
  EXPECT_TRUE(waitForLog("reopened")) << log();
  EXPECT_TRUE(eventually(hiderShown)) << "the applet activated its window";
  EXPECT_TRUE(applet_->running());
}

}  // namespace
}  // namespace tarvel::test
