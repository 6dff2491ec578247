/*
 * Puts one tray item on the session bus, registers it with the StatusNotifier watcher and turns
 * the host's calls into callbacks or menus. Registration needs an exported item, a present watcher
 * and a known host kind; exportItem or hostProcessFound starts it, whichever completes the set.
 * Setters change state_ and call publish, which compares a fresh snapshot with published_ and
 * announces the differences. A menu is shown either by the host through menuExporter_ or here
 * through popper_, and both report opening and closing through setHighlighted.
 */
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

// The 400 ms stand when there are no GTK settings to ask. The result is in microseconds to match
// g_get_monotonic_time: 400 becomes 400000.
gint64 doubleClickMicros() {
  gint milliseconds = 400;
  if (GtkSettings* settings = gtk_settings_get_default())
    g_object_get(settings, "gtk-double-click-time", &milliseconds, nullptr);
  return static_cast<gint64>(milliseconds) * 1000;
}

// Parsed on first use and kept for the life of the process, because the returned interface belongs
// to the node.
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
    // Answered before any callback runs, so the host does not wait while the program handles the
    // click or shows a menu. This hands the invocation over, so it must not be used afterwards.
    g_dbus_method_invocation_return_value(invocation, nullptr);
    gint x = 0, y = 0;
    if (std::strcmp(method, "Activate") == 0) {
      g_variant_get(parameters, "(ii)", &x, &y);
      self->activate(x, y);
    } else if (std::strcmp(method, "ContextMenu") == 0) {
      g_variant_get(parameters, "(ii)", &x, &y);
      // Stored before the callback, so that a popUpMenu called from it opens at this position.
      self->lastPosition_ = Point{double(x), double(y)};
      if (self->callbacks_.rightMouseDown) self->callbacks_.rightMouseDown();
    }
    // SecondaryActivate, Scroll and XAyatanaSecondaryActivate have no counterpart.
  }

  static GVariant* getProperty(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                               const gchar* name, GError** error, gpointer data) {
    GVariant* value = static_cast<SniStatusBar*>(data)->property(name);
    // "Menu" while there is no menu: absent (GetAll leaves it out).
    if (!value)
      g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS, "No such property '%s'", name);
    return value;
  }

  static void watcherAppeared(GDBusConnection* connection, const gchar*, const gchar* owner,
                              gpointer data) {
    auto* self = static_cast<SniStatusBar*>(data);
    self->watcherOwner_ = owner;
    self->registered_ = false;
    self->hostKnown_ = false;
    // A new watcher gets the full number of tries, whatever the previous one used up.
    self->registrationTries_ = 0;
    // Which host this is, the watcher's process tells; the item registers once that is
    // known, since what it offers depends on it.
    g_dbus_connection_call(connection, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                           "org.freedesktop.DBus", "GetConnectionUnixProcessID",
                           g_variant_new("(s)", owner), G_VARIANT_TYPE("(u)"),
                           G_DBUS_CALL_FLAGS_NONE, -1, self->cancellable_, hostProcessFound, self);
  }

  static void watcherVanished(GDBusConnection*, const gchar*, gpointer data) {
    auto* self = static_cast<SniStatusBar*>(data);
    // The item itself stays exported; when a watcher appears again, watcherAppeared starts the
    // registration over.
    self->watcherOwner_.clear();
    self->registered_ = false;
    self->hostKnown_ = false;
  }

  static void hostProcessFound(GObject* source, GAsyncResult* result, gpointer data) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    // Any failure except cancellation falls through with an empty command, so the host counts as
    // Generic and the item still registers.
    if (!reply) {
      bool cancelled = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
      g_error_free(error);
      if (cancelled) return;  // the bar is gone
    }
    std::string command;
    if (reply) {
      guint32 pid = 0;
      g_variant_get(reply, "(u)", &pid);
      g_variant_unref(reply);
      std::ifstream("/proc/" + std::to_string(pid) + "/comm") >> command;
    }
    // Taken from data only after the cancellation check, because a cancelled call can finish when
    // the object no longer exists.
    auto* self = static_cast<SniStatusBar*>(data);
    self->hostKind_ = command == "gnome-shell" ? TrayHostKind::GnomeShell : TrayHostKind::Generic;
    self->hostKnown_ = true;
    // Without an item there is nothing to register yet; exportItem does it later, since hostKnown_
    // is now set.
    if (self->exported_) {
      self->publish();  // the menu property depends on the host
      self->registerWithWatcher();
    }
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
    self->activateCalls_.registered();
    if (self->registeredListener_) self->registeredListener_();
  }
};

// Either way the object holds one reference of its own to the connection, which the destructor
// releases. Without a session bus connection_ is null: exportItem then returns early, exported_
// stays false and the setters do nothing.
SniStatusBar::SniStatusBar(std::string applicationName, GDBusConnection* connection)
    : applicationName_(std::move(applicationName)),
      connection_(connection ? G_DBUS_CONNECTION(g_object_ref(connection))
                             : g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)),
      menuExporter_(kMenuPath) {
  cancellable_ = g_cancellable_new();
  // The highlight is taken back before menuClosed is called, so the program's callback already
  // finds the item in its normal state.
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

// The callbacks go first, so nothing done during teardown reaches the program. Cancelling makes
// pending bus calls finish as cancelled, which their handlers check before touching this object.
SniStatusBar::~SniStatusBar() {
  callbacks_ = {};
  popper_.setCallbacks({});
  g_cancellable_cancel(cancellable_);
  unexportItem();
  if (watcherWatch_) g_bus_unwatch_name(watcherWatch_);
  g_object_unref(cancellable_);
  if (connection_) g_object_unref(connection_);
}

// There is at most one item at a time: an existing one is removed first, and the new one starts
// from a blank state with only its length set.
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
  // The object is registered before the name is requested, so that whoever sees the name finds the
  // object behind it.
  objectId_ = g_dbus_connection_register_object(connection_, kItemPath, itemInterfaceInfo(),
                                                &vtable, this, nullptr, nullptr);
  // exported_ is still false here, so after a failure the setters and publish stay without effect.
  if (!objectId_) return;
  // The counter grows with each export, so a recreated item gets a new name: in process 1234 the
  // first ends in -1234-1 and the second in -1234-2.
  busName_ = "org.kde.StatusNotifierItem-" + std::to_string(::getpid()) + "-" +
             std::to_string(++itemCount_);
  ownerId_ =
      g_bus_own_name_on_connection(connection_, busName_.c_str(), G_BUS_NAME_OWNER_FLAGS_NONE,
                                   nullptr, nullptr, nullptr, nullptr);
  exported_ = true;
  registered_ = false;
  registrationTries_ = 0;
  // Taking the present state as already published keeps the next publish from announcing values
  // that have not changed since.
  published_ = current();  // a host reads everything when the item registers
  // If the host kind is still being looked up, hostProcessFound registers the item when the answer
  // comes.
  if (!watcherOwner_.empty() && hostKnown_) registerWithWatcher();
}

// Each id is checked and then zeroed, so this also works when nothing or only part was exported,
// as the destructor needs. Removing the timer first keeps a waiting retry from running after the
// item has gone.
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
  // watcher sees it owned when it checks. GNOME Shell's extension also watches a name it
  // is given and, when that watch reports after its first read of the properties, resets
  // them and drops the item: there the item registers by its object path (the watcher
  // takes the sender's unique name with it).
  const char* service = hostKind_ == TrayHostKind::GnomeShell ? kItemPath : busName_.c_str();
  g_dbus_connection_call(connection_, kWatcherName, "/StatusNotifierWatcher", kWatcherName,
                         "RegisterStatusNotifierItem", g_variant_new("(s)", service), nullptr,
                         G_DBUS_CALL_FLAGS_NONE, -1, cancellable_, SniDbus::registrationDone, this);
}

// Does nothing while a retry is already waiting. The count rises with each failure that gets as
// far as the last test: failures 1 to 29 each schedule another call and the 30th gives up, which
// makes 30 calls in all for one watcher.
void SniStatusBar::scheduleRegistrationRetry() {
  if (!exported_ || watcherOwner_.empty() || retrySource_ ||
      ++registrationTries_ >= kRegistrationTries)
    return;
  retrySource_ = g_timeout_add(
      kRegistrationRetryMs,
      [](gpointer data) {
        auto* self = static_cast<SniStatusBar*>(data);
        // Cleared at once because this source ends with the return below. A stale id would block
        // later retries and make unexportItem remove a source that no longer exists.
        self->retrySource_ = 0;
        // The watcher may have vanished while the timer was waiting, so the conditions are tested
        // again.
        if (self->exported_ && !self->watcherOwner_.empty()) self->registerWithWatcher();
        return G_SOURCE_REMOVE;
      },
      this);
}

void SniStatusBar::activate(int x, int y) {
  // Also remembered for popUpPoint, so a menu the program opens in answer to this click appears at
  // the same place.
  lastPosition_ = Point{double(x), double(y)};
  switch (activateCalls_.onActivate(g_get_monotonic_time(), doubleClickMicros(),
                                    hostKind_ == TrayHostKind::GnomeShell,
                                    state_.menu != nullptr)) {
    case TrayClick::None:
      return;
    case TrayClick::ShowMenu:
      // The host did not open the exported menu itself.
      popper_.popUp(state_.menu, *lastPosition_);
      return;
    case TrayClick::DoubleClick:
      if (callbacks_.doubleClicked) callbacks_.doubleClicked();
      return;
    case TrayClick::Click: {
      // The number is read once before the loop. exported_ is tested again on each round because a
      // callback may remove the item, and then no further clicks must be delivered.
      int actions = state_.actionsPerClick();
      for (int i = 0; i < actions && exported_; ++i)
        if (callbacks_.clicked) callbacks_.clicked();
      return;
    }
  }
}

void SniStatusBar::setLength(double length) {
  if (!exported_) return;
  state_.length = length;
  publish();
}

// No publish here: the mask only affects click handling and is not part of the snapshot that hosts
// are told about.
void SniStatusBar::setSendActionOn(std::uint64_t mask) {
  if (exported_) state_.sendActionOn = mask;
}

void SniStatusBar::setTitle(const std::string& title) {
  if (!exported_) return;
  state_.title = title;
  // Drops an earlier attributed title, so that the plain one replaces it.
  state_.html.reset();
  publish();
}

void SniStatusBar::setAttributedTitle(const std::string& html,
                                      const std::optional<std::string>& baseURL,
                                      const std::string& plainText) {
  if (!exported_) return;
  state_.html = html;
  state_.htmlBaseURL = baseURL;
  state_.htmlPlainText = plainText;
  publish();
}

void SniStatusBar::setToolTip(const std::string& toolTip) {
  if (!exported_) return;
  state_.toolTip = toolTip;
  publish();
}

void SniStatusBar::setImage(const std::optional<ImageModel>& image) {
  if (!exported_) return;
  state_.image = image;
  publish();
}

void SniStatusBar::setAlternateImage(const std::optional<ImageModel>& image) {
  if (!exported_) return;
  state_.alternateImage = image;
  publish();
}

void SniStatusBar::setMenu(std::shared_ptr<const MenuModel> menu) {
  // Menus are compared by pointer, not by content, so a changed menu has to arrive as a new object
  // to be noticed.
  if (!exported_ || menu == state_.menu) return;
  // Copied here because the next line moves the argument away.
  state_.menu = menu;
  menuExporter_.setMenu(std::move(menu));
  publish();
}

void SniStatusBar::popUpMenu(std::shared_ptr<const MenuModel> menu) {
  if (!exported_ || !menu) return;
  popper_.popUp(std::move(menu), popUpPoint());
}

// Unlike popUpMenu this needs no exported item. The given point is measured from the top left and
// is converted to global coordinates first.
void SniStatusBar::showContextMenu(std::shared_ptr<const MenuModel> menu, Point topLeft) {
  if (!menu) return;
  popper_.popUp(std::move(menu), globalFromTopLeft(topLeft, firstMonitorOrigin(nullptr)));
}

// Prefers the position the host sent with its last call. Otherwise the pointer's position is used,
// or (0, 0) when there is no display.
Point SniStatusBar::popUpPoint() const {
  if (lastPosition_) return *lastPosition_;
  GdkDisplay* display = gdk_display_get_default();
  gint x = 0, y = 0;
  if (display)
    gdk_device_get_position(gdk_seat_get_pointer(gdk_display_get_default_seat(display)), nullptr,
                            &x, &y);
  return Point{double(x), double(y)};
}

// Repeated reports of the same value stop here. A change reaches hosts only if an alternate image
// is set, since the status stays "Active" without one.
void SniStatusBar::setHighlighted(bool highlighted) {
  if (highlighted_ == highlighted) return;
  highlighted_ = highlighted;
  publish();
}

// On GNOME Shell the menu path is offered even while there is no menu. The answer therefore
// changes with hostKind_ as well as with the menu, which is why hostProcessFound publishes again.
bool SniStatusBar::menuAdvertised() const {
  return state_.menu != nullptr || hostKind_ == TrayHostKind::GnomeShell;
}

// This snapshot is what publish compares, so a property that can change needs a field here or its
// change is never announced.
SniStatusBar::Published SniStatusBar::current() const {
  Published now;
  now.label = state_.shownTitle();
  now.toolTip = state_.toolTip;
  now.icon = TrayIconSource::of(state_);
  now.attentionIcon = state_.alternateImage;
  now.itemIsMenu = state_.menu != nullptr;
  now.menuAdvertised = menuAdvertised();
  now.status = highlighted_ && state_.alternateImage ? "NeedsAttention" : "Active";
  return now;
}

// Sends the protocol's own signals as well as the standard PropertiesChanged, for hosts that
// listen to either. Names in changed are sent with their new values, those in invalidated without.
// A first menu on a Generic host, for example, turns itemIsMenu and menuAdvertised from false to
// true: ItemIsMenu and Menu go into changed, and NewTitle is emitted once.
void SniStatusBar::publish() {
  if (!exported_) return;
  Published now = current();
  std::vector<const char*> changed, invalidated;
  if (now.label != published_.label) {
    emitSignal("XAyatanaNewLabel", g_variant_new("(ss)", now.label.c_str(), now.label.c_str()));
    changed.insert(changed.end(), {"XAyatanaLabel", "XAyatanaLabelGuide"});
  }
  // Pixmaps are only named as changed; the host fetches the sizes it wants.
  if (!(now.icon == published_.icon)) {
    emitSignal("NewIcon", nullptr);
    invalidated.push_back("IconPixmap");
  }
  if (!sameImage(now.attentionIcon, published_.attentionIcon)) {
    emitSignal("NewAttentionIcon", nullptr);
    invalidated.push_back("AttentionIconPixmap");
  }
  if (now.toolTip != published_.toolTip) {
    emitSignal("NewToolTip", nullptr);
    changed.push_back("ToolTip");
  }
  if (now.itemIsMenu != published_.itemIsMenu) changed.push_back("ItemIsMenu");
  // A menu that is no longer advertised has no value to send, so its name has to go into the
  // invalidated list.
  if (now.menuAdvertised != published_.menuAdvertised)
    (now.menuAdvertised ? changed : invalidated).push_back("Menu");
  // The protocol has no signal of its own for the menu; hosts that read the item's
  // properties again on its signals (xfce4-panel) learn of it through NewTitle.
  if (now.itemIsMenu != published_.itemIsMenu || now.menuAdvertised != published_.menuAdvertised)
    emitSignal("NewTitle", nullptr);
  if (now.status != published_.status) {
    emitSignal("NewStatus", g_variant_new("(s)", now.status.c_str()));
    changed.push_back("Status");
  }
  published_ = std::move(now);
  if (!changed.empty() || !invalidated.empty()) emitPropertiesChanged(changed, invalidated);
}

void SniStatusBar::emitSignal(const char* name, GVariant* parameters) {
  if (!exported_) {
    // The parameters arrive as a floating reference that the emit call would have taken over; when
    // nothing is sent, they are sunk and released here.
    if (parameters) g_variant_unref(g_variant_ref_sink(parameters));
    return;
  }
  g_dbus_connection_emit_signal(connection_, nullptr, kItemPath, kItemInterface, name, parameters,
                                nullptr);
}

void SniStatusBar::emitPropertiesChanged(const std::vector<const char*>& changed,
                                         const std::vector<const char*>& invalidated) {
  if (!exported_) return;
  GVariantBuilder values, names;
  g_variant_builder_init(&values, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_init(&names, G_VARIANT_TYPE("as"));
  // A property without a value is left out of the dictionary. The values come from state_ through
  // property, the same way a host's own read gets them.
  for (const char* name : changed)
    if (GVariant* value = property(name)) g_variant_builder_add(&values, "{sv}", name, value);
  for (const char* name : invalidated) g_variant_builder_add(&names, "s", name);
  // Building the tuple consumes both builders, so they need no clearing afterwards.
  g_dbus_connection_emit_signal(
      connection_, nullptr, kItemPath, "org.freedesktop.DBus.Properties", "PropertiesChanged",
      g_variant_new("(sa{sv}as)", kItemInterface, &values, &names), nullptr);
}

// Serves both the host's reads and PropertiesChanged, so the two agree. The inputs hold references
// to members and are used only during this call.
GVariant* SniStatusBar::property(const char* name) {
  SniPropertyInputs inputs{applicationName_, state_, highlighted_,
                           menuAdvertised() ? kMenuPath : nullptr};
  return sniProperty(name, inputs);
}

}  // namespace tarvel::platform
