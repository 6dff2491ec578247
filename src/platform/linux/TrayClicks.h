#pragma once

#include <cstdint>

namespace tarvel::platform {

// What a click that a tray host reported means for the item.
enum class TrayClick {
  None,         // nothing reaches the script (the host handled it itself)
  Click,        // the item's action, as often as the send-action mask says
  DoubleClick,  // the double action, and no action for this second click
  ShowMenu,     // the host wants the item's menu and did not open it itself
};

// Tells what the Activate calls of a StatusNotifierItem host mean, so that a double click
// gives at most one action for its first click and then one double action, whatever the
// host. Hosts differ:
// - Most hosts (KDE Plasma, xfce4-panel, lxqt-panel) call Activate once per left click:
//   a call within the double-click time after a first one is the second click of a
//   double click. taffybar reports the second press twice, the repeat is dropped.
// - GNOME Shell's AppIndicator extension opens the exported menu itself on a single
//   click. It calls Activate on the release of the first click it sees on a new item (it
//   does not know yet whether the item answers Activate), and from then on only on the
//   second press of a double click. So the first call after each registration is a click,
//   every later one a double click. An item with a menu gets no call for a first click
//   (the host's menu opens at the press and takes the release): every call is a double
//   click.
class ActivateCalls {
 public:
  TrayClick onActivate(std::int64_t nowMicros, std::int64_t doubleClickMicros, bool gnomeShell,
                       bool hasMenu);
  // The item registered (again): the host sees a new item.
  void registered();

 private:
  std::int64_t firstClickMicros_ = -1;  // the last click that may start a double click
  std::int64_t lastCallMicros_ = -1;
  bool gnomeSawActivate_ = false;
};

}  // namespace tarvel::platform
