/*
 * Turns a MenuModel into a tree of dbusmenu items, hands its root to the D-Bus server and turns
 * what hosts send back into the opened, chosen and closed callbacks. setMenu builds a fresh tree
 * through buildMenu, which recurses into submenus and ties leaf items to their place in the model.
 * Host events reach the static handlers, which recover the exporter from the signal data. A choice
 * and a close event both lead to reportClosed, where the shared flag closedReported_ lets the
 * first one through and stops the second.
 */
#include "platform/linux/DbusMenuExporter.h"

#include <libdbusmenu-glib/menuitem.h>

#include <cstring>

#include "platform/linux/TitleImages.h"

namespace tarvel::platform {

// Signal data of one leaf item: where to report and what was chosen. The signal closure owns it
// and deletes it when the handler goes away.
struct DbusMenuExporter::ItemTarget {
  DbusMenuExporter* exporter;
  MenuItemRef ref;
};

std::string dbusMenuLabel(const std::string& title) {
  std::string label;
  label.reserve(title.size());
  for (char c : title) {
    if (c == '_') label += '_';
    label += c;
  }
  return label;
}

DbusMenuExporter::DbusMenuExporter(const std::string& objectPath) : objectPath_(objectPath) {
  server_ = dbusmenu_server_new(objectPath_.c_str());
  // Gives the server an empty root at once, so root_ is set from here on.
  setMenu(nullptr);
}

DbusMenuExporter::~DbusMenuExporter() {
  if (root_) {
    g_signal_handlers_disconnect_by_data(root_, this);
    g_object_unref(root_);
  }
  g_object_unref(server_);
}

void DbusMenuExporter::setMenu(std::shared_ptr<const MenuModel> model) {
  model_ = std::move(model);
  DbusmenuMenuitem* root = dbusmenu_menuitem_new_with_id(0);
  if (model_) buildMenu(*model_, root);
  g_signal_connect(root, DBUSMENU_MENUITEM_SIGNAL_EVENT, G_CALLBACK(onRootEvent), this);
  g_signal_connect(root, DBUSMENU_MENUITEM_SIGNAL_ABOUT_TO_SHOW, G_CALLBACK(onAboutToShow), this);
  // The server gets the new root before the old one is let go. The reference from creation stays
  // with root_ until a later setMenu or the destructor gives it up.
  dbusmenu_server_set_root(server_, root);
  if (root_) {
    // The old root lives on until the idle call, so its events must stop reaching this exporter
    // now.
    g_signal_handlers_disconnect_by_data(root_, this);
    // A choice's callbacks may replace the menu while its item is still emitting; the
    // old tree goes once that is over.
    g_idle_add(
        [](gpointer old) {
          g_object_unref(old);
          return G_SOURCE_REMOVE;
        },
        root_);
  }
  root_ = root;
}

DbusmenuMenuitem* DbusMenuExporter::buildMenu(const MenuModel& model, DbusmenuMenuitem* parent) {
  for (std::size_t i = 0; i < model.items.size(); ++i) {
    const MenuItemModel& item = model.items[i];
    DbusmenuMenuitem* entry = dbusmenu_menuitem_new();
    if (item.isSeparator) {
      dbusmenu_menuitem_property_set(entry, DBUSMENU_MENUITEM_PROP_TYPE, "separator");
    } else {
      const std::string& title = item.html ? item.htmlPlainText : item.title;
      dbusmenu_menuitem_property_set(entry, DBUSMENU_MENUITEM_PROP_LABEL,
                                     dbusMenuLabel(title).c_str());
      dbusmenu_menuitem_property_set_bool(entry, DBUSMENU_MENUITEM_PROP_ENABLED, item.enabled);
      if (item.state != MenuItemCheck::Off) {
        dbusmenu_menuitem_property_set(entry, DBUSMENU_MENUITEM_PROP_TOGGLE_TYPE,
                                       DBUSMENU_MENUITEM_TOGGLE_CHECK);
        dbusmenu_menuitem_property_set_int(entry, DBUSMENU_MENUITEM_PROP_TOGGLE_STATE,
                                           item.state == MenuItemCheck::On
                                               ? DBUSMENU_MENUITEM_TOGGLE_STATE_CHECKED
                                               : DBUSMENU_MENUITEM_TOGGLE_STATE_UNKNOWN);
      }
      if (item.image) {
        // If either the pixels or the PNG bytes are missing, the item goes out without an icon.
        if (std::optional<RgbaImage> image = rgbaOfImage(*item.image)) {
          std::string png = pngBytes(*image);
          if (!png.empty())
            dbusmenu_menuitem_property_set_byte_array(entry, DBUSMENU_MENUITEM_PROP_ICON_DATA,
                                                      reinterpret_cast<const guchar*>(png.data()),
                                                      png.size());
        }
      }
      if (item.submenu) {
        dbusmenu_menuitem_property_set(entry, DBUSMENU_MENUITEM_PROP_CHILD_DISPLAY,
                                       DBUSMENU_MENUITEM_CHILD_DISPLAY_SUBMENU);
        buildMenu(*item.submenu, entry);
      } else {
        // The index counts separators too: with Open, a separator and Quit, choosing Quit reports
        // index 2. Inside a submenu the id is that of the submenu's own model.
        auto* target = new ItemTarget{this, MenuItemRef{model.id, i}};
        g_signal_connect_data(
            entry, DBUSMENU_MENUITEM_SIGNAL_ITEM_ACTIVATED, G_CALLBACK(onItemActivated), target,
            [](gpointer data, GClosure*) { delete static_cast<ItemTarget*>(data); },
            GConnectFlags(0));
      }
    }
    dbusmenu_menuitem_child_append(parent, entry);
    g_object_unref(entry);  // the parent holds it
  }
  return parent;
}

void DbusMenuExporter::reportOpened() {
  closedReported_ = false;
  if (callbacks_.opened) callbacks_.opened();
}

void DbusMenuExporter::reportClosed() {
  if (closedReported_) return;
  // Set before the callback runs, so a nested call made from it returns early.
  closedReported_ = true;
  if (callbacks_.closed) callbacks_.closed(model_ ? model_->id : 0);
}

void DbusMenuExporter::onItemActivated(DbusmenuMenuitem*, guint, gpointer data) {
  auto* target = static_cast<ItemTarget*>(data);
  DbusMenuExporter* self = target->exporter;
  MenuItemRef ref = target->ref;  // the callbacks may replace the menu and free the target
  // If the host sends "closed" after the click, that event finds the flag set and adds nothing; if
  // it came first, this call is the one that does nothing.
  self->reportClosed();
  if (self->callbacks_.chosen) self->callbacks_.chosen(ref);
}

gboolean DbusMenuExporter::onRootEvent(DbusmenuMenuitem*, gchar* name, GVariant*, guint,
                                       gpointer data) {
  auto* self = static_cast<DbusMenuExporter*>(data);
  if (name && std::strcmp(name, "opened") == 0) self->reportOpened();
  if (name && std::strcmp(name, "closed") == 0) self->reportClosed();
  return FALSE;
}

gboolean DbusMenuExporter::onAboutToShow(DbusmenuMenuitem*, gpointer data) {
  // Some hosts only ask before showing and never send "opened".
  static_cast<DbusMenuExporter*>(data)->closedReported_ = false;
  return FALSE;
}

}  // namespace tarvel::platform
