/*
 * Shows pages in GTK windows on X11 and passes window, navigation and load events to the host's
 * callbacks. Windows live in a map by id; waits and frame reports look the id up again, since host
 * code may have destroyed the window. A page reaches the host by a synchronous request to a
 * private scheme; while it is answered, destroying that window is put off and scripts, searches
 * and exports are refused. Frames are kept in bottom-left coordinates and converted for GTK.
 * Windows hidden when the application loses activity come back when it regains it.
 */
#include "platform/webkit/WebKitWebViews.h"

#include <gdk/gdkx.h>
#include <libsoup/soup.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/webkit/MainContextWait.h"
#include "platform/webkit/WebKitView.h"

namespace tarvel::platform {

namespace {

constexpr const char* kBridgeScheme = "tarvel-bridge";
// Requests for these schemes load nothing; their URL goes to sendResource.
constexpr const char* kInPageSchemes[] = {"tarvel", "trvl", "rawtrvl", "findtext"};
// Windows are kept within what X can place and size.
constexpr double kLargestSize = 16384;
constexpr double kFarthestPosition = 30000;

// Four random 32-bit numbers of eight hex digits each give 32 characters; the ninth byte of the
// buffer is for the terminator.
std::string randomToken() {
  std::string token;
  for (int i = 0; i < 4; ++i) {
    char part[9];
    std::snprintf(part, sizeof part, "%08x", g_random_int());
    token += part;
  }
  return token;
}

// The page's bridge: `Tarvel.runHandler(name, value)` posts the name and the value's JSON
// to the private scheme and waits for the JSON answer. The request methods are taken
// before any page script runs, so a page cannot redirect the call.
std::string bridgeScript(const std::string& token) {
  // The body is the encoded name, a newline and the JSON. Encoding turns a newline inside the name
  // into %0A, so the first one in the body is the separator. A value without JSON sends nothing
  // after it. The request is synchronous, so the page's script stands still until the host has
  // answered, and an answer that is not JSON gives null.
  return std::string(R"JS((function () {
  var XHR = window.XMLHttpRequest, open = XHR.prototype.open, send = XHR.prototype.send;
  var parse = JSON.parse, stringify = JSON.stringify, encode = encodeURIComponent;
  function runHandler(name, value) {
    var body = encode(String(name)) + "\n";
    if (value !== undefined) {
      try { var json = stringify(value); if (json !== undefined) body += json; } catch (e) {}
    }
    var request = new XHR();
    open.call(request, "POST", ")JS") +
         kBridgeScheme + "://call/" + token + R"JS(", false);
    send.call(request, body);
    try { return parse(request.responseText); } catch (e) { return null; }
  }
  Object.defineProperty(window, "Tarvel", {value: Object.freeze({runHandler: runHandler}),
                                           writable: false, configurable: false});
})();)JS";
}

// The instance that answers scheme requests: schemes are registered once per process.
WebKitWebViews* liveInstance = nullptr;

}  // namespace

// The newest instance answers the scheme requests. Registration belongs to the process-wide
// default context, so a second instance has to skip it and only takes over as receiver.
WebKitWebViews::WebKitWebViews(RunLoop* loop, CallbackHold hold)
    : loop_(loop), hold_(std::move(hold)) {
  liveInstance = this;
  static bool registered = false;
  if (registered) return;
  registered = true;
  WebKitWebContext* context = webkit_web_context_get_default();
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_web_context_register_uri_scheme(context, kBridgeScheme, &WebKitWebViews::onSchemeRequest,
                                         nullptr, nullptr);
  // The bridge is another origin to a page: without these two calls, its request could be refused
  // as cross-origin, or as insecure content on an https page.
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kBridgeScheme);
  webkit_security_manager_register_uri_scheme_as_secure(security, kBridgeScheme);
  for (const char* scheme : kInPageSchemes)
    webkit_web_context_register_uri_scheme(context, scheme, &WebKitWebViews::onSchemeRequest,
                                           nullptr, nullptr);
}

WebKitWebViews::~WebKitWebViews() {
  // The timer's callback uses this object and must not run after it is gone.
  if (activityCheck_ && loop_) loop_->cancelTimer(activityCheck_);
  while (!views_.empty()) destroyNow(views_.begin()->second.release());
  views_.clear();
  if (liveInstance == this) liveInstance = nullptr;
}

// Null for an unknown id. A window whose destruction is put off has already left the map, so
// methods that look up an id treat it as gone too.
WebKitWebViews::View* WebKitWebViews::find(WebViewId id) const {
  auto it = views_.find(id);
  return it == views_.end() ? nullptr : it->second.get();
}

WebKitWebViews::View* WebKitWebViews::viewOf(WebKitWebView* webView) const {
  for (const auto& [id, view] : views_)
    if (view->webView == webView) return view.get();
  return nullptr;
}

GtkWidget* WebKitWebViews::gtkWindow(WebViewId id) const {
  View* view = find(id);
  return view ? view->window : nullptr;
}

// Takes the primary monitor, or the first one when none is marked as primary, and gives 0 without
// a display or monitor. A monitor at y 0 with height 1080 gives 1080.
double firstScreenBottom() {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return 0;
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  if (!monitor && gdk_display_get_n_monitors(display) > 0)
    monitor = gdk_display_get_monitor(display, 0);
  if (!monitor) return 0;
  GdkRectangle geometry;
  gdk_monitor_get_geometry(monitor, &geometry);
  return geometry.y + geometry.height;
}

// Builds the window hidden: content manager and bridge script, web view, window, signals, entry in
// the map, and last the frame. Setting the frame can already call the host's move and resize
// callbacks, before the caller has the new id.
WebViewId WebKitWebViews::createWindow(const Rect& contentRect) {
  auto view = std::make_unique<View>();
  view->id = nextId_++;
  view->token = randomToken();
  view->content = webkit_user_content_manager_new();
  // At document start and in the top frame only: the page's own scripts find the bridge in place,
  // and frames do not receive the token.
  WebKitUserScript* bridge = webkit_user_script_new(
      bridgeScript(view->token).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(view->content, bridge);
  webkit_user_script_unref(bridge);
  // An unrelated view: a web process of its own, so a page waiting for a handler blocks
  // no other window.
  view->webView = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", view->content, nullptr));
  // Turns the floating reference into one of our own, given back in destroyNow; the same goes for
  // the window.
  g_object_ref_sink(view->webView);
  view->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  g_object_ref_sink(view->window);
  // A clear visual, so that a page without background shows the desktop.
  GdkScreen* screen = gtk_widget_get_screen(view->window);
  if (GdkVisual* visual = gdk_screen_get_rgba_visual(screen)) {
    gtk_widget_set_visual(view->window, visual);
    gtk_widget_set_app_paintable(view->window, TRUE);
  }
  gtk_window_set_decorated(GTK_WINDOW(view->window), FALSE);
  gtk_container_add(GTK_CONTAINER(view->window), GTK_WIDGET(view->webView));
  gtk_widget_show(GTK_WIDGET(view->webView));
  gtk_widget_add_events(view->window, GDK_STRUCTURE_MASK);
  g_signal_connect(view->window, "configure-event", G_CALLBACK(onConfigure), this);
  g_signal_connect(view->window, "delete-event", G_CALLBACK(onDelete), this);
  g_signal_connect(view->window, "map-event", G_CALLBACK(onMap), this);
  g_signal_connect(view->window, "notify::is-active", G_CALLBACK(onActiveChanged), this);
  g_signal_connect(view->webView, "decide-policy", G_CALLBACK(onDecidePolicy), this);
  g_signal_connect(view->webView, "load-changed", G_CALLBACK(onLoadChanged), this);
  WebKitFindController* finder = webkit_web_view_get_find_controller(view->webView);
  View* raw = view.get();
  g_signal_connect(finder, "found-text",
                   G_CALLBACK(+[](WebKitFindController*, guint, gpointer data) {
                     static_cast<View*>(data)->found = true;
                   }),
                   raw);
  g_signal_connect(finder, "failed-to-find-text",
                   G_CALLBACK(+[](WebKitFindController*, gpointer data) {
                     static_cast<View*>(data)->found = false;
                   }),
                   raw);
  const WebViewId id = view->id;
  // Has to come before setFrame, which looks the window up by its id.
  views_[id] = std::move(view);
  // Realized at its size but not shown: a hidden page lays out, prints and draws as a
  // shown one would.
  gtk_widget_realize(raw->window);
  setFrame(id, contentRect);
  return id;
}

// Takes over the view, which no unique pointer may own any more. Handlers are disconnected first,
// so that tearing down the widgets cannot call back into a view about to be freed. The find
// signals carry the view as their data, not this object, and need a call of their own.
void WebKitWebViews::destroyNow(View* view) {
  if (!view) return;
  g_signal_handlers_disconnect_by_data(view->window, this);
  g_signal_handlers_disconnect_by_data(view->webView, this);
  g_signal_handlers_disconnect_by_data(webkit_web_view_get_find_controller(view->webView), view);
  if (view->mediaScript) webkit_user_script_unref(view->mediaScript);
  if (view->noScrolling) webkit_user_style_sheet_unref(view->noScrolling);
  gtk_widget_destroy(view->window);
  g_object_unref(view->webView);
  g_object_unref(view->window);
  g_object_unref(view->content);
  delete view;
}

void WebKitWebViews::destroyWindow(WebViewId id) {
  auto it = views_.find(id);
  if (it == views_.end()) return;
  std::unique_ptr<View> view = std::move(it->second);
  views_.erase(it);
  if (view->callDepth > 0) {
    // The page still waits for its answer: the window goes once the call is answered.
    view->destroyPending = true;
    gtk_widget_hide(view->window);
    // Neither the map nor this pointer owns the view now; answerBridgeCall frees it when its call
    // depth is back at zero.
    view.release();
    return;
  }
  destroyNow(view.release());
}

// The size is that of the page area without the title bar; fractions are cut off. A mapped window
// is left to GTK, which lays it out when the new size arrives.
void WebKitWebViews::resizeContent(View& view, double width, double height) {
  const int w = static_cast<int>(width), h = static_cast<int>(height);
  gtk_window_resize(GTK_WINDOW(view.window), w, h);
  if (gtk_widget_get_mapped(view.window) || !gtk_widget_get_realized(view.window)) return;
  // A hidden window gets no layout pass of its own: its page is laid out at the new size
  // now, so that it prints and draws as it would be shown.
  gdk_window_resize(gtk_widget_get_window(view.window), w, h);
  GtkAllocation allocation{0, 0, w, h};
  gtk_widget_size_allocate(view.window, &allocation);
}

// Applies the mask's bits: 1 or 8192 gives a title bar, 2 a close button, 8 resizing and 16 the
// utility type. With the mask 11, the window has a title bar, can be closed and can be resized.
void WebKitWebViews::applyDecoration(View& view) {
  const bool decorated = (view.styleMask & (1 | 8192)) != 0;
  GtkWindow* window = GTK_WINDOW(view.window);
  gtk_window_set_decorated(window, decorated);
  gtk_window_set_deletable(window, (view.styleMask & 2) != 0);
  // GTK sizes a window that is not resizable by its content's request, so one without a title bar
  // stays resizable whatever bit 8 says.
  gtk_window_set_resizable(window, (view.styleMask & 8) != 0 || !decorated);
  const GdkWindowTypeHint hint =
      (view.styleMask & 16) ? GDK_WINDOW_TYPE_HINT_UTILITY : GDK_WINDOW_TYPE_HINT_NORMAL;
  if (gtk_window_get_type_hint(window) != hint) {
    // The hint reaches the window manager when the window is mapped.
    const bool shown = gtk_widget_get_mapped(view.window);
    if (shown) gtk_widget_hide(view.window);
    gtk_window_set_type_hint(window, hint);
    if (shown) gtk_widget_show(view.window);
  }
  if (!decorated) {
    view.decoration = 0;
  } else if (!view.decorationKnown) {
    // Until this window's title bar has been measured, the height last measured on one of the
    // windows is used.
    view.decoration = knownDecoration_;
  }
}

void WebKitWebViews::setStyleMask(WebViewId id, std::uint64_t mask) {
  View* view = find(id);
  if (!view) return;
  view->styleMask = mask;
  // Comes first because it sets the title bar height that is subtracted below: a frame 300 high
  // with a title bar of 28 leaves 272 for the page.
  applyDecoration(*view);
  // The frame stays; the page area gives way to the title bar.
  resizeContent(*view, std::max(1.0, view->frame.width),
                std::max(1.0, view->frame.height - view->decoration));
}

void WebKitWebViews::setLevel(WebViewId id, std::int64_t level) {
  View* view = find(id);
  if (!view) return;
  // Both are set every time, so that going from level 3 to -1 clears the one hint and sets the
  // other, and 0 clears both.
  gtk_window_set_keep_above(GTK_WINDOW(view->window), level > 0);
  gtk_window_set_keep_below(GTK_WINDOW(view->window), level < 0);
}

void WebKitWebViews::setFlag(WebViewId id, WindowFlag flag, bool on) {
  View* view = find(id);
  if (!view) return;
  switch (flag) {
    case WindowFlag::IgnoresMouseEvents: {
      view->ignoresMouse = on;
      GdkWindow* window = gtk_widget_get_window(view->window);
      // Without a GDK window the flag is only remembered; onMap applies it later.
      if (!window) break;
      cairo_region_t* none = cairo_region_create();
      // An empty region lets clicks through to what lies below; null gives the whole window its
      // input back.
      gdk_window_input_shape_combine_region(window, on ? none : nullptr, 0, 0);
      cairo_region_destroy(none);
      break;
    }
    case WindowFlag::AllowsScrolling: {
      // Taken off first in either case, so that turning scrolling off twice does not leave two
      // sheets, of which only one could be removed.
      if (view->noScrolling) {
        webkit_user_content_manager_remove_style_sheet(view->content, view->noScrolling);
        webkit_user_style_sheet_unref(view->noScrolling);
        view->noScrolling = nullptr;
      }
      if (!on) {
        view->noScrolling = webkit_user_style_sheet_new(
            "html, body { overflow: hidden !important; }", WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
            WEBKIT_USER_STYLE_LEVEL_USER, nullptr, nullptr);
        webkit_user_content_manager_add_style_sheet(view->content, view->noScrolling);
      }
      break;
    }
    case WindowFlag::HidesOnDeactivate:
      view->hidesOnDeactivate = on;
      if (!on && view->hiddenWhileInactive) show(*view, false);
      break;
    // Shadows and opacity are the compositor's; hiding when the application is hidden and
    // closing the view with its window have no counterpart here (the view always goes
    // with it).
    default:
      break;
  }
}

void WebKitWebViews::setAlphaValue(WebViewId id, float alpha) {
  View* view = find(id);
  if (!view) return;
  // NaN is replaced before the clamp, which would let it through; 1.5 becomes 1. The value is kept
  // because onMap sets it again.
  view->alpha = std::clamp(std::isfinite(alpha) ? alpha : 1.0f, 0.0f, 1.0f);
  gtk_widget_set_opacity(view->window, view->alpha);
}

void WebKitWebViews::setDrawsBackground(WebViewId id, bool draws) {
  View* view = find(id);
  if (!view) return;
  GdkRGBA colour = draws ? GdkRGBA{1, 1, 1, 1} : GdkRGBA{0, 0, 0, 0};
  webkit_web_view_set_background_color(view->webView, &colour);
}

void WebKitWebViews::setPreference(WebViewId id, WebPreference preference, bool on) {
  View* view = find(id);
  if (!view) return;
  // Plug-ins, Java and animation switches have no WebKitGTK setting any more.
  if (preference == WebPreference::LoadsImagesAutomatically)
    webkit_settings_set_auto_load_images(webkit_web_view_get_settings(view->webView), on);
}

Rect WebKitWebViews::frame(WebViewId id) const {
  View* view = find(id);
  return view ? view->frame : Rect{};
}

double WebKitWebViews::contentHeight(WebViewId id) const {
  View* view = find(id);
  return view ? view->frame.height - view->decoration : 0;
}

// Stores the frame first, so that a callback that asks for it gets the new one. An unchanged frame
// calls nobody, which keeps a configure event that only confirms setFrame silent.
void WebKitWebViews::reportFrame(View& view, const Rect& frame) {
  const WebViewId id = view.id;
  const bool moved = frame.x != view.frame.x || frame.y != view.frame.y;
  const bool resized = frame.width != view.frame.width || frame.height != view.frame.height;
  view.frame = frame;
  if (moved && callbacks_.windowDidMove) callbacks_.windowDidMove(id);
  // The move callback may have destroyed the window, so after it only the copied id is used, not
  // the reference.
  if (resized && find(id) && callbacks_.windowDidResize) callbacks_.windowDidResize(id);
}

// For GTK, width and height are brought into 1 to 16384 and the position into plus or minus 30000,
// with 1 or 0 in place of values that are not finite.
void WebKitWebViews::setFrame(WebViewId id, const Rect& requested) {
  View* view = find(id);
  if (!view) return;
  Rect frame = requested;
  auto finite = [](double v, double fallback) { return std::isfinite(v) ? v : fallback; };
  frame.width = std::clamp(finite(frame.width, 1), 1.0, kLargestSize);
  frame.height = std::clamp(finite(frame.height, 1), 1.0, kLargestSize);
  frame.x = std::clamp(finite(frame.x, 0), -kFarthestPosition, kFarthestPosition);
  frame.y = std::clamp(finite(frame.y, 0), -kFarthestPosition, kFarthestPosition);
  const double content = std::max(1.0, frame.height - view->decoration);
  resizeContent(*view, frame.width, content);
  // Turns the frame's bottom-left origin into GTK's top-left one: on a screen 1080 high, y 100
  // with height 300 gives the top 1080 - 400 = 680.
  const double top = firstScreenBottom() - (frame.y + frame.height);
  gtk_window_move(GTK_WINDOW(view->window), static_cast<int>(frame.x), static_cast<int>(top));
  // Reported at once, as the platform reports a frame it was given; the window manager's
  // answer comes later as a configure event and is reported when it differs.
  reportFrame(*view, requested);
}

gboolean WebKitWebViews::onConfigure(GtkWidget* window, GdkEventConfigure* event, gpointer data) {
  auto* self = static_cast<WebKitWebViews*>(data);
  View* view = nullptr;
  for (const auto& [id, candidate] : self->views_)
    if (candidate->window == window) view = candidate.get();
  if (!view || !gtk_widget_get_mapped(window)) return FALSE;
  GdkRectangle outer;
  gdk_window_get_frame_extents(gtk_widget_get_window(window), &outer);
  // The outer extents include the title bar, the event's height does not: 328 against 300 gives
  // 28. With equal heights there is nothing to measure, and the earlier value stays.
  if ((view->styleMask & (1 | 8192)) && outer.height > event->height) {
    view->decoration = outer.height - event->height;
    view->decorationKnown = true;
    self->knownDecoration_ = view->decoration;
  }
  Rect frame{static_cast<double>(outer.x), 0, static_cast<double>(event->width),
             static_cast<double>(event->height) + view->decoration};
  frame.y = firstScreenBottom() - (outer.y + frame.height);
  self->reportFrame(*view, frame);
  return FALSE;
}

// The id is copied and the search finished before the callback, which may change the map. TRUE
// keeps GTK from destroying the window as it would by default.
gboolean WebKitWebViews::onDelete(GtkWidget* window, GdkEvent*, gpointer data) {
  auto* self = static_cast<WebKitWebViews*>(data);
  WebViewId id = 0;
  for (const auto& [candidate, view] : self->views_)
    if (view->window == window) id = candidate;
  if (id && self->callbacks_.windowWillClose) self->callbacks_.windowWillClose(id);
  // Closing only hides the window; it keeps its page.
  gtk_widget_hide(window);
  return TRUE;
}

gboolean WebKitWebViews::onMap(GtkWidget* window, GdkEvent*, gpointer data) {
  auto* self = static_cast<WebKitWebViews*>(data);
  for (const auto& [id, view] : self->views_) {
    if (view->window != window) continue;
    // The window manager takes the opacity and input shape of a mapped window only.
    gtk_widget_set_opacity(window, view->alpha);
    if (view->ignoresMouse) self->setFlag(id, WindowFlag::IgnoresMouseEvents, true);
  }
  return FALSE;
}

void WebKitWebViews::setTitle(WebViewId id, const std::string& title) {
  if (View* view = find(id)) gtk_window_set_title(GTK_WINDOW(view->window), title.c_str());
}

// A file or URL the window stands for has no place in an X11 title bar.
void WebKitWebViews::setRepresentedFilename(WebViewId, const std::string&) {}
void WebKitWebViews::setRepresentedURL(WebViewId, const std::optional<std::string>&) {}

void WebKitWebViews::loadURL(WebViewId id, const std::string& url) {
  if (View* view = find(id)) webkit_web_view_load_uri(view->webView, url.c_str());
}

void WebKitWebViews::loadHTML(WebViewId id, const std::string& html,
                              const std::optional<std::string>& baseURL) {
  if (View* view = find(id))
    webkit_web_view_load_html(view->webView, html.c_str(), baseURL ? baseURL->c_str() : nullptr);
}

void WebKitWebViews::orderOut(WebViewId id) {
  View* view = find(id);
  if (!view) return;
  // A window the host hides itself must not come back when the application becomes active.
  view->hiddenWhileInactive = false;
  gtk_widget_hide(view->window);
}

void WebKitWebViews::show(View& view, bool focus) {
  view.hiddenWhileInactive = false;
  gtk_window_set_focus_on_map(GTK_WINDOW(view.window), focus);
  gtk_widget_show(view.window);
  GdkWindow* window = gtk_widget_get_window(view.window);
  if (!focus) {
    if (window) gdk_window_raise(window);
    return;
  }
  // A window manager that guards the focus can ignore a request with an old time stamp, so the
  // server's present time is asked for.
  const guint32 now = window ? gdk_x11_get_server_time(window) : 0;
  gtk_window_present_with_time(GTK_WINDOW(view.window), now);
}

void WebKitWebViews::orderFront(WebViewId id) {
  if (View* view = find(id)) show(*view, false);
}

void WebKitWebViews::makeKeyAndOrderFront(WebViewId id) {
  if (View* view = find(id)) show(*view, true);
}

void WebKitWebViews::onActiveChanged(GObject*, GParamSpec*, gpointer data) {
  static_cast<WebKitWebViews*>(data)->activityMayHaveChanged();
}

namespace {
// Any window of the process counts, the web-view windows and the others alike.
bool applicationHasActiveWindow() {
  bool active = false;
  GList* windows = gtk_window_list_toplevels();
  for (GList* window = windows; window; window = window->next)
    active = active || gtk_window_is_active(GTK_WINDOW(window->data));
  g_list_free(windows);
  return active;
}
}  // namespace

void WebKitWebViews::activityMayHaveChanged() {
  // Becoming active counts at once, even when the focus leaves again before the host
  // looks. Losing it is read once the focus has settled: moving between two of the
  // application's windows leaves the first before it reaches the second.
  if (!loop_ || applicationHasActiveWindow()) {
    applyActivity();
    return;
  }
  // One pending check is enough: it reads the state when it fires, not when it was set up.
  if (activityCheck_) return;
  activityCheck_ = loop_->addTimer(0.1, false, [this] {
    // Cleared first, so that a change of focus during applyActivity can start a new check.
    activityCheck_ = 0;
    applyActivity();
  });
}

// Acts on changes only. Windows already hidden are not marked when activity is lost, so that only
// those hidden here are shown again.
void WebKitWebViews::applyActivity() {
  const bool active = applicationHasActiveWindow();
  if (active == applicationActive_) return;
  applicationActive_ = active;
  for (const auto& [id, view] : views_) {
    if (!active && view->hidesOnDeactivate && gtk_widget_get_visible(view->window)) {
      gtk_widget_hide(view->window);
      view->hiddenWhileInactive = true;
    } else if (active && view->hiddenWhileInactive) {
      show(*view, false);
    }
  }
}

bool WebKitWebViews::isKeyWindow(WebViewId id) const {
  View* view = find(id);
  return view && gtk_widget_get_visible(view->window) &&
         gtk_window_is_active(GTK_WINDOW(view->window));
}

std::optional<std::string> WebKitWebViews::evaluateJavaScript(WebViewId id,
                                                              const std::string& script) {
  View* view = find(id);
  // While the page waits for its bridge answer its script cannot run, so a wait would only use up
  // the ten seconds.
  if (!view || view->callDepth > 0) return std::nullopt;
  WebKitWebView* webView = view->webView;
  // The wait handles events, and one of them may destroy the window; the extra reference keeps the
  // web view until the evaluation is over.
  g_object_ref(webView);
  auto result = evaluateInView(hold_, webView, script, 10);
  g_object_unref(webView);
  return result;
}

bool WebKitWebViews::searchFor(WebViewId id, const std::string& text, FindOptions options) {
  View* view = find(id);
  if (!view || text.empty() || view->callDepth > 0) return false;
  guint32 flags = WEBKIT_FIND_OPTIONS_NONE;
  if (!options.caseSensitive) flags |= WEBKIT_FIND_OPTIONS_CASE_INSENSITIVE;
  if (!options.forward) flags |= WEBKIT_FIND_OPTIONS_BACKWARDS;
  if (options.wrap) flags |= WEBKIT_FIND_OPTIONS_WRAP_AROUND;
  // An answer left from the last search would end the wait at once.
  view->found.reset();
  webkit_find_controller_search(webkit_web_view_get_find_controller(view->webView), text.c_str(),
                                flags, G_MAXUINT);
  waitOnMainContext(
      hold_,
      [this, id] {
        // Looked up on each pass: a window destroyed during the wait ends it, and the search then
        // counts as not found, as it does without an answer in five seconds.
        View* v = find(id);
        return !v || v->found.has_value();
      },
      5);
  View* after = find(id);
  return after && after->found.value_or(false);
}

void WebKitWebViews::setMediaStyle(WebViewId id, const std::string& media) {
  View* view = find(id);
  if (!view) return;
  view->mediaStyle = media;
  // Kept for later loads: the rules are rewritten again in every new document.
  if (view->mediaScript) {
    // A content manager collects scripts, so the one for the earlier medium would still run in
    // later documents.
    webkit_user_content_manager_remove_script(view->content, view->mediaScript);
    webkit_user_script_unref(view->mediaScript);
  }
  const std::string script = mediaRewriteScript(media);
  view->mediaScript =
      webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END, nullptr, nullptr);
  webkit_user_content_manager_add_script(view->content, view->mediaScript);
  // The user script acts on documents loaded from now on; this run is for the one already there.
  evaluateJavaScript(id, script);
}

void WebKitWebViews::setPrintsBackgrounds(WebViewId id, bool prints) {
  if (View* view = find(id))
    webkit_settings_set_print_backgrounds(webkit_web_view_get_settings(view->webView), prints);
}

// Falls back to the window's page area when the page gives no answer or not two positive numbers;
// the text "1024 2400" gives a rect of 1024 by 2400 at the origin.
Rect WebKitWebViews::documentRect(WebViewId id) {
  View* view = find(id);
  if (!view) return {};
  Rect fallback{0, 0, view->frame.width, view->frame.height - view->decoration};
  auto size = evaluateJavaScript(id,
                                 "var e = document.documentElement, b = document.body;"
                                 "Math.max(e.scrollWidth, b ? b.scrollWidth : 0) + ' ' + "
                                 "Math.max(e.scrollHeight, b ? b.scrollHeight : 0)");
  if (!size) return fallback;
  double width = 0, height = 0;
  if (std::sscanf(size->c_str(), "%lf %lf", &width, &height) != 2 || width <= 0 || height <= 0)
    return fallback;
  return {0, 0, width, height};
}

std::optional<std::string> WebKitWebViews::exportPage(WebViewId id, const Rect& rect,
                                                      ExportFormat format) {
  View* view = find(id);
  if (!view || view->callDepth > 0) return std::nullopt;
  WebKitWebView* webView = view->webView;
  g_object_ref(webView);
  auto bytes = exportViewPage(hold_, webView, rect, format);
  g_object_unref(webView);
  return bytes;
}

void WebKitWebViews::clearCache() {
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  webkit_web_context_clear_cache(webkit_web_context_get_default());
  G_GNUC_END_IGNORE_DEPRECATIONS
}

void WebKitWebViews::onSchemeRequest(WebKitURISchemeRequest* request, gpointer) {
  if (!liveInstance) {
    // Without an instance the request is ended with an error, so that the page does not wait for
    // an answer forever.
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_CANCELLED, "no host");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  liveInstance->answerSchemeRequest(request);
}

void WebKitWebViews::answerSchemeRequest(WebKitURISchemeRequest* request) {
  // Callbacks below may destroy the web view; the reference keeps the request usable until it is
  // finished.
  g_object_ref(request);
  View* view = viewOf(webkit_uri_scheme_request_get_web_view(request));
  const char* scheme = webkit_uri_scheme_request_get_scheme(request);
  if (view && scheme && std::strcmp(scheme, kBridgeScheme) == 0) {
    answerBridgeCall(*view, request);
  } else {
    // An in-page URL as a resource: the host takes it over, nothing is loaded.
    if (view && callbacks_.sendResource)
      callbacks_.sendResource(view->id, webkit_uri_scheme_request_get_uri(request));
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_CANCELLED, "taken over");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
  }
  g_object_unref(request);
}

namespace {
// The body of a bridge call, at most 64 MB.
std::string requestBody(WebKitURISchemeRequest* request) {
  std::string body;
  GInputStream* stream = webkit_uri_scheme_request_get_http_body(request);
  if (!stream) return body;
  char chunk[65536];
  gssize n;
  while ((n = g_input_stream_read(stream, chunk, sizeof chunk, nullptr, nullptr)) > 0) {
    body.append(chunk, static_cast<std::size_t>(n));
    if (body.size() > (64u << 20)) return {};
  }
  g_object_unref(stream);
  return body;
}

void finishWithText(WebKitURISchemeRequest* request, const std::string& text) {
  gsize size = text.size();
  // The stream may be read after this function has returned, so it gets a copy of the text, freed
  // with it.
  GInputStream* stream =
      g_memory_input_stream_new_from_data(g_memdup2(text.data(), size), size, g_free);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, size);
  webkit_uri_scheme_response_set_content_type(response, "application/json");
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  // The page's origin is not the bridge's; without this header its script could not read the
  // answer.
  soup_message_headers_append(headers, "Access-Control-Allow-Origin", "*");
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}
}  // namespace

// Checks the URL and method, splits the body into name and value, runs the handler and sends its
// answer, all while the page waits. The handler may take the view out of the map, but its memory
// stays until the call depth is back at zero.
void WebKitWebViews::answerBridgeCall(View& view, WebKitURISchemeRequest* request) {
  const std::string expected = std::string(kBridgeScheme) + "://call/" + view.token;
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  // Only the window's own top-level document knows the token: a page of another origin in
  // a frame cannot run the applet's handlers.
  if (!uri || expected != uri || !method || std::strcmp(method, "POST") != 0) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED, "refused");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  const std::string body = requestBody(request);
  const std::size_t newline = body.find('\n');
  std::string name, value;
  // The body "a%20b", newline, "[1]" gives the name "a b" and the value "[1]". Without a newline
  // no handler runs and the page gets null.
  if (newline != std::string::npos) {
    gchar* decoded = g_uri_unescape_string(body.substr(0, newline).c_str(), nullptr);
    if (decoded) name = decoded;
    g_free(decoded);
    value = body.substr(newline + 1);
  }
  const WebViewId id = view.id;
  View* self = &view;
  ++self->callDepth;
  std::string answer = "null";
  if (newline != std::string::npos && callbacks_.runHandler)
    answer = callbacks_.runHandler(id, name, value);
  finishWithText(request, answer);
  --self->callDepth;
  if (self->destroyPending) {
    // Deleted by its own handler: the window goes now that the page has its answer.
    if (self->callDepth == 0) destroyNow(self);
    if (callbacks_.pageCallReturned) callbacks_.pageCallReturned(id);
    return;
  }
  if (loop_ && callbacks_.pageCallReturned) {
    // The page runs again once it has read the answer.
    loop_->defer([this, id] {
      if (callbacks_.pageCallReturned) callbacks_.pageCallReturned(id);
    });
  } else if (callbacks_.pageCallReturned) {
    callbacks_.pageCallReturned(id);
  }
}

gboolean WebKitWebViews::onDecidePolicy(WebKitWebView* webView, WebKitPolicyDecision* decision,
                                        WebKitPolicyDecisionType type, gpointer data) {
  auto* self = static_cast<WebKitWebViews*>(data);
  // Other decisions, such as those about responses, are left to WebKit's default.
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
    return FALSE;
  View* view = self->viewOf(webView);
  if (!view) return FALSE;
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  NavigationDecision verdict = NavigationDecision::Load;
  // The host may destroy the web view while it decides; the decision has to outlive that.
  g_object_ref(decision);
  if (uri && self->callbacks_.decideNavigation)
    verdict = self->callbacks_.decideNavigation(view->id, uri);
  // New windows are not opened: a page's pop-up only gets its URL handled.
  if (verdict == NavigationDecision::Load && type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION)
    webkit_policy_decision_use(decision);
  else
    webkit_policy_decision_ignore(decision);
  g_object_unref(decision);
  return TRUE;
}

void WebKitWebViews::onLoadChanged(WebKitWebView* webView, WebKitLoadEvent event, gpointer data) {
  auto* self = static_cast<WebKitWebViews*>(data);
  // WebKit emits this event after a failed load too, so mainFrameLoaded does not by itself mean
  // success.
  if (event != WEBKIT_LOAD_FINISHED) return;
  View* view = self->viewOf(webView);
  if (view && self->callbacks_.mainFrameLoaded) self->callbacks_.mainFrameLoaded(view->id);
}

}  // namespace tarvel::platform
