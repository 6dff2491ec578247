#pragma once

#include <gio/gio.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/StatusBar.h"
#include "platform/linux/DbusMenuExporter.h"
#include "platform/linux/GtkMenus.h"
#include "platform/linux/TrayClicks.h"
#include "platform/linux/TrayItemState.h"

namespace tarvel::platform {

// Tray hosts differ in what they send to an item; the host is told by the process that
// owns the watcher.
enum class TrayHostKind {
  Generic,     // one Activate per click (KDE Plasma, most panels), ContextMenu on right click
  GnomeShell,  // opens the exported menu itself; Activate as TrayClicks.h describes
};

// The status item as a StatusNotifierItem on the session bus, written directly over
// GDBus: the object /StatusNotifierItem under the name org.kde.StatusNotifierItem-PID-N
// (N counting the items of this process), registered with the StatusNotifierWatcher
// whenever one appears, its menu exported with libdbusmenu-glib at /MenuBar.
//
// - Activate: a click or the second click of a double click, as ActivateCalls tells from
//   the host and the timing. When the item has a menu and a host other than GNOME Shell
//   activates it anyway, the menu pops up at the given point.
// - ContextMenu (a right click on hosts that send it): the right mouse-down.
// - The "Menu" property is there only while the item has a menu: hosts that find one show
//   it on a right click instead of calling ContextMenu. GNOME Shell shows no item without
//   it, so there it is always there.
// - Only what changed since the host was last told goes out: an unchanged title, tool tip,
//   image or menu sends nothing, and no signal carries pixels (hosts fetch them).
// - The title goes out as "XAyatanaLabel" (hosts that show labels) and drawn into the
//   icon pixmap (the others); an image, when set, is the icon instead. The alternate
//   image is the attention icon, shown (status NeedsAttention) while a menu is open.
// Pop-up and context menus are GTK menus at the last point a host gave, else the pointer.
// Main thread only, on GLib's default main context.
class SniStatusBar : public StatusBar {
 public:
  explicit SniStatusBar(std::string applicationName, GDBusConnection* connection = nullptr);
  ~SniStatusBar() override;
  SniStatusBar(const SniStatusBar&) = delete;
  SniStatusBar& operator=(const SniStatusBar&) = delete;

  void setCallbacks(StatusBarCallbacks callbacks) override { callbacks_ = std::move(callbacks); }
  void createItem(double length) override;
  void removeItem() override;
  bool hasItem() const override { return exported_; }
  void setLength(double length) override;
  void setSendActionOn(std::uint64_t mask) override;
  void setTitle(const std::string& title) override;
  void setAttributedTitle(const std::string& html, const std::optional<std::string>& baseURL,
                          const std::string& plainText) override;
  void setToolTip(const std::string& toolTip) override;
  void setImage(const std::optional<ImageModel>& image) override;
  void setAlternateImage(const std::optional<ImageModel>& image) override;
  void setMenu(std::shared_ptr<const MenuModel> menu) override;
  void popUpMenu(std::shared_ptr<const MenuModel> menu) override;
  void showContextMenu(std::shared_ptr<const MenuModel> menu, Point topLeft) override;

  // The bus name of the current item (empty while there is none).
  const std::string& busName() const { return busName_; }
  // Whether the watcher accepted the current item.
  bool isRegistered() const { return registered_; }
  // Called each time the watcher accepts the item.
  void setRegisteredListener(std::function<void()> listener) {
    registeredListener_ = std::move(listener);
  }
  TrayHostKind hostKind() const { return hostKind_; }
  const GtkMenuPopper& popper() const { return popper_; }

 private:
  friend struct SniDbus;
  void exportItem();
  void unexportItem();
  void registerWithWatcher();
  void scheduleRegistrationRetry();
  void activate(int x, int y);
  void emitSignal(const char* name, GVariant* parameters);
  void emitPropertiesChanged(const std::vector<const char*>& changed,
                             const std::vector<const char*>& invalidated);
  // Tells the host what changed since it was last told.
  void publish();
  bool menuAdvertised() const;
  void setHighlighted(bool highlighted);
  GVariant* property(const char* name);
  Point popUpPoint() const;

  std::string applicationName_;
  GDBusConnection* connection_;
  TrayItemState state_;
  StatusBarCallbacks callbacks_;
  DbusMenuExporter menuExporter_;
  GtkMenuPopper popper_;

  bool exported_ = false;
  int itemCount_ = 0;
  std::string busName_;
  guint ownerId_ = 0;
  guint objectId_ = 0;
  guint watcherWatch_ = 0;
  std::string watcherOwner_;
  bool registered_ = false;
  int registrationTries_ = 0;
  guint retrySource_ = 0;
  GCancellable* cancellable_ = nullptr;
  std::function<void()> registeredListener_;
  TrayHostKind hostKind_ = TrayHostKind::Generic;

  bool hostKnown_ = false;  // the watcher's process was looked up

  // What the host was last told.
  struct Published {
    std::string label;
    std::string toolTip;
    TrayIconSource icon;
    std::optional<ImageModel> attentionIcon;
    bool itemIsMenu = false;
    bool menuAdvertised = false;
    std::string status = "Active";
  };
  Published published_;
  Published current() const;

  bool highlighted_ = false;
  std::optional<Point> lastPosition_;
  ActivateCalls activateCalls_;
};

}  // namespace tarvel::platform
