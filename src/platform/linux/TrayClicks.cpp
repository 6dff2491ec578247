#include "platform/linux/TrayClicks.h"

namespace tarvel::platform {

TrayClick ActivateCalls::onActivate(std::int64_t nowMicros, std::int64_t doubleClickMicros,
                                    bool gnomeShell, bool hasMenu) {
  if (gnomeShell) {
    // Never a menu of our own: the host shows the exported one.
    bool first = !gnomeSawActivate_;
    gnomeSawActivate_ = true;
    // With a menu the host opens it at a first click's press and the menu takes the
    // release: even the first call comes from a double click.
    return first && !hasMenu ? TrayClick::Click : TrayClick::DoubleClick;
  }
  // taffybar calls Activate for the second press of a double click and again, under a
  // millisecond later, for GTK's double-press event of the same press. Nobody clicks
  // twice within this time (and a host's calls for separate presses come further apart).
  constexpr std::int64_t kSamePressMicros = 5'000;
  bool repeated = lastCallMicros_ >= 0 && nowMicros - lastCallMicros_ < kSamePressMicros;
  lastCallMicros_ = nowMicros;
  if (repeated) return TrayClick::None;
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
  lastCallMicros_ = -1;
}

}  // namespace tarvel::platform
