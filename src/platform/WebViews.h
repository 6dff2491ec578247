#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/Geometry.h"

namespace tarvel::platform {

// Names one window with its web view; never 0, never reused.
using WebViewId = std::uint64_t;

// Window properties that are plain switches.
enum class WindowFlag {
  HasShadow,
  Opaque,
  IgnoresMouseEvents,
  HidesOnDeactivate,
  CanHide,
  ShouldCloseWithWindow,  // the web view closes together with its window
  AllowsScrolling,        // the main frame shows scroll bars and scrolls
};

// Preferences of a web view.
enum class WebPreference {
  LoadsImagesAutomatically,
  PlugInsEnabled,
  JavaEnabled,
  AllowsAnimatedImages,
  AllowsAnimatedImageLooping,
};

enum class ExportFormat { Pdf, Png, Jpeg, Tiff };

// What becomes of a navigation the host was asked about.
enum class NavigationDecision {
  Load,      // it goes on
  Refuse,    // the script refused it
  TakeOver,  // the host handled the URL itself; nothing is loaded
};

struct FindOptions {
  bool forward = true;
  bool caseSensitive = true;
  bool wrap = true;
};

// What the platform reports about its web-view windows. Every callback runs on the main
// thread; the answers are given synchronously.
struct WebViewCallbacks {
  // The page called `Tarvel.runHandler(name, value)`. The value arrives as JSON text, empty
  // when the page passed none (undefined); the answer is JSON text for the page. The
  // page's script waits until it has the answer.
  std::function<std::string(WebViewId, const std::string& name, const std::string& valueJson)>
      runHandler;
  // The page has received the answer of its last `runHandler` call and runs again.
  std::function<void(WebViewId)> pageCallReturned;
  // A navigation of any frame of the view.
  std::function<NavigationDecision(WebViewId, const std::string& url)> decideNavigation;
  // A request for a resource of the page (image, style sheet, script): true sends it.
  std::function<bool(WebViewId, const std::string& url)> sendResource;
  // The main frame finished loading its document.
  std::function<void(WebViewId)> mainFrameLoaded;
  // The window is about to close (the user closed it; it is only hidden), moved, resized.
  std::function<void(WebViewId)> windowWillClose;
  std::function<void(WebViewId)> windowDidMove;
  std::function<void(WebViewId)> windowDidResize;
};

// Windows that each show one web page. Frames are in the platform's bottom-left global
// coordinates (y grows upward from the bottom of the first screen), in points. Operations
// on an unknown id do nothing and answer neutral values. Main thread only.
class WebViews {
 public:
  virtual ~WebViews() = default;

  virtual void setCallbacks(WebViewCallbacks callbacks) = 0;

  // A new window, hidden, borderless, with this content rectangle; its page is empty and
  // carries the page bridge (`window.Tarvel.runHandler`).
  virtual WebViewId createWindow(const Rect& contentRect) = 0;
  // Destroys the window and its web view at once; no close is reported.
  virtual void destroyWindow(WebViewId id) = 0;

  // Style bits: titled 1, closable 2, resizable 8, utility 16, heads-up display 8192. A
  // change keeps the frame; the content area gives way to a title bar.
  virtual void setStyleMask(WebViewId id, std::uint64_t mask) = 0;
  // Window level: 0 normal, above it floating and status windows, below it the desktop.
  virtual void setLevel(WebViewId id, std::int64_t level) = 0;
  virtual void setFlag(WebViewId id, WindowFlag flag, bool on) = 0;
  virtual void setAlphaValue(WebViewId id, float alpha) = 0;
  // Off: window not opaque, background clear, the view draws no background; on: opaque,
  // white, the view draws its background.
  virtual void setDrawsBackground(WebViewId id, bool draws) = 0;
  virtual void setPreference(WebViewId id, WebPreference preference, bool on) = 0;

  virtual Rect frame(WebViewId id) const = 0;
  // The height of the page area (the frame without the title bar).
  virtual double contentHeight(WebViewId id) const = 0;
  // Moves and resizes the window at once; a change is reported as a move and/or resize.
  virtual void setFrame(WebViewId id, const Rect& frame) = 0;

  virtual void setTitle(WebViewId id, const std::string& title) = 0;
  virtual void setRepresentedFilename(WebViewId id, const std::string& path) = 0;
  virtual void setRepresentedURL(WebViewId id, const std::optional<std::string>& url) = 0;

  // Loads a page into the main frame; loading goes on after the call returns.
  virtual void loadURL(WebViewId id, const std::string& url) = 0;
  virtual void loadHTML(WebViewId id, const std::string& html,
                        const std::optional<std::string>& baseURL) = 0;

  // Hides the window (it resigns key and main).
  virtual void orderOut(WebViewId id) = 0;
  // Shows the window in front without making it key.
  virtual void orderFront(WebViewId id) = 0;
  // Shows the window in front and makes it the key (and main) window.
  virtual void makeKeyAndOrderFront(WebViewId id) = 0;
  // Brings the application to the front, ignoring other applications.
  virtual void activateIgnoringOtherApps() = 0;
  virtual bool isKeyWindow(WebViewId id) const = 0;
  virtual bool isMainWindow(WebViewId id) const = 0;

  // Evaluates JavaScript in the main frame and waits for its completion value as text
  // (empty when it gives none or fails). None when the view cannot answer.
  virtual std::optional<std::string> evaluateJavaScript(WebViewId id,
                                                        const std::string& script) = 0;
  // Searches the page from its selection, selects the match and scrolls to it; true when
  // the text was found.
  virtual bool searchFor(WebViewId id, const std::string& text, FindOptions options) = 0;

  // The CSS media type pages render with from now on, for export.
  virtual void setMediaStyle(WebViewId id, const std::string& media) = 0;
  virtual void setPrintsBackgrounds(WebViewId id, bool prints) = 0;
  // The frame of the main frame's document: origin at its top-left corner, the page's full
  // width and height in points.
  virtual Rect documentRect(WebViewId id) = 0;
  // The part R of the rendered page as a file's bytes: a one-page PDF of R's size, or an
  // image of one pixel per point. None when it cannot be made.
  virtual std::optional<std::string> exportPage(WebViewId id, const Rect& rect,
                                                ExportFormat format) = 0;

  // Removes every cached response of the web views' shared cache.
  virtual void clearCache() = 0;
};

}  // namespace tarvel::platform
