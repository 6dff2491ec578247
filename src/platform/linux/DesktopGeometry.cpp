#include "platform/linux/DesktopGeometry.h"

namespace tarvel::platform {

namespace {

// X11 rectangle to the bottom-left form: x from the first monitor's left edge, y from
// its bottom edge upward.
Rect bottomLeftFromGlobal(const Rect& rect, const Rect& first) {
  return Rect{rect.x - first.x, first.y + first.height - (rect.y + rect.height), rect.width,
              rect.height};
}

}  // namespace

std::vector<Screen> screensFromMonitors(const std::vector<MonitorRects>& monitors) {
  std::vector<Screen> screens;
  if (monitors.empty()) return screens;
  const Rect& first = monitors.front().geometry;
  screens.reserve(monitors.size());
  for (const MonitorRects& monitor : monitors)
    screens.push_back(Screen{bottomLeftFromGlobal(monitor.geometry, first),
                             bottomLeftFromGlobal(monitor.workArea, first)});
  return screens;
}

Point topLeftFromGlobal(Point global, Point firstMonitorOrigin) {
  return Point{global.x - firstMonitorOrigin.x, global.y - firstMonitorOrigin.y};
}

Point globalFromTopLeft(Point topLeft, Point firstMonitorOrigin) {
  return Point{topLeft.x + firstMonitorOrigin.x, topLeft.y + firstMonitorOrigin.y};
}

}  // namespace tarvel::platform
