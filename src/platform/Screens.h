#pragma once

#include <functional>
#include <vector>

#include "platform/Geometry.h"

namespace tarvel::platform {

// One screen, with frames in the platform's bottom-left global coordinates: y grows
// upward from the bottom of the first screen. The first screen carries the menu bar.
struct Screen {
  Rect frame;
  Rect visibleFrame;  // without the menu bar and panels
};

class Screens {
 public:
  virtual ~Screens() = default;
  virtual std::vector<Screen> screens() const = 0;
  // Called on the main thread whenever the screen configuration changes.
  virtual void setScreensChangedCallback(std::function<void()> callback) = 0;
};

}  // namespace tarvel::platform
