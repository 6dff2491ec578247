#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "events/ApplicationInfo.h"
#include "platform/InputState.h"
#include "platform/RunLoop.h"
#include "platform/Screens.h"
#include "platform/UserDefaults.h"
#include "platform/WebViews.h"
#include "values/Descriptor.h"
#include "values/ScriptValue.h"
#include "webview/WindowFrameStore.h"

namespace tarvel {

// The applet's web-view windows: created, changed and deleted by window records, their
// events raised as script events, the bridge between their pages and the script, and the
// commands that script the pages and export them. Windows are kept by name
// (`nameToWindowDic`, in creation order); the platform draws them.
class WebViewWindows {
 public:
  using WebViewId = platform::WebViewId;

  struct Collaborators {
    platform::WebViews* webViews = nullptr;  // none: no window is ever created
    platform::RunLoop* runLoop = nullptr;
    const platform::Screens* screens = nullptr;
    const platform::InputState* input = nullptr;
    platform::UserDefaults* userDefaults = nullptr;
    std::function<bool(const std::string& event)> isDoEvent;
    // Runs a handler of the main script and applies its result as a control record.
    std::function<void(const std::string& name, const ScriptList& argv)> runHandler;
    // The "result" of the last control record.
    std::function<const std::optional<ScriptValue>&()> handlerResult;
    std::function<void(const std::string& line)> log;
    ScriptRecord* navigationActionResultDic = nullptr;
    const float* didFinishLoadForFrameDelay = nullptr;
  };

  struct Window {
    std::string name;
    WebViewId id = 0;
    std::optional<std::string> frameAutosaveName;
  };

  WebViewWindows() = default;
  ~WebViewWindows();
  WebViewWindows(const WebViewWindows&) = delete;
  WebViewWindows& operator=(const WebViewWindows&) = delete;

  // Connects the windows to the platform and the handler runner; before this no window is
  // created.
  void setUp(Collaborators collaborators);

  // Window records.
  void handleWebViewWithDictionary(const ScriptRecord& record);
  // The window of the (lower-cased) record's name, created when the name is new; none
  // for a record without a usable name.
  std::optional<WebViewId> webViewWindowWithDictionary(const ScriptRecord& record);
  // The web view of the window with this name (despite the name: a window name).
  std::optional<WebViewId> getWebViewWithURL(const std::string& name) const;
  void clearWebViewCache();
  const std::vector<Window>& nameToWindowDic() const { return windows_; }
  // The windows as the host record describes them.
  std::vector<WindowFacts> windowFacts() const;

  // Window events reported by the platform.
  void windowWillClose(WebViewId id);
  void windowDidMove(WebViewId id);
  void windowDidResize(WebViewId id);

  // The page bridge: calls from page script, navigations, resources, finished loads.
  std::string runHandler(WebViewId id, const std::string& name, const std::string& valueJson);
  void pageCallReturned(WebViewId id);
  platform::NavigationDecision decidePolicyForNavigationAction(WebViewId id,
                                                               const std::string& url);
  bool willSendRequest(WebViewId id, const std::string& url);
  // True when the host took the in-page URL over.
  bool handleURL(const std::string& url, WebViewId id);
  void didFinishLoadForFrame(WebViewId id);
  // Runs the pending on-load JavaScript of a window name in a view.
  void doJavaScriptResult(const std::string& name, WebViewId id);
  // Reports a JavaScript result to the script.
  void doJavaScriptResult(const std::optional<std::string>& result, const std::string& name);
  // True while the page of this view waits for a handler it called.
  bool isBusy(WebViewId id) const;

  // Commands.
  std::optional<ScriptValue> handleAppleEvent_doJavaScript(const ScriptList& arguments);
  std::optional<ScriptValue> handleAppleEvent_WebViewFindText(const ScriptList& arguments);
  std::optional<ScriptValue> handleAppleEvent_savePdf(const std::optional<Descriptor>& direct);

  bool autoFrameAutosaveNameAndFrameUsingNameByWindowName = false;
  std::map<std::string, std::string> nameToJavaScriptDic;
  std::map<std::string, ScriptValue> nameToJavaScriptDelayDic;
  std::map<std::string, std::string> nameToJavaScriptHandlerDic;

 private:
  const Window* windowWithId(WebViewId id) const;
  Window* windowNamed(const std::string& name);
  void deleteWindow(const std::string& name);
  void applyRecord(Window& window, const ScriptRecord& record, bool isNew);
  void applyGeometry(Window& window, const ScriptRecord& record, bool isNew);
  void applyLoading(WebViewId id, const ScriptRecord& record);
  void saveFrameIfAutosaved(WebViewId id);
  void raiseWindowEvent(const char* event, WebViewId id);
  // Runs the work now, or once the view's page has its answer when it is busy.
  void whenNotBusy(WebViewId id, std::function<void()> work);
  void runJavaScriptNow(WebViewId id, const std::string& name, const std::string& script);
  void findText(const std::string& url, WebViewId id);
  void openInPageUrl(const std::string& url);
  void later(double seconds, std::function<void()> work);
  double mainScreenHeight() const;

  Collaborators c_;
  WindowFrameStore frames_{nullptr};
  std::vector<Window> windows_;
  std::map<WebViewId, int> busyDepth_;
  std::map<WebViewId, std::deque<std::function<void()>>> afterCall_;
  std::vector<platform::RunLoop::TimerId> timers_;
};

}  // namespace tarvel
