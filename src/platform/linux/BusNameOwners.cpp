/*
 * Builds a map from each unique connection name to the well-known names it owns. The names listed
 * at load and the later owner changes both go through nameOwnerChanged, which is where entries are
 * added and removed. The lookups hand out pointers and references into that map, so a result holds
 * until the next ownership change.
 */
#include "platform/linux/BusNameOwners.h"

#include <algorithm>

namespace tarvel::platform {

namespace {
void onNameOwnerChanged(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                        GVariant* parameters, gpointer data) {
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(sss)"))) return;
  const gchar *name, *oldOwner, *newOwner;
  g_variant_get(parameters, "(&s&s&s)", &name, &oldOwner, &newOwner);
  static_cast<BusNameOwners*>(data)->nameOwnerChanged(name, oldOwner, newOwner);
}
}  // namespace

BusNameOwners::~BusNameOwners() {
  if (subscription_) g_dbus_connection_signal_unsubscribe(connection_, subscription_);
  if (connection_) g_object_unref(connection_);
}

void BusNameOwners::load(GDBusConnection* connection, bool follow) {
  // Subscribing comes before listing, so a change made while the list is being read still arrives
  // as a signal.
  if (follow && !subscription_) {
    connection_ = G_DBUS_CONNECTION(g_object_ref(connection));
    subscription_ = g_dbus_connection_signal_subscribe(
        connection, "org.freedesktop.DBus", "org.freedesktop.DBus", "NameOwnerChanged",
        "/org/freedesktop/DBus", nullptr, G_DBUS_SIGNAL_FLAGS_NONE, onNameOwnerChanged, this,
        nullptr);
  }
  GVariant* names = g_dbus_connection_call_sync(
      connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
      "ListNames", nullptr, G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
  if (!names) return;
  GVariantIter* iter;
  const gchar* name;
  g_variant_get(names, "(as)", &iter);
  while (g_variant_iter_next(iter, "&s", &name)) {
    if (name[0] == ':') continue;
    GVariant* owner = g_dbus_connection_call_sync(
        connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "GetNameOwner", g_variant_new("(s)", name), G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE,
        2000, nullptr, nullptr);
    // A name can lose its owner between ListNames and this call; it is then skipped.
    if (!owner) continue;
    const gchar* unique;
    g_variant_get(owner, "(&s)", &unique);
    nameOwnerChanged(name, "", unique);
    g_variant_unref(owner);
  }
  g_variant_iter_free(iter);
  g_variant_unref(names);
}

void BusNameOwners::nameOwnerChanged(const std::string& name, const std::string& oldOwner,
                                     const std::string& newOwner) {
  // For a unique name an empty new owner means the connection is gone, so its whole entry goes.
  if (name.empty() || name[0] == ':') {
    if (newOwner.empty()) namesByOwner_.erase(name);  // a connection left the bus
    return;
  }
  if (!oldOwner.empty()) {
    auto it = namesByOwner_.find(oldOwner);
    if (it != namesByOwner_.end()) {
      auto& names = it->second;
      names.erase(std::remove(names.begin(), names.end(), name), names.end());
      if (names.empty()) namesByOwner_.erase(it);
    }
  }
  // With ("org.a", ":1.5", ":1.9") the name has left the list of ":1.5" above and joins that of
  // ":1.9". The search keeps a name that was both listed and signalled from appearing twice.
  if (!newOwner.empty()) {
    auto& names = namesByOwner_[newOwner];
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
  }
}

const std::string* BusNameOwners::wellKnownNameOf(const std::string& uniqueName) const {
  auto it = namesByOwner_.find(uniqueName);
  return it == namesByOwner_.end() || it->second.empty() ? nullptr : &it->second.front();
}

// May return the argument itself, so the caller must keep `uniqueName` alive as long as the
// result.
const std::string& BusNameOwners::senderName(const std::string& uniqueName) const {
  const std::string* name = wellKnownNameOf(uniqueName);
  return name ? *name : uniqueName;
}

}  // namespace tarvel::platform
