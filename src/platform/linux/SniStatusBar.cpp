#include "platform/linux/SniStatusBar.h"

#include <gtk/gtk.h>
#include <unistd.h>

#include <cstring>
#include <fstream>

#include "platform/linux/DesktopGeometry.h"
#include "platform/linux/GdkScreens.h"
#include "platform/linux/SniProperties.h"

namespace tarvel::platform {

namespace {

constexpr const char* kItemPath = "/StatusNotifierItem";
constexpr const char* kMenuPath = "/MenuBar";
constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr int kRegistrationTries = 30;  // at 100 ms: three seconds
constexpr guint kRegistrationRetryMs = 100;

gint64 doubleClickMicros() {
  gint milliseconds = 400;
  if (GtkSettings* settings = gtk_settings_get_default())
    g_object_get(settings, "gtk-double-click-time", &milliseconds, nullptr);
  return static_cast<gint64>(milliseconds) * 1000;
}

GDBusInterfaceInfo* itemInterfaceInfo() {
  static GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kStatusNotifierItemXml, nullptr);
  return node->interfaces[0];
}

}  // namespace

// The D-Bus side: method calls, property reads, the watcher's coming and going.
struct SniDbus {
  static void methodCall(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                         const gchar* method, GVariant* parameters,
                         GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<SniStatusBar*>(data);
    g_dbus_method_invocation_return_value(invocation, nullptr);
    gint x = 0, y = 0;
    if (std::strcmp(method, "Activate") == 0) {
      g_variant_get(parameters, "(ii)", &x, &y);
      self->activate(x, y);
    } else if (std::strcmp(method, "ContextMenu") == 0) {
      g_variant_get(parameters, "(ii)", &x, &y);
      self->lastPosition_ = Point{double(x), double(y)};
      if (self->callbacks_.rightMouseDown) self->callbacks_.rightMouseDown();
    }
    // SecondaryActivate, Scroll and XAyatanaSecondaryActivate have no counterpart.
  }

  static GVariant* getProperty(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                               const gchar* name, GError**, gpointer data) {
    return static_cast<SniStatusBar*>(data)->property(name);
  }

  static void watcherAppeared(GDBusConnection* connection, const gchar*, const gchar* owner,
                              gpointer data) {
    auto* self = static_cast<SniStatusBar*>(data);
    self->watcherOwner_ = owner;
    self->registered_ = false;
    self->registrationTries_ = 0;
    if (self->exported_) self->registerWithWatcher();
    // Which host this is: the watcher's process tells.
    g_dbus_connection_call(connection, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                           "org.freedesktop.DBus", "GetConnectionUnixProcessID",
                           g_variant_new("(s)", owner), G_VARIANT_TYPE("(u)"),
                           G_DBUS_CALL_FLAGS_NONE, -1, self->cancellable_, hostProcessFound, self);
  }

  static void watcherVanished(GDBusConnection*, const gchar*, gpointer data) {
    auto* self = static_cast<SniStatusBar*>(data);
    self->watcherOwner_.clear();
    self->registered_ = false;
  }

  static void hostProcessFound(GObject* source, GAsyncResult* result, gpointer data) {
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
    if (!reply) return;  // cancelled (the bar is gone) or unknown
    guint32 pid = 0;
    g_variant_get(reply, "(u)", &pid);
    g_variant_unref(reply);
    std::string command;
    std::ifstream("/proc/" + std::to_string(pid) + "/comm") >> command;
    static_cast<SniStatusBar*>(data)->hostKind_ =
        command == "gnome-shell" ? TrayHostKind::GnomeShell : TrayHostKind::Generic;
  }

  static void registrationDone(GObject* source, GAsyncResult* result, gpointer data) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    if (!reply) {
      bool cancelled = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
      g_error_free(error);
      // A watcher that just took its name may not have its object yet: try again.
      if (!cancelled) static_cast<SniStatusBar*>(data)->scheduleRegistrationRetry();
      return;
    }
    g_variant_unref(reply);
    auto* self = static_cast<SniStatusBar*>(data);
    self->registered_ = true;
    if (self->registeredListener_) self->registeredListener_();
  }
};

SniStatusBar::SniStatusBar(std::string applicationName, GDBusConnection* connection)
    : applicationName_(std::move(applicationName)),
      connection_(connection ? G_DBUS_CONNECTION(g_object_ref(connection))
                             : g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)),
      menuExporter_(kMenuPath) {
  cancellable_ = g_cancellable_new();
  menuExporter_.setCallbacks({
      [this] { setHighlighted(true); },
      [this](MenuItemRef ref) {
        if (callbacks_.menuItemChosen) callbacks_.menuItemChosen(ref);
      },
      [this](std::int64_t id) {
        setHighlighted(false);
        if (callbacks_.menuClosed) callbacks_.menuClosed(id);
      },
  });
  popper_.setCallbacks({
      [this](MenuItemRef ref) {
        if (callbacks_.menuItemChosen) callbacks_.menuItemChosen(ref);
      },
      [this](std::int64_t id) {
        setHighlighted(false);
        if (callbacks_.menuClosed) callbacks_.menuClosed(id);
      },
      [this] { setHighlighted(true); },
  });
  if (connection_)
    watcherWatch_ = g_bus_watch_name_on_connection(
        connection_, kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE, SniDbus::watcherAppeared,
        SniDbus::watcherVanished, this, nullptr);
}

SniStatusBar::~SniStatusBar() {
  callbacks_ = {};
  popper_.setCallbacks({});
  g_cancellable_cancel(cancellable_);
  unexportItem();
  if (watcherWatch_) g_bus_unwatch_name(watcherWatch_);
  g_object_unref(cancellable_);
  if (connection_) g_object_unref(connection_);
}

void SniStatusBar::createItem(double length) {
  if (exported_) removeItem();
  state_ = TrayItemState{};
  state_.length = length;
  exportItem();
}

void SniStatusBar::removeItem() {
  if (!exported_) return;
  popper_.close();
  unexportItem();
  menuExporter_.setMenu(nullptr);
  state_ = TrayItemState{};
}

void SniStatusBar::exportItem() {
  if (!connection_) return;
  static const GDBusInterfaceVTable vtable = {
      SniDbus::methodCall, SniDbus::getProperty, nullptr, {}};
  objectId_ = g_dbus_connection_register_object(connection_, kItemPath, itemInterfaceInfo(),
                                                &vtable, this, nullptr, nullptr);
  if (!objectId_) return;
  busName_ = "org.kde.StatusNotifierItem-" + std::to_string(::getpid()) + "-" +
             std::to_string(++itemCount_);
  ownerId_ =
      g_bus_own_name_on_connection(connection_, busName_.c_str(), G_BUS_NAME_OWNER_FLAGS_NONE,
                                   nullptr, nullptr, nullptr, nullptr);
  exported_ = true;
  registered_ = false;
  registrationTries_ = 0;
  if (!watcherOwner_.empty()) registerWithWatcher();
}

void SniStatusBar::unexportItem() {
  if (retrySource_) g_source_remove(retrySource_);
  retrySource_ = 0;
  if (ownerId_) g_bus_unown_name(ownerId_);
  ownerId_ = 0;
  if (objectId_) g_dbus_connection_unregister_object(connection_, objectId_);
  objectId_ = 0;
  busName_.clear();
  exported_ = false;
  registered_ = false;
  lastPosition_.reset();
}

void SniStatusBar::registerWithWatcher() {
  // The name is requested before the call goes out on the same connection, so the
  // watcher sees it owned when it checks.
  g_dbus_connection_call(connection_, kWatcherName, "/StatusNotifierWatcher", kWatcherName,
                         "RegisterStatusNotifierItem", g_variant_new("(s)", busName_.c_str()),
                         nullptr, G_DBUS_CALL_FLAGS_NONE, -1, cancellable_,
                         SniDbus::registrationDone, this);
}

void SniStatusBar::scheduleRegistrationRetry() {
  if (!exported_ || watcherOwner_.empty() || retrySource_ ||
      ++registrationTries_ >= kRegistrationTries)
    return;
  retrySource_ = g_timeout_add(
      kRegistrationRetryMs,
      [](gpointer data) {
        auto* self = static_cast<SniStatusBar*>(data);
        self->retrySource_ = 0;
        if (self->exported_ && !self->watcherOwner_.empty()) self->registerWithWatcher();
        return G_SOURCE_REMOVE;
      },
      this);
}

void SniStatusBar::activate(int x, int y) {
  lastPosition_ = Point{double(x), double(y)};
  if (state_.menu) {
    // The host did not open the exported menu itself.
    popper_.popUp(state_.menu, *lastPosition_);
    return;
  }
  if (hostKind_ == TrayHostKind::GnomeShell) {
    if (callbacks_.doubleClicked) callbacks_.doubleClicked();
    return;
  }
  gint64 now = g_get_monotonic_time();
  bool second = lastActivateMicros_ != 0 && now - lastActivateMicros_ <= doubleClickMicros();
  lastActivateMicros_ = second ? 0 : now;
  int actions = state_.actionsPerClick();
  for (int i = 0; i < actions && exported_; ++i)
    if (callbacks_.clicked) callbacks_.clicked();
  if (second && exported_ && callbacks_.doubleClicked) callbacks_.doubleClicked();
}

void SniStatusBar::setLength(double length) {
  if (!exported_) return;
  state_.length = length;
  iconChanged();
}

void SniStatusBar::setSendActionOn(std::uint64_t mask) {
  if (exported_) state_.sendActionOn = mask;
}

void SniStatusBar::setTitle(const std::string& title) {
  if (!exported_) return;
  state_.title = title;
  state_.html.reset();
  emitSignal("XAyatanaNewLabel", g_variant_new("(ss)", title.c_str(), title.c_str()));
  emitPropertiesChanged({"XAyatanaLabel", "XAyatanaLabelGuide"});
  iconChanged();
}

void SniStatusBar::setAttributedTitle(const std::string& html,
                                      const std::optional<std::string>& baseURL,
                                      const std::string& plainText) {
  if (!exported_) return;
  state_.html = html;
  state_.htmlBaseURL = baseURL;
  state_.htmlPlainText = plainText;
  emitSignal("XAyatanaNewLabel", g_variant_new("(ss)", plainText.c_str(), plainText.c_str()));
  emitPropertiesChanged({"XAyatanaLabel", "XAyatanaLabelGuide"});
  iconChanged();
}

void SniStatusBar::setToolTip(const std::string& toolTip) {
  if (!exported_) return;
  state_.toolTip = toolTip;
  emitSignal("NewToolTip", nullptr);
  emitPropertiesChanged({"ToolTip"});
}

void SniStatusBar::setImage(const std::optional<ImageModel>& image) {
  if (!exported_) return;
  state_.image = image;
  iconChanged();
}

void SniStatusBar::setAlternateImage(const std::optional<ImageModel>& image) {
  if (!exported_) return;
  state_.alternateImage = image;
  emitSignal("NewAttentionIcon", nullptr);
  emitPropertiesChanged({"AttentionIconPixmap"});
}

void SniStatusBar::setMenu(std::shared_ptr<const MenuModel> menu) {
  if (!exported_) return;
  bool hadMenu = state_.menu != nullptr;
  state_.menu = menu;
  menuExporter_.setMenu(std::move(menu));
  if (hadMenu != (state_.menu != nullptr)) emitPropertiesChanged({"ItemIsMenu"});
}

void SniStatusBar::popUpMenu(std::shared_ptr<const MenuModel> menu) {
  if (!exported_ || !menu) return;
  popper_.popUp(std::move(menu), popUpPoint());
}

void SniStatusBar::showContextMenu(std::shared_ptr<const MenuModel> menu, Point topLeft) {
  if (!menu) return;
  popper_.popUp(std::move(menu), globalFromTopLeft(topLeft, firstMonitorOrigin(nullptr)));
}

Point SniStatusBar::popUpPoint() const {
  if (lastPosition_) return *lastPosition_;
  GdkDisplay* display = gdk_display_get_default();
  gint x = 0, y = 0;
  if (display)
    gdk_device_get_position(gdk_seat_get_pointer(gdk_display_get_default_seat(display)), nullptr,
                            &x, &y);
  return Point{double(x), double(y)};
}

void SniStatusBar::setHighlighted(bool highlighted) {
  if (highlighted_ == highlighted) return;
  highlighted_ = highlighted;
  if (!exported_ || !state_.alternateImage) return;
  const char* status = highlighted && state_.alternateImage ? "NeedsAttention" : "Active";
  emitSignal("NewStatus", g_variant_new("(s)", status));
  emitPropertiesChanged({"Status"});
}

void SniStatusBar::iconChanged() {
  emitSignal("NewIcon", nullptr);
  emitPropertiesChanged({"IconPixmap"});
}

void SniStatusBar::emitSignal(const char* name, GVariant* parameters) {
  if (!exported_) {
    if (parameters) g_variant_unref(g_variant_ref_sink(parameters));
    return;
  }
  g_dbus_connection_emit_signal(connection_, nullptr, kItemPath, kItemInterface, name, parameters,
                                nullptr);
}

void SniStatusBar::emitPropertiesChanged(std::initializer_list<const char*> names) {
  if (!exported_) return;
  GVariantBuilder changed;
  g_variant_builder_init(&changed, G_VARIANT_TYPE("a{sv}"));
  for (const char* name : names) g_variant_builder_add(&changed, "{sv}", name, property(name));
  g_dbus_connection_emit_signal(
      connection_, nullptr, kItemPath, "org.freedesktop.DBus.Properties", "PropertiesChanged",
      g_variant_new("(sa{sv}as)", kItemInterface, &changed, nullptr), nullptr);
}

GVariant* SniStatusBar::property(const char* name) {
  SniPropertyInputs inputs{applicationName_, state_, highlighted_, kMenuPath};
  return sniProperty(name, inputs);
}

}  // namespace tarvel::platform
