#pragma once

#include <gtk/gtk.h>

#include <cstdint>
#include <functional>
#include <memory>

#include "platform/Geometry.h"
#include "platform/MenuModel.h"

namespace tarvel::platform {

// A menu model as a GTK3 menu: plain, check ("on") and mixed items (a check item drawn
// inconsistent), disabled items, separators, images beside the titles, submenus. Styled
// titles show their plain text. Choosing an enabled item calls `chosen` with its place.
// The menu is floating (owned by whoever attaches or pops it up).
GtkWidget* buildGtkMenu(const MenuModel& model, const std::function<void(MenuItemRef)>& chosen);

// Shows one menu at a time as a pop-up at a point of the screen: a 1 x 1 pop-up window
// placed at the point anchors it, and where no input event is being handled (the
// request came over D-Bus or from a timer) a button press is synthesised as its trigger,
// since GTK opens no menu without one. When the pointer grab fails (a panel may still
// hold it) the pop-up is tried again for a short while. `closed` runs when the menu
// closes, before `chosen` when an item was chosen. Main thread only.
class GtkMenuPopper {
 public:
  struct Callbacks {
    std::function<void(MenuItemRef)> chosen;
    std::function<void(std::int64_t menuId)> closed;
    // Runs when a menu opens (for highlighting the tray item while it is open).
    std::function<void()> opened;
  };

  GtkMenuPopper() = default;
  ~GtkMenuPopper();
  GtkMenuPopper(const GtkMenuPopper&) = delete;
  GtkMenuPopper& operator=(const GtkMenuPopper&) = delete;

  void setCallbacks(Callbacks callbacks) { callbacks_ = std::move(callbacks); }

  // Opens the menu with its top-left corner at a point in X11 global coordinates; an
  // open menu closes first. `anchorHeight` > 0 names a rectangle of that height above
  // the point (a tray icon) that the menu may flip above when there is no room below.
  void popUp(std::shared_ptr<const MenuModel> model, Point global, int anchorHeight = 0);
  // Closes the open menu (reporting it closed); nothing when none is open.
  void close();
  bool isOpen() const { return menu_ != nullptr; }
  // The GTK menu that is open, for tests; null when none is.
  GtkWidget* openMenu() const { return menu_; }

 private:
  static void onDeactivate(GtkMenuShell*, gpointer self);
  static gboolean retryPopUp(gpointer self);
  bool tryPopUp();
  void release();

  Callbacks callbacks_;
  std::shared_ptr<const MenuModel> model_;
  GtkWidget* menu_ = nullptr;
  GtkWidget* anchor_ = nullptr;
  int anchorHeight_ = 0;
  int retries_ = 0;
  guint retrySource_ = 0;
  guint releaseSource_ = 0;
  bool reportedClosed_ = false;
};

}  // namespace tarvel::platform
