#pragma once

#include <memory>
#include <string>

#include "platform/RunLoop.h"
#include "platform/WebViews.h"
#include "platform/webkit/MainContextWait.h"

namespace tarvel::platform {

// The desktop's web-view windows, from the module `libtarvel-webkit.so` loaded when the
// first window is created: WebKit and its hundred libraries are mapped only by applets
// that open windows. The module is looked for beside the program, then in
// `../lib/tarvel/` from it. Without it no window is created, and that is said once on
// standard error.
class LoadedWebViews : public WebViews {
 public:
  LoadedWebViews(RunLoop* loop, CallbackHold hold);
  ~LoadedWebViews() override;

  void setCallbacks(WebViewCallbacks callbacks) override;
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
  void activateIgnoringOtherApps() override;
  bool isKeyWindow(WebViewId id) const override;
  bool isMainWindow(WebViewId id) const override;
  std::optional<std::string> evaluateJavaScript(WebViewId id, const std::string& script) override;
  bool searchFor(WebViewId id, const std::string& text, FindOptions options) override;
  void setMediaStyle(WebViewId id, const std::string& media) override;
  void setPrintsBackgrounds(WebViewId id, bool prints) override;
  Rect documentRect(WebViewId id) override;
  std::optional<std::string> exportPage(WebViewId id, const Rect& rect,
                                        ExportFormat format) override;
  void clearCache() override;

 private:
  // The module's web views, loaded at the first need; null when it cannot be loaded.
  WebViews* loaded();

  RunLoop* loop_;
  CallbackHold hold_;
  WebViewCallbacks callbacks_;
  bool tried_ = false;
  void* module_ = nullptr;
  std::unique_ptr<WebViews> views_;
};

}  // namespace tarvel::platform
