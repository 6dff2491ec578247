#pragma once

#include <vector>

#include "platform/Geometry.h"
#include "platform/Screens.h"

namespace tarvel::platform {

// Conversions between X11's global coordinates (top-left origin of the whole X screen,
// y downward) and the two forms the platform interfaces use: bottom-left screen frames
// (y upward from the bottom of the first monitor) and top-left points relative to the
// first monitor's top-left corner.

// A monitor's rectangles, both in X11 global coordinates.
struct MonitorRects {
  Rect geometry;
  Rect workArea;
};

// Screens in the bottom-left form, the first monitor first as given.
std::vector<Screen> screensFromMonitors(const std::vector<MonitorRects>& monitors);

// An X11 global point as a top-left point relative to the first monitor's corner.
Point topLeftFromGlobal(Point global, Point firstMonitorOrigin);
// The reverse: a top-left point relative to the first monitor as X11 global coordinates.
Point globalFromTopLeft(Point topLeft, Point firstMonitorOrigin);

}  // namespace tarvel::platform
