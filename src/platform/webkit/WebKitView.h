#pragma once

#include <webkit2/webkit2.h>

#include <optional>
#include <string>

#include "platform/RunLoop.h"
#include "platform/WebViews.h"
#include "platform/webkit/MainContextWait.h"
#include "platform/webkit/WebKitWebViews.h"

namespace tarvel::platform {

// One window with its web view.
struct WebKitWebViews::View {
  WebViewId id = 0;
  GtkWidget* window = nullptr;
  WebKitWebView* webView = nullptr;
  WebKitUserContentManager* content = nullptr;
  std::string token;      // in the page's bridge script; checked on every call
  Rect frame;             // bottom-left coordinates, title bar included
  double decoration = 0;  // title bar height (frame minus content)
  bool decorationKnown = false;
  std::uint64_t styleMask = 0;
  float alpha = 1;
  bool ignoresMouse = false;
  bool hidesOnDeactivate = false;
  bool hiddenWhileInactive = false;  // by the application losing activity; shown on return
  int callDepth = 0;                 // page calls being answered
  bool destroyPending = false;
  std::string mediaStyle;
  WebKitUserScript* mediaScript = nullptr;
  WebKitUserStyleSheet* noScrolling = nullptr;
  // The answer of the last find, while one is waited for.
  std::optional<bool> found;
};

// Height of the first screen plus its top: bottom-left y = this - (top-left y + height).
double firstScreenBottom();

// The page's completion value of a script, waited for; none when it gave no answer in time.
std::optional<std::string> evaluateInView(const CallbackHold& hold, WebKitWebView* view,
                                          const std::string& script, double seconds);

// The page part R as a one-page PDF (text kept) or an image, made with the print
// operation and poppler, or from a snapshot.
std::optional<std::string> exportViewPage(const CallbackHold& hold, WebKitWebView* view,
                                          const Rect& rect, ExportFormat format);

// JavaScript that renders the page with the rules of one CSS media type: every media rule
// and style sheet for it applies to all media, those for other types to none.
std::string mediaRewriteScript(const std::string& media);

}  // namespace tarvel::platform
