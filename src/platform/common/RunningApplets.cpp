/*
 * Asks the owners of well-known bus names for the properties of one D-Bus interface and takes as
 * applets those whose reply holds a bundle path and an identifier. The single lookup blocks on one
 * call, while the listing sends its calls together and waits for them on a context of its own;
 * both pass replies through the same helpers, which take ownership of them. The search works on a
 * finished list and does not touch the bus. No state is kept between calls, so a result describes
 * an applet as it was when it answered.
 */
#include "platform/common/RunningApplets.h"

#include <algorithm>
#include <memory>

#include "platform/common/BusNames.h"

namespace tarvel::platform {

namespace {

constexpr const char* kAppletInterface = "org.tarvel.Applet";
// An applet answers between handlers, so a long handler delays its answer; one that stays
// silent longer is left out rather than holding up the list for good.
constexpr int kListTimeoutMs = 5000;

struct VariantUnref {
  void operator()(GVariant* v) const { g_variant_unref(v); }
};
using VariantHandle = std::unique_ptr<GVariant, VariantUnref>;

// The applet described by an a{sv} of its properties; none without its path and name.
std::optional<RunningApplet> appletOfProperties(const std::string& busName, GVariant* properties) {
  RunningApplet applet;
  applet.busName = busName;
  // The "&s" lookups below lend a pointer into the variant instead of allocating, so nothing is
  // freed here; the assignments copy the text before the variant goes away.
  const gchar* text = nullptr;
  if (g_variant_lookup(properties, "BundlePath", "&s", &text)) applet.bundlePath = text;
  if (g_variant_lookup(properties, "BundleIdentifier", "&s", &text)) applet.identifier = text;
  if (g_variant_lookup(properties, "Name", "&s", &text)) applet.name = text;
  guint32 pid = 0;
  if (g_variant_lookup(properties, "Pid", "u", &pid)) applet.pid = pid;
  // A missing property, or one of another type, leaves its field at the default. An empty name or
  // a pid of 0 is accepted, but without path or identifier the owner does not count as an applet.
  if (applet.bundlePath.empty() || applet.identifier.empty()) return std::nullopt;
  return applet;
}

// The result is floating and the D-Bus call it is passed to consumes it, so each call needs a
// fresh one.
GVariant* getAllArguments() {
  return g_variant_new("(s)", kAppletInterface);
}

// Takes over the reply, which may be null after a failed call. The reply is a one-member tuple,
// (a{sv}), so the dictionary is its child 0.
std::optional<RunningApplet> appletOfReply(const std::string& busName, GVariant* reply) {
  if (!reply) return std::nullopt;
  VariantHandle owned(reply);
  VariantHandle properties(g_variant_get_child_value(reply, 0));
  return appletOfProperties(busName, properties.get());
}

std::string withoutTrailingSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

}  // namespace

std::optional<RunningApplet> runningAppletAt(GDBusConnection* connection,
                                             const std::string& busName) {
  // GLib's call functions require a valid bus name, so other text is turned away first. Unique
  // names such as ":1.42" are valid but refused, as the object path is derived from a well-known
  // name.
  if (!g_dbus_is_name(busName.c_str()) || g_dbus_is_unique_name(busName.c_str()))
    return std::nullopt;
  GVariant* reply = g_dbus_connection_call_sync(
      connection, busName.c_str(), objectPathOfBusName(busName).c_str(),
      "org.freedesktop.DBus.Properties", "GetAll", getAllArguments(), G_VARIANT_TYPE("(a{sv})"),
      G_DBUS_CALL_FLAGS_NO_AUTO_START, kListTimeoutMs, nullptr, nullptr);
  // An error or a timeout gives a null reply, which ends as no value, just like an owner that is
  // no applet.
  return appletOfReply(busName, reply);
}

std::vector<RunningApplet> listRunningApplets(GDBusConnection* connection) {
  std::vector<RunningApplet> applets;
  GVariant* namesReply = g_dbus_connection_call_sync(
      connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
      "ListNames", nullptr, G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, kListTimeoutMs, nullptr,
      nullptr);
  // A failed name query gives an empty list, which the caller cannot tell from a bus without
  // applets.
  if (!namesReply) return applets;
  VariantHandle ownedNames(namesReply);
  std::vector<std::string> names;
  {
    GVariantIter* iter = nullptr;
    const gchar* name = nullptr;
    g_variant_get(namesReply, "(as)", &iter);
    while (g_variant_iter_next(iter, "&s", &name))
      if (name[0] != ':' && std::string(name) != "org.freedesktop.DBus") names.emplace_back(name);
    g_variant_iter_free(iter);
  }
  // The results are collected by index, so this order holds whichever owner answers first.
  std::sort(names.begin(), names.end());

  // Asked all at once on a private context, so that one slow owner costs one timeout.
  struct Pending {
    std::string busName;
    GVariant* reply = nullptr;
    bool done = false;
  };
  // Sized once, because the callbacks hold pointers to the elements: growing the vector, or
  // returning before each call has ended, would leave them dangling.
  std::vector<Pending> pending(names.size());
  GMainContext* context = g_main_context_new();
  // An asynchronous call delivers its callback to the context that is the thread's default when
  // the call starts, so this must come before the loop. The caller's own sources do not run during
  // the wait.
  g_main_context_push_thread_default(context);
  for (std::size_t i = 0; i < names.size(); ++i) {
    pending[i].busName = names[i];
    g_dbus_connection_call(
        connection, names[i].c_str(), objectPathOfBusName(names[i]).c_str(),
        "org.freedesktop.DBus.Properties", "GetAll", getAllArguments(), G_VARIANT_TYPE("(a{sv})"),
        G_DBUS_CALL_FLAGS_NO_AUTO_START, kListTimeoutMs, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          auto* entry = static_cast<Pending*>(data);
          entry->reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
          // Set after failures and timeouts too, when the reply is null; otherwise the wait below
          // would not end.
          entry->done = true;
        },
        &pending[i]);
  }
  // With no names this is true at once, so the blocking iteration is not entered.
  auto allDone = [&] {
    return std::all_of(pending.begin(), pending.end(), [](const Pending& p) { return p.done; });
  };
  while (!allDone()) g_main_context_iteration(context, TRUE);
  g_main_context_pop_thread_default(context);
  g_main_context_unref(context);

  for (auto& entry : pending)
    if (auto applet = appletOfReply(entry.busName, entry.reply)) applets.push_back(*applet);
  return applets;
}

// On success the result is a copy and `error` is left untouched.
std::optional<RunningApplet> findRunningApplet(const std::vector<RunningApplet>& applets,
                                               const std::string& target, std::string& error) {
  const std::string asBusName = busNameOfIdentifier(target);
  auto byIdentifier = std::find_if(applets.begin(), applets.end(), [&](const RunningApplet& a) {
    return a.identifier == target || a.busName == target || a.busName == asBusName;
  });
  if (byIdentifier != applets.end()) return *byIdentifier;

  // Names need not be unique, so the matches are gathered instead of taking the first. Two applets
  // called "Notes" give "2 running applets are named Notes; ..." and the path is not tried.
  std::vector<const RunningApplet*> named;
  for (const auto& applet : applets)
    if (applet.name == target) named.push_back(&applet);
  if (named.size() == 1) return *named.front();
  if (named.size() > 1) {
    error = std::to_string(named.size()) + " running applets are named " + target +
            "; name one by its bundle identifier or path";
    return std::nullopt;
  }

  // Turns "/apps/Notes.app//" into "/apps/Notes.app" and leaves "/" alone. The applets' own paths
  // are compared as they were reported.
  const std::string path = withoutTrailingSlashes(target);
  auto byPath = std::find_if(applets.begin(), applets.end(),
                             [&](const RunningApplet& a) { return a.bundlePath == path; });
  if (byPath != applets.end()) return *byPath;
  error = "no running applet is " + target;
  return std::nullopt;
}

}  // namespace tarvel::platform
