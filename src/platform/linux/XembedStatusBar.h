#pragma once

#include <gtk/gtk.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "platform/StatusBar.h"
#include "platform/linux/GtkMenus.h"
#include "platform/linux/TrayItemState.h"

namespace tarvel::platform {

// The status item in an XEmbed system tray (the _NET_SYSTEM_TRAY protocol) through
// GtkStatusIcon, for desktops without a StatusNotifierWatcher. The icon is the image, or
// the title drawn at the tray's icon size; the alternate image shows while a menu of the
// item is open. Left button: with a menu, the menu opens on the press below the icon;
// without, the item sends its action on the press and/or release as the send-action mask
// says, and a double click sends the double action in place of its second click's actions.
// Right button press: the right mouse-down. Main thread only.
class XembedStatusBar : public StatusBar {
 public:
  XembedStatusBar();
  ~XembedStatusBar() override;
  XembedStatusBar(const XembedStatusBar&) = delete;
  XembedStatusBar& operator=(const XembedStatusBar&) = delete;

  void setCallbacks(StatusBarCallbacks callbacks) override { callbacks_ = std::move(callbacks); }
  void createItem(double length) override;
  void removeItem() override;
  bool hasItem() const override { return icon_ != nullptr; }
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

  // Whether a tray holds the icon, and where (X11 global coordinates).
  bool isEmbedded() const;
  std::optional<GdkRectangle> iconGeometry() const;
  const GtkMenuPopper& popper() const { return popper_; }
  // How often the icon was drawn and handed to the tray (diagnostics and tests).
  int iconUpdates() const { return iconUpdates_; }

 private:
  static gboolean onPress(GtkStatusIcon*, GdkEventButton* event, gpointer self);
  static gboolean onRelease(GtkStatusIcon*, GdkEventButton* event, gpointer self);
  static gboolean onSizeChanged(GtkStatusIcon*, gint size, gpointer self);
  void redraw();
  void sendActions(int count);
  void popUpBelowIcon(std::shared_ptr<const MenuModel> menu);

  GtkStatusIcon* icon_ = nullptr;
  TrayItemState state_;
  StatusBarCallbacks callbacks_;
  GtkMenuPopper popper_;
  int iconSize_ = 22;
  bool highlighted_ = false;
  // The icon last drawn, at its size.
  std::optional<std::pair<TrayIconSource, int>> drawn_;
  guint pendingClick_ = 0;  // the action of a press, unless a double press follows
  bool releaseEndsDoubleClick_ = false;
  int iconUpdates_ = 0;
};

}  // namespace tarvel::platform
