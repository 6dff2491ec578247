#include "platform/linux/AtspiAccessibility.h"

namespace tarvel::platform {

// AT-SPI has no way to raise a window (a frame's grab_focus answers false and raises
// nothing), so the window manager is asked to activate the X window that belongs to the
// element's process and fits the element's title and extents.
int AtspiAccessibility::raiseWindow(const AccessibilityElement& element) {
  auto facts = elementRequest("window", element);
  if (!facts) return axerror::kCannotComplete;
  if (!facts->value("window", false)) return axerror::kActionUnsupported;
  WindowDescription description;
  description.pid = element.pid;
  description.title = facts->value("title", std::string());
  const wire::Json& rect = (*facts)["rect"];
  if (rect.is_array() && rect.size() == 4) {
    ClientWindow extents;
    extents.x = static_cast<int>(wire::number(rect, 0));
    extents.y = static_cast<int>(wire::number(rect, 1));
    extents.width = static_cast<int>(wire::number(rect, 2));
    extents.height = static_cast<int>(wire::number(rect, 3));
    description.extents = extents;
  }
  return windows_ && windows_->activate(description) ? axerror::kSuccess : axerror::kCannotComplete;
}

}  // namespace tarvel::platform
