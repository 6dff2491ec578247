/*
 * Produces workspace notifications from three sources: X root window properties, logind signals on
 * the system bus and GIO's volume monitor. A source is set up when addObserver first meets a name
 * that needs it. Setup records a baseline (running applications, current desktop, session
 * activity, mount names), and later events are compared with it so that real changes are what gets
 * posted. The free functions are C callbacks that pass events to the object given as their data,
 * and the results leave through post.
 */
#include "platform/linux/DesktopWorkspaceNotificationCenter.h"

#include <X11/Xatom.h>
#include <gdk/gdkx.h>

#include <cstdlib>

#include "platform/common/ApplicationChanges.h"
#include "platform/linux/X11Properties.h"

namespace tarvel::platform {

namespace {

constexpr const char* kActiveSpaceDidChange = "NSWorkspaceActiveSpaceDidChangeNotification";
constexpr const char* kWillSleep = "NSWorkspaceWillSleepNotification";
constexpr const char* kDidWake = "NSWorkspaceDidWakeNotification";
constexpr const char* kWillPowerOff = "NSWorkspaceWillPowerOffNotification";
constexpr const char* kSessionDidResignActive = "NSWorkspaceSessionDidResignActiveNotification";
constexpr const char* kSessionDidBecomeActive = "NSWorkspaceSessionDidBecomeActiveNotification";
constexpr const char* kDidMount = "NSWorkspaceDidMountNotification";
constexpr const char* kWillUnmount = "NSWorkspaceWillUnmountNotification";
constexpr const char* kDidUnmount = "NSWorkspaceDidUnmountNotification";
constexpr const char* kDidRenameVolume = "NSWorkspaceDidRenameVolumeNotification";
constexpr const char* kLogin = "org.freedesktop.login1";

bool oneOf(const std::string& name, std::initializer_list<const char*> names) {
  for (const char* candidate : names)
    if (name == candidate) return true;
  return false;
}

Display* xdisplay() {
  GdkDisplay* display = gdk_display_get_default();
  return display && GDK_IS_X11_DISPLAY(display) ? gdk_x11_display_get_xdisplay(display) : nullptr;
}

// Empty without an X11 display. Since the result is optional, "unknown" and desktop 0 stay
// different values when compared.
std::optional<unsigned long> currentDesktop() {
  Display* display = xdisplay();
  if (!display) return std::nullopt;
  return readCardinal(display, DefaultRootWindow(display), "_NET_CURRENT_DESKTOP", XA_CARDINAL);
}

// Sees the X events of the root window and picks out changes of three properties. Client list and
// active window share one flag, because both are answered by comparing the application list.
GdkFilterReturn rootFilter(GdkXEvent* native, GdkEvent*, gpointer data) {
  auto* event = static_cast<XEvent*>(native);
  if (event->type != PropertyNotify) return GDK_FILTER_CONTINUE;
  Display* display = event->xproperty.display;
  char* name = XGetAtomName(display, event->xproperty.atom);
  if (!name) return GDK_FILTER_CONTINUE;
  // Copied so that Xlib's string can be freed before the comparisons.
  std::string atom = name;
  XFree(name);
  bool clients = atom == "_NET_CLIENT_LIST" || atom == "_NET_ACTIVE_WINDOW";
  bool desktop = atom == "_NET_CURRENT_DESKTOP";
  if (clients || desktop)
    static_cast<DesktopWorkspaceNotificationCenter*>(data)->windowPropertiesChanged(clients,
                                                                                    desktop);
  // The event goes on in any case, since GDK and other filters may need it too.
  return GDK_FILTER_CONTINUE;
}

void onLoginSignal(GDBusConnection*, const gchar*, const gchar* path, const gchar* interface,
                   const gchar* member, GVariant* parameters, gpointer data) {
  static_cast<DesktopWorkspaceNotificationCenter*>(data)->loginSignal(path, interface, member,
                                                                      parameters);
}

void onMountAdded(GVolumeMonitor*, GMount* mount, gpointer data) {
  static_cast<DesktopWorkspaceNotificationCenter*>(data)->mountEvent(kDidMount, mount);
}
void onMountPreUnmount(GVolumeMonitor*, GMount* mount, gpointer data) {
  static_cast<DesktopWorkspaceNotificationCenter*>(data)->mountEvent(kWillUnmount, mount);
}
void onMountRemoved(GVolumeMonitor*, GMount* mount, gpointer data) {
  static_cast<DesktopWorkspaceNotificationCenter*>(data)->mountEvent(kDidUnmount, mount);
}
void onMountChanged(GVolumeMonitor*, GMount* mount, gpointer data) {
  static_cast<DesktopWorkspaceNotificationCenter*>(data)->mountChanged(mount);
}

std::string mountName(GMount* mount) {
  gchar* name = g_mount_get_name(mount);
  std::string text = name ? name : "";
  g_free(name);
  return text;
}

// A mount whose root has no local path, as some remote ones do, yields a record without
// NSDevicePath; the volume name is set regardless.
ScriptRecord volumeInfo(GMount* mount) {
  ScriptRecord info;
  GFile* root = g_mount_get_root(mount);
  gchar* path = root ? g_file_get_path(root) : nullptr;
  if (path) info.set("NSDevicePath", ScriptValue(std::string(path)));
  g_free(path);
  if (root) g_object_unref(root);
  info.set("NSWorkspaceVolumeLocalizedNameKey", ScriptValue(mountName(mount)));
  return info;
}

}  // namespace

// Takes its own reference on a given monitor. With null, watchVolumes uses GIO's shared monitor
// when it first needs one.
DesktopWorkspaceNotificationCenter::DesktopWorkspaceNotificationCenter(EwmhWorkspace& workspace,
                                                                       GVolumeMonitor* volumes)
    : workspace_(workspace),
      volumeSource_(volumes ? G_VOLUME_MONITOR(g_object_ref(volumes)) : nullptr) {}

DesktopWorkspaceNotificationCenter::~DesktopWorkspaceNotificationCenter() {
  // The filter carries this pointer and would be called with a dead object if it stayed on the
  // root window.
  if (watchingWindows_)
    if (GdkWindow* root = gdk_get_default_root_window())
      gdk_window_remove_filter(root, rootFilter, this);
  // Must come before the connection is released. The list is empty when there was no system bus,
  // so a null connection is not used here.
  for (guint id : loginSubscriptions_) g_dbus_connection_signal_unsubscribe(system_, id);
  if (system_) g_object_unref(system_);
  if (volumes_) {
    g_signal_handlers_disconnect_by_data(volumes_, this);
    g_object_unref(volumes_);
  }
  // The map keys are counted references, one for each mount still listed.
  for (auto& [mount, name] : mountNames_) g_object_unref(mount);
  if (volumeSource_) g_object_unref(volumeSource_);
}

// The observer is stored before its source is set up. A name from none of the three groups is
// stored as well, but starts no source.
void DesktopWorkspaceNotificationCenter::addObserver(const std::string& name, Observer observer) {
  observers_.add(name, std::move(observer));
  if (oneOf(name, {kDidLaunchApplicationNotification, kDidTerminateApplicationNotification,
                   kDidActivateApplicationNotification, kDidDeactivateApplicationNotification,
                   kActiveSpaceDidChange}))
    watchWindows();
  else if (oneOf(name, {kWillSleep, kDidWake, kWillPowerOff, kSessionDidResignActive,
                        kSessionDidBecomeActive}))
    watchLogin();
  else if (oneOf(name, {kDidMount, kWillUnmount, kDidUnmount, kDidRenameVolume}))
    watchVolumes();
}

void DesktopWorkspaceNotificationCenter::post(const std::string& name,
                                              std::optional<RunningApplication> application,
                                              std::optional<ScriptRecord> userInfo) {
  PostedNotification notification;
  notification.name = name;
  notification.object = ScriptValue::missing();  // the workspace: no script value
  // Observers get a record in every case, an empty one when the event has no details.
  notification.userInfo = userInfo ? std::move(userInfo) : ScriptRecord();
  notification.application = std::move(application);
  observers_.post(notification);
}

void DesktopWorkspaceNotificationCenter::watchWindows() {
  // Without an X display the flag stays clear, so a later addObserver tries again.
  if (watchingWindows_ || !xdisplay()) return;
  GdkWindow* root = gdk_get_default_root_window();
  if (!root) return;
  watchingWindows_ = true;
  // The baseline: applications already running now are not announced as launched. It is taken
  // before the filter is added, so the first event has something to be compared with.
  applications_ = workspace_.runningApplications();
  currentDesktop_ = currentDesktop();
  // Adds to the present mask instead of replacing it, which would cut off events that GDK has
  // already asked for.
  gdk_window_set_events(root, GdkEventMask(gdk_window_get_events(root) | GDK_PROPERTY_CHANGE_MASK));
  gdk_window_add_filter(root, rootFilter, this);
}

void DesktopWorkspaceNotificationCenter::windowPropertiesChanged(bool clients, bool desktop) {
  if (clients) {
    std::vector<RunningApplication> now = workspace_.runningApplications();
    std::vector<ApplicationChange> changes = applicationChanges(applications_, now);
    // Stored before posting, so if an observer causes another pass, that one compares against the
    // new list and does not repeat these changes.
    applications_ = std::move(now);
    for (auto& change : changes) post(change.notificationName, std::move(change.application));
  }
  if (desktop) {
    std::optional<unsigned long> now = currentDesktop();
    // The property can be rewritten with the same value; going from desktop 0 to 1 posts once, and
    // a second report of 1 posts nothing.
    if (now != currentDesktop_) {
      currentDesktop_ = now;
      post(kActiveSpaceDidChange);
    }
  }
}

// Makes up to two blocking calls, each limited to 2000 ms, so the first observer of a login name
// may wait here.
void DesktopWorkspaceNotificationCenter::watchLogin() {
  if (watchingLogin_) return;
  // Set before anything can fail, so setup is tried once, unlike in watchWindows.
  watchingLogin_ = true;
  system_ = g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, nullptr);
  if (!system_) return;  // no system bus: these never fire
  // Subscribed without a member name, so it receives the manager's other signals as well;
  // loginSignal sorts them out.
  loginSubscriptions_.push_back(g_dbus_connection_signal_subscribe(
      system_, kLogin, "org.freedesktop.login1.Manager", nullptr, "/org/freedesktop/login1",
      nullptr, G_DBUS_SIGNAL_FLAGS_NONE, onLoginSignal, this, nullptr));
  // The session of this process: the one its environment names, else logind's "auto".
  const char* id = std::getenv("XDG_SESSION_ID");
  GVariant* reply = g_dbus_connection_call_sync(
      system_, kLogin, "/org/freedesktop/login1", "org.freedesktop.login1.Manager", "GetSession",
      g_variant_new("(s)", id && *id ? id : "auto"), G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE,
      2000, nullptr, nullptr);
  // Without a session path the sleep and shutdown signals still work, while session activity is
  // not followed.
  if (!reply) return;
  const gchar* path;
  g_variant_get(reply, "(&o)", &path);
  // The "&o" format lends a pointer into the reply, so the path is copied before the reply is
  // released.
  sessionPath_ = path;
  g_variant_unref(reply);
  loginSubscriptions_.push_back(g_dbus_connection_signal_subscribe(
      system_, kLogin, "org.freedesktop.DBus.Properties", "PropertiesChanged", sessionPath_.c_str(),
      "org.freedesktop.login1.Session", G_DBUS_SIGNAL_FLAGS_NONE, onLoginSignal, this, nullptr));
  // Asked after subscribing, so a change between the two steps still arrives as a signal and is
  // compared with the value stored here.
  GVariant* active = g_dbus_connection_call_sync(
      system_, kLogin, sessionPath_.c_str(), "org.freedesktop.DBus.Properties", "Get",
      g_variant_new("(ss)", "org.freedesktop.login1.Session", "Active"), G_VARIANT_TYPE("(v)"),
      G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
  if (active) {
    GVariant* value;
    g_variant_get(active, "(v)", &value);
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN))
      sessionActive_ = g_variant_get_boolean(value);
    g_variant_unref(value);
    g_variant_unref(active);
  }
}

void DesktopWorkspaceNotificationCenter::loginSignal(const std::string& path,
                                                     const std::string& interface,
                                                     const std::string& member,
                                                     GVariant* parameters) {
  if (interface == "org.freedesktop.login1.Manager") {
    // Manager signals with other arguments, such as SessionNew, end here. That makes it valid to
    // read a single boolean below.
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(b)"))) return;
    gboolean flag;
    g_variant_get(parameters, "(b)", &flag);
    // The same signal marks both ends: true before sleeping, false after waking.
    if (member == "PrepareForSleep") post(flag ? kWillSleep : kDidWake);
    // A false value means that the shutdown is no longer pending, and there is no notification for
    // that.
    if (member == "PrepareForShutdown" && flag) post(kWillPowerOff);
    return;
  }
  if (path != sessionPath_ || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(sa{sv}as)")))
    return;
  GVariant* changed = g_variant_get_child_value(parameters, 1);
  // The signal lists just the properties that changed, so null is the normal result when something
  // other than Active did.
  GVariant* active = g_variant_lookup_value(changed, "Active", G_VARIANT_TYPE_BOOLEAN);
  g_variant_unref(changed);
  if (!active) return;
  bool now = g_variant_get_boolean(active);
  g_variant_unref(active);
  // Posts on a real transition: true after true is ignored, and false after true posts the resign
  // notification.
  if (sessionActive_ == now) return;
  sessionActive_ = now;
  post(now ? kSessionDidBecomeActive : kSessionDidResignActive);
}

void DesktopWorkspaceNotificationCenter::watchVolumes() {
  if (volumes_) return;
  volumes_ = volumeSource_ ? G_VOLUME_MONITOR(g_object_ref(volumeSource_)) : g_volume_monitor_get();
  GList* mounts = g_volume_monitor_get_mounts(volumes_);
  for (GList* item = mounts; item; item = item->next) {
    auto* mount = G_MOUNT(item->data);
    // Names are remembered because a mount reports just its present one, and a rename has to be
    // told with the old one.
    mountNames_[mount] = mountName(mount);  // keeps the list's reference
  }
  // Frees the list nodes alone; releasing the mounts too would leave the map with dangling keys.
  g_list_free(mounts);
  g_signal_connect(volumes_, "mount-added", G_CALLBACK(onMountAdded), this);
  g_signal_connect(volumes_, "mount-pre-unmount", G_CALLBACK(onMountPreUnmount), this);
  g_signal_connect(volumes_, "mount-removed", G_CALLBACK(onMountRemoved), this);
  g_signal_connect(volumes_, "mount-changed", G_CALLBACK(onMountChanged), this);
}

void DesktopWorkspaceNotificationCenter::mountEvent(const char* name, GMount* mount) {
  // Compares pointers, not text, which works because the signal handlers above pass these very
  // constants. The count check keeps a mount that is already known from being referenced twice.
  if (name == kDidMount && !mountNames_.count(mount))
    mountNames_[G_MOUNT(g_object_ref(mount))] = mountName(mount);
  // Collected before the map's reference is dropped below, while the mount is certainly alive.
  ScriptRecord info = volumeInfo(mount);
  if (name == kDidUnmount) {
    auto it = mountNames_.find(mount);
    if (it != mountNames_.end()) {
      g_object_unref(it->first);
      mountNames_.erase(it);
    }
  }
  post(name, std::nullopt, std::move(info));
}

void DesktopWorkspaceNotificationCenter::mountChanged(GMount* mount) {
  std::string name = mountName(mount);
  auto it = mountNames_.find(mount);
  // The signal covers other changes too, so an equal name means there was no rename. A mount that
  // is not in the map has no old name to report and is skipped.
  if (it == mountNames_.end() || it->second == name) return;
  std::string old = it->second;
  // The new name is stored before posting, so another "changed" signal with the same name is not
  // taken for a second rename. Going from "DATA" to "BACKUP" posts "BACKUP" as the name and "DATA"
  // as the old one.
  it->second = name;
  ScriptRecord info = volumeInfo(mount);
  info.set("NSWorkspaceVolumeOldLocalizedNameKey", ScriptValue(old));
  post(kDidRenameVolume, std::nullopt, std::move(info));
}

}  // namespace tarvel::platform
