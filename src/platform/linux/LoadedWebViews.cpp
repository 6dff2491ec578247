/*
 * Stands in front of the web views that a module provides. createWindow is the one call that loads
 * the module; the others pass to the loaded object or, while there is none, do nothing or return a
 * neutral value. Callbacks are stored here as well, so they may be set before or after the first
 * window.
 */
#include "platform/linux/LoadedWebViews.h"

#include <dlfcn.h>

#include <cstdio>

#include "platform/linux/ModuleBinding.h"
#include "platform/linux/ProgramModules.h"

namespace tarvel::platform {

namespace {

using Factory = WebViews* (*)(RunLoop*, const CallbackHold*);

}  // namespace

LoadedWebViews::LoadedWebViews(RunLoop* loop, CallbackHold hold)
    : loop_(loop), hold_(std::move(hold)) {}

LoadedWebViews::~LoadedWebViews() {
  // The module's windows go before the module; the module itself stays mapped, since
  // WebKit's libraries do not support being unloaded.
  views_.reset();
}

WebViews* LoadedWebViews::loaded() {
  // A failed attempt leaves views_ null, so later calls return null at once and nothing is printed
  // again.
  if (tried_) return views_.get();
  tried_ = true;
  std::string errors;
  // The flags are worked out from the running process at this point: preloads and copied variables
  // decide whether the module looks for symbols in its own dependencies first.
  module_ =
      openProgramModule("libtarvel-webkit.so", programModuleFolders(), moduleOpenFlags(), errors);
  if (!module_) {
    std::fprintf(stderr, "tarvel: no web-view windows: %s\n", errors.c_str());
    return nullptr;
  }
  // The cast is unchecked: Factory has to match the module's function exactly, since neither the
  // compiler nor the loader compares the signatures.
  auto factory = reinterpret_cast<Factory>(::dlsym(module_, "tarvel_create_web_views"));
  if (!factory) {
    std::fprintf(stderr, "tarvel: no web-view windows: the module has no entry point\n");
    return nullptr;
  }
  // The module gets the address of hold_, a member of this object, which is still alive when the
  // destructor drops views_.
  views_.reset(factory(loop_, &hold_));
  // Callbacks set before the load were only stored; without this step the new views would not get
  // them until setCallbacks was called again.
  if (views_) views_->setCallbacks(callbacks_);
  return views_.get();
}

// Does not load the module: the copy kept here serves a later load, and views that exist already
// get the new set at once.
void LoadedWebViews::setCallbacks(WebViewCallbacks callbacks) {
  callbacks_ = std::move(callbacks);
  if (views_) views_->setCallbacks(callbacks_);
}

// The id 0 means that no module could be used; once the load has failed, each further attempt
// gives it too.
WebViewId LoadedWebViews::createWindow(const Rect& contentRect) {
  WebViews* views = loaded();
  return views ? views->createWindow(contentRect) : 0;
}

// Before the first window nothing else has an id to name, so the rest only forwards.
#define TARVEL_FORWARD(call, fallback) \
  do {                                 \
    if (!views_) return fallback;      \
    return views_->call;               \
  } while (0)

// With an empty second argument the macro's early exit becomes a plain return, so the void calls
// do nothing before the views exist.
void LoadedWebViews::destroyWindow(WebViewId id) {
  TARVEL_FORWARD(destroyWindow(id), );
}
void LoadedWebViews::setStyleMask(WebViewId id, std::uint64_t mask) {
  TARVEL_FORWARD(setStyleMask(id, mask), );
}
void LoadedWebViews::setLevel(WebViewId id, std::int64_t level) {
  TARVEL_FORWARD(setLevel(id, level), );
}
void LoadedWebViews::setFlag(WebViewId id, WindowFlag flag, bool on) {
  TARVEL_FORWARD(setFlag(id, flag, on), );
}
void LoadedWebViews::setAlphaValue(WebViewId id, float alpha) {
  TARVEL_FORWARD(setAlphaValue(id, alpha), );
}
void LoadedWebViews::setDrawsBackground(WebViewId id, bool draws) {
  TARVEL_FORWARD(setDrawsBackground(id, draws), );
}
void LoadedWebViews::setPreference(WebViewId id, WebPreference preference, bool on) {
  TARVEL_FORWARD(setPreference(id, preference, on), );
}
// A query has to return something even without views, so it gives a default Rect here, as
// documentRect does, and 0.0 for contentHeight.
Rect LoadedWebViews::frame(WebViewId id) const {
  TARVEL_FORWARD(frame(id), Rect{});
}
double LoadedWebViews::contentHeight(WebViewId id) const {
  TARVEL_FORWARD(contentHeight(id), 0.0);
}
void LoadedWebViews::setFrame(WebViewId id, const Rect& frame) {
  TARVEL_FORWARD(setFrame(id, frame), );
}
void LoadedWebViews::setTitle(WebViewId id, const std::string& title) {
  TARVEL_FORWARD(setTitle(id, title), );
}
void LoadedWebViews::setRepresentedFilename(WebViewId id, const std::string& path) {
  TARVEL_FORWARD(setRepresentedFilename(id, path), );
}
void LoadedWebViews::setRepresentedURL(WebViewId id, const std::optional<std::string>& url) {
  TARVEL_FORWARD(setRepresentedURL(id, url), );
}
void LoadedWebViews::loadURL(WebViewId id, const std::string& url) {
  TARVEL_FORWARD(loadURL(id, url), );
}
void LoadedWebViews::loadHTML(WebViewId id, const std::string& html,
                              const std::optional<std::string>& baseURL) {
  TARVEL_FORWARD(loadHTML(id, html, baseURL), );
}
void LoadedWebViews::orderOut(WebViewId id) {
  TARVEL_FORWARD(orderOut(id), );
}
void LoadedWebViews::orderFront(WebViewId id) {
  TARVEL_FORWARD(orderFront(id), );
}
void LoadedWebViews::makeKeyAndOrderFront(WebViewId id) {
  TARVEL_FORWARD(makeKeyAndOrderFront(id), );
}
// Takes no id, so it can be called before there is a window; it then does nothing and does not
// load the module.
void LoadedWebViews::activateIgnoringOtherApps() {
  TARVEL_FORWARD(activateIgnoringOtherApps(), );
}
bool LoadedWebViews::isKeyWindow(WebViewId id) const {
  TARVEL_FORWARD(isKeyWindow(id), false);
}
bool LoadedWebViews::isMainWindow(WebViewId id) const {
  TARVEL_FORWARD(isMainWindow(id), false);
}
// While no views exist the script is not run and no value comes back.
std::optional<std::string> LoadedWebViews::evaluateJavaScript(WebViewId id,
                                                              const std::string& script) {
  TARVEL_FORWARD(evaluateJavaScript(id, script), std::nullopt);
}
bool LoadedWebViews::searchFor(WebViewId id, const std::string& text, FindOptions options) {
  TARVEL_FORWARD(searchFor(id, text, options), false);
}
void LoadedWebViews::setMediaStyle(WebViewId id, const std::string& media) {
  TARVEL_FORWARD(setMediaStyle(id, media), );
}
void LoadedWebViews::setPrintsBackgrounds(WebViewId id, bool prints) {
  TARVEL_FORWARD(setPrintsBackgrounds(id, prints), );
}
Rect LoadedWebViews::documentRect(WebViewId id) {
  TARVEL_FORWARD(documentRect(id), Rect{});
}
// Without views there is no page to export, so the result has no value; the request does not load
// the module.
std::optional<std::string> LoadedWebViews::exportPage(WebViewId id, const Rect& rect,
                                                      ExportFormat format) {
  TARVEL_FORWARD(exportPage(id, rect, format), std::nullopt);
}
// A cache that was never filled has nothing to clear.
void LoadedWebViews::clearCache() {
  TARVEL_FORWARD(clearCache(), );
}

#undef TARVEL_FORWARD

}  // namespace tarvel::platform
