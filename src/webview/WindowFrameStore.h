#pragma once

#include <optional>
#include <string>

#include "platform/Geometry.h"
#include "platform/UserDefaults.h"

namespace tarvel {

// Window frames saved by name in the user defaults, under "NSWindow Frame " + name, as
// the text "x y width height" (bottom-left coordinates).
class WindowFrameStore {
 public:
  explicit WindowFrameStore(platform::UserDefaults* defaults) : defaults_(defaults) {}

  void saveFrame(const std::string& name, const platform::Rect& frame);
  // The frame saved under the name; none when there is none or it cannot be read.
  std::optional<platform::Rect> savedFrame(const std::string& name) const;

 private:
  platform::UserDefaults* defaults_;
};

}  // namespace tarvel
