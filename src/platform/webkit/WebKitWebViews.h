#pragma once

#include <webkit2/webkit2.h>

#include <map>
#include <memory>
#include <string>

#include "platform/RunLoop.h"
#include "platform/WebViews.h"
#include "platform/webkit/MainContextWait.h"

namespace tarvel::platform {

// Web-view windows on the Linux desktop: a GtkWindow holding a WebKitWebView (WebKitGTK
// 4.1), each view in a web process of its own. Pages reach the host through a private
// scheme: `Tarvel.runHandler` posts a synchronous XMLHttpRequest carrying the window's
// random token, so only the window's own top-level document can call handlers.
class WebKitWebViews : public WebViews {
 public:
  // The host's loop (for deferred calls) and how its callbacks are held back while the
  // host waits for a page.
  WebKitWebViews(RunLoop* loop, CallbackHold hold);
  ~WebKitWebViews() override;
  WebKitWebViews(const WebKitWebViews&) = delete;
  WebKitWebViews& operator=(const WebKitWebViews&) = delete;

  void setCallbacks(WebViewCallbacks callbacks) override { callbacks_ = std::move(callbacks); }
  WebViewId createWindow(const Rect& contentRect) override;
  void destroyWindow(WebViewId id) override;
  void setStyleMask(WebViewId id, std::uint64_t mask) override;
  void setLevel(WebViewId id, std::int64_t level) override;
  void setFlag(WebViewId id, WindowFlag flag, bool on) override;
  void setAlphaValue(WebViewId id, float alpha) override;
  void setDrawsBackground(WebViewId id, bool draws) override;
  void setPreference(WebViewId id, WebPreference preference, bool on) override;
  Rect frame(WebViewId id) const override;
  double contentHeight(WebViewId id) const override;
  void setFrame(WebViewId id, const Rect& frame) override;
  void setTitle(WebViewId id, const std::string& title) override;
  void setRepresentedFilename(WebViewId id, const std::string& path) override;
  void setRepresentedURL(WebViewId id, const std::optional<std::string>& url) override;
  void loadURL(WebViewId id, const std::string& url) override;
  void loadHTML(WebViewId id, const std::string& html,
                const std::optional<std::string>& baseURL) override;
  void orderOut(WebViewId id) override;
  void orderFront(WebViewId id) override;
  void makeKeyAndOrderFront(WebViewId id) override;
  void activateIgnoringOtherApps() override {}
  bool isKeyWindow(WebViewId id) const override;
  bool isMainWindow(WebViewId id) const override { return isKeyWindow(id); }
  std::optional<std::string> evaluateJavaScript(WebViewId id, const std::string& script) override;
  bool searchFor(WebViewId id, const std::string& text, FindOptions options) override;
  void setMediaStyle(WebViewId id, const std::string& media) override;
  void setPrintsBackgrounds(WebViewId id, bool prints) override;
  Rect documentRect(WebViewId id) override;
  std::optional<std::string> exportPage(WebViewId id, const Rect& rect,
                                        ExportFormat format) override;
  void clearCache() override;

  // The GtkWindow of a view, for tests; null for an unknown id.
  GtkWidget* gtkWindow(WebViewId id) const;

  struct View;

 private:
  View* find(WebViewId id) const;
  View* viewOf(WebKitWebView* webView) const;
  void reportFrame(View& view, const Rect& frame);
  void applyDecoration(View& view);
  void resizeContent(View& view, double width, double height);
  void destroyNow(View* view);
  void show(View& view, bool focus);
  // The application is active while one of its windows is: windows that hide on
  // deactivation go when it stops being active and come back when it is again.
  void activityMayHaveChanged();
  void applyActivity();

  static void onSchemeRequest(WebKitURISchemeRequest* request, gpointer self);
  void answerSchemeRequest(WebKitURISchemeRequest* request);
  void answerBridgeCall(View& view, WebKitURISchemeRequest* request);
  static gboolean onDecidePolicy(WebKitWebView* webView, WebKitPolicyDecision* decision,
                                 WebKitPolicyDecisionType type, gpointer self);
  static void onLoadChanged(WebKitWebView* webView, WebKitLoadEvent event, gpointer self);
  static gboolean onConfigure(GtkWidget* window, GdkEventConfigure* event, gpointer self);
  static gboolean onDelete(GtkWidget* window, GdkEvent* event, gpointer self);
  static gboolean onMap(GtkWidget* window, GdkEvent* event, gpointer self);
  static void onActiveChanged(GObject* window, GParamSpec* property, gpointer self);

  RunLoop* loop_;
  CallbackHold hold_;
  WebViewCallbacks callbacks_;
  std::map<WebViewId, std::unique_ptr<View>> views_;
  WebViewId nextId_ = 1;
  // The title-bar height last seen on a decorated window, for windows not shown yet.
  double knownDecoration_ = 0;
  bool applicationActive_ = false;
  RunLoop::TimerId activityCheck_ = 0;
};

}  // namespace tarvel::platform
