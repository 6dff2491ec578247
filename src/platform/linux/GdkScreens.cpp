/*
 * Asks GDK for the monitors anew at every call and hands their geometry and work areas, primary
 * first, to screensFromMonitors. No layout is stored, so there is nothing to refresh when monitors
 * come or go. Two signals of the default GdkScreen share one static handler, which runs the
 * callback if one is set.
 */
#include "platform/linux/GdkScreens.h"

#include "platform/linux/DesktopGeometry.h"

namespace tarvel::platform {

namespace {

Rect rectOf(const GdkRectangle& r) {
  return Rect{static_cast<double>(r.x), static_cast<double>(r.y), static_cast<double>(r.width),
              static_cast<double>(r.height)};
}

// GDK may name no primary monitor; the first one then stands in, and the result is null only when
// GDK gives no monitor at all.
GdkMonitor* primaryMonitor(GdkDisplay* display) {
  GdkMonitor* primary = gdk_display_get_primary_monitor(display);
  if (!primary && gdk_display_get_n_monitors(display) > 0)
    primary = gdk_display_get_monitor(display, 0);
  return primary;
}

}  // namespace

GdkScreens::GdkScreens(GdkDisplay* display)
    : display_(display ? display : gdk_display_get_default()) {
  GdkScreen* screen = gdk_display_get_default_screen(display_);
  handlers_.push_back(g_signal_connect(screen, "monitors-changed", G_CALLBACK(onChanged), this));
  handlers_.push_back(g_signal_connect(screen, "size-changed", G_CALLBACK(onChanged), this));
}

// The handlers carry a plain pointer to this object, so they must be gone before it is.
GdkScreens::~GdkScreens() {
  GdkScreen* screen = gdk_display_get_default_screen(display_);
  for (gulong handler : handlers_) g_signal_handler_disconnect(screen, handler);
}

std::vector<Screen> GdkScreens::screens() const {
  std::vector<MonitorRects> monitors;
  GdkMonitor* primary = primaryMonitor(display_);
  auto add = [&monitors](GdkMonitor* monitor) {
    GdkRectangle geometry{}, workArea{};
    gdk_monitor_get_geometry(monitor, &geometry);
    gdk_monitor_get_workarea(monitor, &workArea);
    monitors.push_back(MonitorRects{rectOf(geometry), rectOf(workArea)});
  };
  if (primary) add(primary);
  int count = gdk_display_get_n_monitors(display_);
  for (int i = 0; i < count; ++i) {
    GdkMonitor* monitor = gdk_display_get_monitor(display_, i);
    // The primary is in the list already: with monitors A and B and B primary, the result is B, A.
    if (monitor && monitor != primary) add(monitor);
  }
  return screensFromMonitors(monitors);
}

void GdkScreens::setScreensChangedCallback(std::function<void()> callback) {
  changed_ = std::move(callback);
}

void GdkScreens::onChanged(GdkScreen*, gpointer self) {
  auto* screens = static_cast<GdkScreens*>(self);
  if (screens->changed_) screens->changed_();
}

Point firstMonitorOrigin(GdkDisplay* display) {
  GdkMonitor* primary = primaryMonitor(display ? display : gdk_display_get_default());
  if (!primary) return Point{};
  GdkRectangle geometry{};
  gdk_monitor_get_geometry(primary, &geometry);
  return Point{static_cast<double>(geometry.x), static_cast<double>(geometry.y)};
}

}  // namespace tarvel::platform
