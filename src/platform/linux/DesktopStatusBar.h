#pragma once

#include <gio/gio.h>

#include <functional>
#include <memory>
#include <string>

#include "platform/StatusBar.h"
#include "platform/linux/SniStatusBar.h"
#include "platform/linux/TrayItemState.h"
#include "platform/linux/XembedStatusBar.h"

namespace tarvel::platform {

// The status bar of the Linux desktop: a StatusNotifierItem while a StatusNotifierWatcher
// owns its name on the session bus, else the XEmbed tray icon. It follows the watcher:
// when one appears the item moves to it, when it goes away for longer than a moment
// (a restarting watcher comes back within it) the item moves to the XEmbed tray. The
// item's state is kept here and replayed onto the backend it moves to. Main thread only.
class DesktopStatusBar : public StatusBar {
 public:
  enum class Backend { None, Sni, Xembed };

  explicit DesktopStatusBar(std::string applicationName);
  ~DesktopStatusBar() override;
  DesktopStatusBar(const DesktopStatusBar&) = delete;
  DesktopStatusBar& operator=(const DesktopStatusBar&) = delete;

  void setCallbacks(StatusBarCallbacks callbacks) override;
  void createItem(double length) override;
  void removeItem() override;
  bool hasItem() const override { return hasItem_; }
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

  Backend backend() const { return backend_; }
  // The backends while in use (null otherwise), for diagnostics and tests.
  SniStatusBar* sni() const { return sni_.get(); }
  XembedStatusBar* xembed() const { return xembed_.get(); }
  // Called after the backend changed.
  void setBackendListener(std::function<void(Backend)> listener) {
    backendListener_ = std::move(listener);
  }

 private:
  static void onWatcherAppeared(GDBusConnection*, const gchar*, const gchar*, gpointer self);
  static void onWatcherVanished(GDBusConnection*, const gchar*, gpointer self);
  void switchTo(Backend backend);
  StatusBar* current() const;

  std::string applicationName_;
  GDBusConnection* connection_ = nullptr;
  guint watch_ = 0;
  guint fallbackTimer_ = 0;
  Backend backend_ = Backend::None;
  std::unique_ptr<SniStatusBar> sni_;
  std::unique_ptr<XembedStatusBar> xembed_;
  StatusBarCallbacks callbacks_;
  std::function<void(Backend)> backendListener_;
  bool hasItem_ = false;
  TrayItemState state_;
};

}  // namespace tarvel::platform
