/*
 * Drives an applet's web views by simulated page calls, navigations and resource requests, and
 * checks which Lua handlers run and what the page gets back. Handler names are put together in
 * lower case from a fixed start and the name in the call or URL: the page call Add runs
 * dohandlerfromjavascriptadd, and tarvel:open runs dourlopen. Each test launches its own applet,
 * then looks at the log, the simulated window's records or the reply. Delayed work runs when the
 * test advances the loop.
 */
#include <gtest/gtest.h>

#include "webview/WebViewTestSupport.h"

namespace tarvel::testing {
namespace {

using platform::NavigationDecision;

// An applet with one window "w" and the handlers the bridge calls.
constexpr const char* kBridgeScript = R"(
  last = "none"
  function doinit() return {eventlist = {"*"}, webviewwindow = {name = "w", html = "<p>"}} end
  function dohandlerfromjavascriptadd(v) return {result = v + 1} end
  function dohandlerfromjavascriptcount(...) return {result = select("#", ...) - 2} end
  function dohandlerfromjavascriptplain() return 42 end
  function dohandlerfromjavascriptfail() error("no") end
  function dohandlerfromjavascriptcode() return {result = tarvel.missing} end
  function dohandlerfromjavascriptecho(v) return {result = v} end
  function dourlopen(r) last = r tarvel.NSLog("open " .. r.rawURL) end
  function dorawurl(u) tarvel.NSLog("raw " .. u) end
  function dowebviewnavigationaction(url)
    if url:find("refuse") then return {webviewnavigationaction = {url = url, action = 0}} end
    if url:find("allow") then return {webviewnavigationaction = {url = url, action = 1}} end
  end
)";

TEST(PageBridge, PageCallsRunHandlersAndGetTheResult) {
  AppletFixture applet(kBridgeScript);
  applet.launch();
  auto& views = applet.webViews();
  auto id = windowId(applet, "w");
  EXPECT_EQ(views.pageCall(id, "Add", "2"), "3");
  // Two more arguments come with the page's value, which is why the handler subtracts 2: [1] gives
  // 3 - 2 = 1, while null gives 2 - 2 = 0.
  EXPECT_EQ(views.pageCall(id, "Count", "null"), "0") << "null passes no value";
  EXPECT_EQ(views.pageCall(id, "Count", ""), "0") << "nor does undefined";
  EXPECT_EQ(views.pageCall(id, "Count", "[1]"), "1");
  EXPECT_EQ(views.pageCall(id, "Plain", ""), "null");
  // Stores 41 + 1 = 42 as the last result, so that the failing call after it has a known value to
  // fall back on.
  views.pageCall(id, "Add", "41");
  EXPECT_EQ(views.pageCall(id, "Fail", ""), "42") << "a failed handler leaves the last result";
  EXPECT_EQ(views.pageCall(id, "Code", ""), "null");
  EXPECT_EQ(views.pageCall(id, "Echo", R"({"a":[1,"x",true]})"), R"({"a":[1,"x",true]})");
  // This deeply nested value and the broken one below both answer null, and neither replaces the
  // stored result: the missing handler at the end still gives what the first Echo call returned.
  EXPECT_EQ(views.pageCall(id, "Echo", std::string(5000, '[') + std::string(5000, ']')), "null");
  EXPECT_EQ(views.pageCall(id, "Echo", "{bad"), "null");
  EXPECT_EQ(views.pageCall(id, "Nothing", "1"), R"({"a":[1,"x",true]})")
      << "a missing handler fails like any other";
}

TEST(PageBridge, InPageUrlsRunHandlers) {
  AppletFixture applet(kBridgeScript);
  applet.launch();
  auto& views = applet.webViews();
  auto id = windowId(applet, "w");
  applet.writeMainScript(applet.readMainScript());
  EXPECT_EQ(views.navigate(id, "tarvel:open?file=a%20b&x=1&x=2"), NavigationDecision::TakeOver);
  EXPECT_TRUE(applet.logged("open tarvel:open?file=a%20b&x=1&x=2"));
  // The scheme matches in upper case too, but the handler sees the URL as the page wrote it.
  EXPECT_EQ(views.navigate(id, "TARVEL:open?y=1"), NavigationDecision::TakeOver);
  EXPECT_TRUE(applet.logged("open TARVEL:open?y=1"));
  EXPECT_EQ(views.navigate(id, "trvl:open"), NavigationDecision::TakeOver);
  EXPECT_TRUE(applet.logged("open trvl:open"));
  // Emptied first, so that the empty log below speaks for the next URL alone.
  applet.log().lines.clear();
  EXPECT_EQ(views.navigate(id, "tarvel:open?a=b:c"), NavigationDecision::TakeOver);
  EXPECT_TRUE(applet.logLines().empty()) << "a second colon runs nothing";
  // The script gets the whole URL, and the request answers false where an ordinary one answers
  // true.
  EXPECT_EQ(views.requestResource(id, "rawtrvl:img?1"), false);
  EXPECT_TRUE(applet.logged("raw rawtrvl:img?1"));
  EXPECT_EQ(views.requestResource(id, "http://example.org/a.png"), true);
  EXPECT_EQ(views.navigate(id, "http://example.org/"), NavigationDecision::Load);
  EXPECT_EQ(simWindow(applet, "w").loads.back().url, "http://example.org/");
}

TEST(PageBridge, TheQueryRecordReachesTheHandler) {
  AppletFixture applet(R"(
    function doinit() return {webviewwindow = {name = "w"}} end
    function dourlopen(r)
      tarvel.NSLog(r.file[1] .. "|" .. r.x[1] .. r.x[2] .. "|" .. r.rawURL)
    end
    function dourl(r) tarvel.NSLog("empty name " .. r.rawURL) end)");
  applet.launch();
  // A query name holds a list, even with one value: file[1] is "a b" after percent decoding, and x
  // holds 1 and 2. The rawURL field is the real URL, so the page's own rawURL=no does not replace
  // it.
  applet.webViews().navigate(windowId(applet, "w"), "tarvel:open?file=a%20b&x=1&x=2&rawURL=no");
  EXPECT_TRUE(applet.logged("a b|12|tarvel:open?file=a%20b&x=1&x=2&rawURL=no"));
  // Nothing after the colon leaves the bare handler name dourl.
  applet.webViews().navigate(windowId(applet, "w"), "tarvel:");
  EXPECT_TRUE(applet.logged("empty name tarvel:"));
}

TEST(PageBridge, FindLinksSearchThePage) {
  AppletFixture applet(kBridgeScript);
  applet.launch();
  auto id = windowId(applet, "w");
  auto& views = applet.webViews();
  views.navigate(id, "findtext:?word=abc&caseSensitive=no&direction=0");
  ASSERT_EQ(applet.logLines().size(), 1u);
  EXPECT_EQ(applet.logLines()[0].rfind("queryComponents = ", 0), 0u);
  EXPECT_NE(applet.logLines()[0].find("abc"), std::string::npos);
  // A link without word and one with a second question mark start no search, so the count below
  // stays at one.
  views.navigate(id, "findtext:?nothing=1");
  views.navigate(id, "findtext:a?b?c");
  const auto& finds = simWindow(applet, "w").finds;
  ASSERT_EQ(finds.size(), 1u);
  EXPECT_EQ(finds[0].text, "abc");
  EXPECT_FALSE(finds[0].options.forward);
  EXPECT_FALSE(finds[0].options.caseSensitive);
  EXPECT_TRUE(finds[0].options.wrap);
}

TEST(PageBridge, NavigationsArePutToTheScript) {
  AppletFixture applet(kBridgeScript);
  applet.launch();
  auto id = windowId(applet, "w");
  auto& views = applet.webViews();
  auto& verdicts = applet.delegate().navigationActionResultDic;
  EXPECT_EQ(views.navigate(id, "http://e/refuse"), NavigationDecision::Refuse);
  EXPECT_TRUE(verdicts.contains("http://e/refuse")) << "a refusal stays stored";
  // Action 1 loads the page and its verdict is removed, while action 0 refuses and stays. When the
  // handler returns nothing, as for the third URL, the page loads.
  EXPECT_EQ(views.navigate(id, "http://e/allow"), NavigationDecision::Load);
  EXPECT_FALSE(verdicts.contains("http://e/allow"));
  EXPECT_EQ(views.navigate(id, "http://e/other"), NavigationDecision::Load);
  applet.log().lines.clear();
  // Lua runs the definitions in order, so the appended one replaces the first and would log any
  // URL it is asked about.
  applet.writeMainScript(std::string(kBridgeScript) +
                         "function dowebviewnavigationaction(u) tarvel.NSLog('asked ' .. u) end\n");
  views.navigate(id, "about:blank");
  EXPECT_FALSE(applet.logged("asked about:blank"));
}

TEST(PageBridge, OnLoadJavaScriptAndLoadEvents) {
  AppletFixture applet(R"(
    function doinit() return {eventlist = {"*"}, didfinishloadforframedelay = 2,
      webviewwindow = {name = "w", url = "http://e/", onloadjavascript = "document.title",
                       onloadjavascriptdelay = 1, javascripthandler = "Title"}} end
    function dojavascriptresulttitle(name, result) tarvel.NSLog("title " .. name .. " " .. result) end
    function dodidfinishloadforframe(name) tarvel.NSLog("loaded " .. name) end
    function dojavascriptresult(name, result) tarvel.NSLog("plain " .. result) end)");
  applet.launch();
  auto& views = applet.webViews();
  views.setJavaScriptResults({{"document.title", "Example"}, {"1+1", "2"}});
  auto id = windowId(applet, "w");
  views.finishLoad(id);
  // At 1.01 seconds the script with delay 1 has run and the load event with delay 2 has not; one
  // more second passes 2. The extra hundredth keeps the checks off the exact moment.
  applet.loop().advance(1.01);
  EXPECT_TRUE(applet.logged("title w Example"));
  EXPECT_FALSE(applet.logged("loaded w"));
  applet.loop().advance(1);
  EXPECT_TRUE(applet.logged("loaded w"));
  EXPECT_EQ(simWindow(applet, "w").javaScript.front().document, 1);

  // "javascript" next to a new "url" runs against the page that was there before.
  applyRecord(applet,
              "{webviewwindow = {name = 'w', url = 'http://f/', javascript = '1+1', "
              "javascripthandler = ''}}");
  // Still document 1, although url names a new page. With an empty javascripthandler the result
  // goes to dojavascriptresult, without a suffix.
  EXPECT_EQ(simWindow(applet, "w").javaScript.back().document, 1);
  EXPECT_TRUE(applet.logged("plain 2"));
}

TEST(PageBridge, CommandsScriptThePage) {
  AppletFixture applet(kBridgeScript);
  applet.launch();
  auto& views = applet.webViews();
  views.setJavaScriptResults({{"6*7", "42"}});
  views.setPageText(windowId(applet, "w"), "Hello World");
  // Wraps the arguments as an optional value for send; a command without arguments passes nullopt,
  // as in the last check.
  auto list = [](std::initializer_list<ScriptValue> items) {
    return std::optional<ScriptValue>(ScriptValue(ScriptList(items)));
  };
  EXPECT_EQ(applet.send("WebV", "JS__", list({"w", "6*7"})), ScriptValue("42"));
  // A script without a prepared result gives empty text, while a wrong call gives missing: an
  // unknown window, too few items, no list, or a name that is not text.
  EXPECT_EQ(applet.send("WebV", "JS__", list({"w", "other"})), ScriptValue(""));
  EXPECT_TRUE(applet.send("WebV", "JS__", list({"nobody", "6*7"}))->isMissing());
  EXPECT_TRUE(applet.send("WebV", "JS__", list({"w"}))->isMissing());
  EXPECT_TRUE(applet.send("WebV", "JS__", ScriptValue("w"))->isMissing());
  EXPECT_TRUE(applet.send("WebV", "JS__", list({1, "6*7"}))->isMissing());
  EXPECT_EQ(applet.send("WebV", "Find", list({"w", "World"})), ScriptValue(1));
  EXPECT_EQ(applet.send("WebV", "Find", list({"w", "world"})), ScriptValue(0)) << "case-sensitive";
  EXPECT_TRUE(applet.send("WebV", "Find", list({"x", "World"}))->isMissing());
  EXPECT_TRUE(applet.send("WebV", "Find", std::nullopt)->isMissing());
}

TEST(PageBridge, TheCallingViewIsBusyUntilItsCallReturns) {
  AppletFixture applet(R"(
    function doinit() return {eventlist = {"*"}, webviewwindowlist = {{name = "a"}, {name = "b"}}} end
    function dohandlerfromjavascriptprobe()
      local own = tarvel.doJavaScript{"a", "1"}
      local other = tarvel.doJavaScript{"b", "1"}
      local find = tarvel.WebViewFindText{"a", "x"}
      local pdf = tarvel.savePdf{"/nonexistent/x.pdf", "", "", "a"}
      tarvel.NSLog(tostring(own == tarvel.missing) .. " " .. other .. " " ..
                   tostring(find == tarvel.missing) .. " " .. pdf)
      return {result = "done", webviewwindow = {name = "a", javascript = "later"}}
    end
    function dojavascriptresult(name, r) tarvel.NSLog("result " .. name .. " " .. r) end
    function dohandlerfromjavascriptdelete()
      return {result = "gone", webviewwindow = {name = "a", delete = 1}}
    end
    function dohandlerfromjavascriptexport()
      return {result = tarvel.savePdf{"/tmp/never-written.pdf"}}
    end)");
  applet.launch();
  auto& views = applet.webViews();
  views.setJavaScriptResults({{"1", "one"}, {"later", "L"}});
  auto a = windowId(applet, "a");
  // Inside the call, a script or search on window a gives missing and the export an error text,
  // while b still answers one. The reply is JSON, hence the quotes around done.
  EXPECT_EQ(views.pageCall(a, "Probe", ""), "\"done\"");
  EXPECT_TRUE(applet.logged("true one true Error : WebView busy"));
  EXPECT_TRUE(applet.logged("result a L"))
      << "the key's JavaScript runs once the page has its answer";
  const auto& scripts = simWindow(applet, "a").javaScript;
  // One entry shows that the script tried on a from inside the call never reached its page; the
  // later one did.
  ASSERT_EQ(scripts.size(), 1u);
  EXPECT_EQ(scripts[0].script, "later");
  EXPECT_FALSE(applet.delegate().webViewWindows().isBusy(a));

  EXPECT_EQ(views.pageCall(a, "Export", ""), "\"Error : WebView busy\"") << "only window, busy";
  // A handler may delete the window whose page called it: the page still gets its answer, then a
  // is gone and b is left.
  EXPECT_EQ(views.pageCall(a, "Delete", ""), "\"gone\"");
  EXPECT_FALSE(applet.delegate().webViewWindows().getWebViewWithURL("a"));
  EXPECT_EQ(views.windows().size(), 1u);
}

}  // namespace
}  // namespace tarvel::testing
