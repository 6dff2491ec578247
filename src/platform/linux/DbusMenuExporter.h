#pragma once

#include <libdbusmenu-glib/server.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/MenuModel.h"

namespace tarvel::platform {

// A menu model exported on the session bus as a com.canonical.dbusmenu object, the form
// tray hosts read a status item's menu in. Items carry their label (underscores doubled,
// since a single one marks a mnemonic there), enabled state, check state (on as a checked
// checkmark, mixed as the indeterminate state), an icon as PNG data, submenus and
// separators. With no model the root has no children.
//
// Hosts report opening and closing with "opened" and "closed" events on the root and a
// choice with a "clicked" event on an item, in either order; the exporter reports each
// opening closed exactly once and, for a choice, before the choice.
class DbusMenuExporter {
 public:
  struct Callbacks {
    std::function<void()> opened;
    std::function<void(MenuItemRef)> chosen;
    std::function<void(std::int64_t menuId)> closed;
  };

  explicit DbusMenuExporter(const std::string& objectPath);
  ~DbusMenuExporter();
  DbusMenuExporter(const DbusMenuExporter&) = delete;
  DbusMenuExporter& operator=(const DbusMenuExporter&) = delete;

  void setCallbacks(Callbacks callbacks) { callbacks_ = std::move(callbacks); }
  void setMenu(std::shared_ptr<const MenuModel> model);
  const std::shared_ptr<const MenuModel>& menu() const { return model_; }
  const std::string& objectPath() const { return objectPath_; }

 private:
  struct ItemTarget;
  static void onItemActivated(DbusmenuMenuitem*, guint timestamp, gpointer target);
  static gboolean onRootEvent(DbusmenuMenuitem*, gchar* name, GVariant*, guint, gpointer self);
  static gboolean onAboutToShow(DbusmenuMenuitem*, gpointer self);
  DbusmenuMenuitem* buildMenu(const MenuModel& model, DbusmenuMenuitem* parent);
  void reportOpened();
  void reportClosed();

  std::string objectPath_;
  DbusmenuServer* server_ = nullptr;
  DbusmenuMenuitem* root_ = nullptr;
  std::shared_ptr<const MenuModel> model_;
  Callbacks callbacks_;
  bool closedReported_ = false;
};

// A label as dbusmenu shows it literally: every underscore doubled.
std::string dbusMenuLabel(const std::string& title);

}  // namespace tarvel::platform
