#include "platform/linux/TrayClicks.h"

namespace tarvel::platform {

TrayClick ActivateCalls::onActivate(std::int64_t nowMicros, std::int64_t doubleClickMicros,
                                    bool gnomeShell, bool hasMenu) {
  if (gnomeShell) {
    // Never a menu of our own: the host shows the exported one.
    bool first = !gnomeSawActivate_;
    gnomeSawActivate_ = true;
    if (!first) return TrayClick::DoubleClick;
    return hasMenu ? TrayClick::None : TrayClick::Click;
  }
  if (hasMenu) {
    firstClickMicros_ = -1;
    return TrayClick::ShowMenu;
  }
  if (firstClickMicros_ >= 0 && nowMicros - firstClickMicros_ <= doubleClickMicros) {
    firstClickMicros_ = -1;  // a third click starts a new pair
    return TrayClick::DoubleClick;
  }
  firstClickMicros_ = nowMicros;
  return TrayClick::Click;
}

void ActivateCalls::registered() {
  gnomeSawActivate_ = false;
  firstClickMicros_ = -1;
}

}  // namespace tarvel::platform
