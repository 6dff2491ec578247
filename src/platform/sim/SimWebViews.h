#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/WebViews.h"

namespace tarvel::platform {

// The simulated web-view windows of tests and the headless driver: a recording stand-in.
// It keeps what the host set and what it asked of each page, and lets the driver play the
// page and the user (calls from page script, navigations, finished loads, moving, resizing
// and closing) through the callbacks as the desktop would. A title bar is 22 points high
// for styles with the titled bit; a page's document is its window's content area until
// the driver gives it a size; a find matches when the page text contains the text. Main
// thread only.
class SimWebViews : public WebViews {
 public:
  static constexpr double kTitleBarHeight = 22;

  struct Load {
    std::optional<std::string> url;  // a URL load, or
    std::string html;                // an HTML text with its base URL
    std::optional<std::string> baseURL;
  };
  struct Evaluation {
    std::string script;
    int document = 0;  // the load shown when it ran (1-based, 0 before any)
  };
  struct Find {
    std::string text;
    FindOptions options;
  };
  struct Window {
    WebViewId id = 0;
    Rect frame;
    std::uint64_t styleMask = 0;
    std::int64_t level = 0;
    bool visible = false;
    float alpha = 1;
    bool drawsBackground = true;
    std::map<WindowFlag, bool> flags;  // absent: the platform's default
    std::map<WebPreference, bool> preferences;
    std::string title;
    std::string representedFilename;
    std::optional<std::string> representedURL;
    std::vector<Load> loads;
    int document = 0;
    std::vector<Evaluation> javaScript;
    std::vector<Find> finds;
    std::optional<std::string> mediaStyle;
    bool printsBackgrounds = false;
    std::string pageText;
    std::optional<Size> documentSize;
  };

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
  void activateIgnoringOtherApps() override { ++activations_; }
  bool isKeyWindow(WebViewId id) const override { return id != 0 && id == keyWindow_; }
  bool isMainWindow(WebViewId id) const override { return id != 0 && id == mainWindow_; }
  std::optional<std::string> evaluateJavaScript(WebViewId id, const std::string& script) override;
  bool searchFor(WebViewId id, const std::string& text, FindOptions options) override;
  void setMediaStyle(WebViewId id, const std::string& media) override;
  void setPrintsBackgrounds(WebViewId id, bool prints) override;
  Rect documentRect(WebViewId id) override;
  std::optional<std::string> exportPage(WebViewId id, const Rect& rect,
                                        ExportFormat format) override;
  void clearCache() override { ++cacheClears_; }

  // The windows, in creation order, and one of them.
  const std::vector<Window>& windows() const { return windows_; }
  const Window* window(WebViewId id) const;
  int cacheClears() const { return cacheClears_; }
  int activations() const { return activations_; }

  // The page calls `Tarvel.runHandler`: the answer's JSON text (none for no such window).
  std::optional<std::string> pageCall(WebViewId id, const std::string& name,
                                      const std::string& valueJson);
  // The page navigates its main frame; a navigation that goes on is loaded.
  std::optional<NavigationDecision> navigate(WebViewId id, const std::string& url);
  // The page asks for a resource: true when it is sent.
  std::optional<bool> requestResource(WebViewId id, const std::string& url);
  // The main frame finished its last requested load, which becomes the document.
  bool finishLoad(WebViewId id);
  bool setPageText(WebViewId id, const std::string& text);
  bool setDocumentSize(WebViewId id, Size size);
  // The completion value of each JavaScript text (exact match; any other gives "").
  void setJavaScriptResults(std::map<std::string, std::string> results) {
    results_ = std::move(results);
  }
  // The user moves (the frame's origin), resizes (its size) or closes a window.
  bool userMove(WebViewId id, Point origin);
  bool userResize(WebViewId id, Size size);
  bool userClose(WebViewId id);

 private:
  Window* find(WebViewId id);
  void resign(WebViewId id);
  // Sets a frame and reports the move and the resize it makes.
  void changeFrame(Window& window, const Rect& frame);

  WebViewCallbacks callbacks_;
  std::vector<Window> windows_;
  WebViewId nextId_ = 1;
  WebViewId keyWindow_ = 0;
  WebViewId mainWindow_ = 0;
  std::map<std::string, std::string> results_;
  int cacheClears_ = 0;
  int activations_ = 0;
};

}  // namespace tarvel::platform
