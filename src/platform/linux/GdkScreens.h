#pragma once

#include <gdk/gdk.h>

#include <functional>
#include <vector>

#include "platform/Geometry.h"
#include "platform/Screens.h"

namespace tarvel::platform {

// The monitors of a GDK display as screens. The primary monitor comes first (it stands
// for the screen with the menu bar), the others follow in GDK's order. The visible frame
// is the monitor's work area (without panels). Main thread only.
class GdkScreens : public Screens {
 public:
  explicit GdkScreens(GdkDisplay* display = nullptr);
  ~GdkScreens() override;
  GdkScreens(const GdkScreens&) = delete;
  GdkScreens& operator=(const GdkScreens&) = delete;

  std::vector<Screen> screens() const override;
  void setScreensChangedCallback(std::function<void()> callback) override;

 private:
  static void onChanged(GdkScreen*, gpointer self);

  GdkDisplay* display_;
  std::function<void()> changed_;
  std::vector<gulong> handlers_;
};

// The top-left corner of the primary monitor in X11 global coordinates: the origin of
// the top-left points the platform interfaces use.
Point firstMonitorOrigin(GdkDisplay* display);

}  // namespace tarvel::platform
