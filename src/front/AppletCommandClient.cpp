/*
 * Turns one command line into one D-Bus call on a running applet and prints the answer. The send
 * and run-handler commands pack their words into a GVariant and pass it to callTarget, which tries
 * the bus name derived from the target and searches the running applets only when nobody serves
 * that name. The list command skips the call and prints what the search over the bus finds.
 * Failures travel back as an empty result plus an error text, which the command prints before it
 * returns 1.
 */
#include "front/AppletCommandClient.h"

#include <gio/gio.h>
#include <sys/stat.h>

#include <iostream>
#include <memory>
#include <optional>

#include "core/Bundle.h"
#include "platform/common/BusNames.h"
#include "platform/common/RunningApplets.h"

namespace tarvel {

namespace {

constexpr const char* kAppletInterface = "org.tarvel.Applet";

// Lets unique_ptr drop a GObject reference. The deleter does not run for a null pointer, so an
// empty handle is fine.
struct ObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
using ConnectionHandle = std::unique_ptr<GDBusConnection, ObjectUnref>;

int failed(const std::string& message) {
  std::cerr << "tarvel: " << message << "\n";
  return 1;
}

int usage(const char* text) {
  std::cerr << "usage: tarvel " << text << "\n";
  return 2;
}

bool isDirectory(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Returns an empty handle when there is no bus, with the reason in `error`. The caller owns the
// reference, and the handle gives it back on every return path.
ConnectionHandle sessionBus(std::string& error) {
  GError* failure = nullptr;
  GDBusConnection* connection = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &failure);
  if (!connection) {
    error = std::string("no session bus: ") + (failure ? failure->message : "unknown reason");
    g_clear_error(&failure);
  }
  return ConnectionHandle(connection);
}

// The bus name to try first: the one a bundle path or a bundle identifier gives.
std::string likelyBusName(const std::string& target) {
  // A name counts as a path when it has a slash or something before ".app": "Clock.app" does,
  // ".app" alone does not.
  const bool looksLikePath =
      target.find('/') != std::string::npos ||
      (target.size() > 4 && target.compare(target.size() - 4, 4, ".app") == 0);
  // The bundle is read only if the folder exists. Otherwise the target is converted as if it were
  // an identifier, and callTarget's search can still find the applet if that name leads nowhere.
  if (looksLikePath && isDirectory(target))
    return platform::busNameOfIdentifier(bundleIdentifierOf(loadBundleFacts(target)));
  return platform::busNameOfIdentifier(target);
}

// A call of org.tarvel.Applet; no reply when it failed, with `noApplet` telling whether
// nobody of that name serves the interface (as opposed to an applet refusing the call).
GVariant* callApplet(GDBusConnection* connection, const std::string& busName, const char* method,
                     GVariant* arguments, const GVariantType* replyType, bool& noApplet,
                     std::string& error) {
  GError* failure = nullptr;
  // NO_AUTO_START keeps the bus from launching a service for the name, and G_MAXINT means no
  // timeout, so a slow handler can take as long as it needs. A floating `arguments` would be
  // consumed here; callTarget passes one it already holds.
  GVariant* reply = g_dbus_connection_call_sync(
      connection, busName.c_str(), platform::objectPathOfBusName(busName).c_str(), kAppletInterface,
      method, arguments, replyType, G_DBUS_CALL_FLAGS_NO_AUTO_START, G_MAXINT, nullptr, &failure);
  if (reply) return reply;
  // These errors mean that the name, object, interface or method is absent. Any other error leaves
  // `noApplet` false, which stops callTarget from trying elsewhere.
  noApplet = g_error_matches(failure, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
             g_error_matches(failure, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER) ||
             g_error_matches(failure, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_OBJECT) ||
             g_error_matches(failure, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_INTERFACE) ||
             g_error_matches(failure, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD);
  // Removes the D-Bus error name that GLib puts before a remote message, so that the user reads
  // only the applet's own words.
  if (failure) g_dbus_error_strip_remote_error(failure);
  error = failure ? failure->message : "no answer";
  g_clear_error(&failure);
  return nullptr;
}

// Calls the method on the applet TARGET names: first at the bus name its identifier or
// bundle gives (one round trip), then, when no applet is there, on the applet whose name,
// identifier or path it is.
GVariant* callTarget(const std::string& target, const char* method, GVariant* arguments,
                     const GVariantType* replyType, std::string& error) {
  // g_variant_new gives a floating reference that the first call would consume. Taking ownership
  // keeps the arguments alive for a second call and frees them on each early return, including the
  // one for a missing bus.
  g_variant_ref_sink(arguments);
  std::unique_ptr<GVariant, decltype(&g_variant_unref)> held(arguments, g_variant_unref);
  ConnectionHandle connection = sessionBus(error);
  if (!connection) return nullptr;
  bool noApplet = false;
  const std::string first = likelyBusName(target);
  // The derived text may not be a valid bus name, and GLib requires one for the call; then the
  // search below is the only way.
  if (g_dbus_is_name(first.c_str())) {
    GVariant* reply =
        callApplet(connection.get(), first, method, arguments, replyType, noApplet, error);
    // A reply or a refusal ends the matter here. Only an absent applet leads on to the search, so
    // a command that was refused is not sent again.
    if (reply || !noApplet) return reply;
  }
  std::vector<platform::RunningApplet> applets = platform::listRunningApplets(connection.get());
  auto applet = platform::findRunningApplet(applets, target, error);
  if (!applet) return nullptr;
  return callApplet(connection.get(), applet->busName, method, arguments, replyType, noApplet,
                    error);
}

}  // namespace

int runSendClient(const std::vector<std::string>& arguments) {
  if (arguments.size() < 3 || arguments.size() > 4) return usage("--send TARGET CLASS ID [JSON]");
  const std::string parameter = arguments.size() == 4 ? arguments[3] : std::string();
  std::string error;
  // With the reply type given, GLib turns an answer of another shape into an error, so the
  // unpacking below can rely on a boolean and a string.
  GVariant* reply = callTarget(
      arguments[0], "Send",
      g_variant_new("(sss)", arguments[1].c_str(), arguments[2].c_str(), parameter.c_str()),
      G_VARIANT_TYPE("(bs)"), error);
  if (!reply) return failed(error);
  gboolean replied = FALSE;
  const gchar* json = nullptr;
  // "&s" borrows the string from `reply`, so it must be printed before the unref.
  g_variant_get(reply, "(b&s)", &replied, &json);
  std::cout << (replied ? json : "null") << std::endl;
  g_variant_unref(reply);
  return 0;
}

int runRunHandlerClient(const std::vector<std::string>& arguments) {
  if (arguments.size() < 2 || arguments.size() > 3)
    return usage("--run-handler TARGET NAME [JSON]");
  // A missing JSON argument travels as an empty string, because the call's signature has no
  // optional part.
  const std::string record = arguments.size() == 3 ? arguments[2] : std::string();
  std::string error;
  GVariant* reply = callTarget(arguments[0], "RunHandler",
                               g_variant_new("(ss)", arguments[1].c_str(), record.c_str()),
                               G_VARIANT_TYPE("(s)"), error);
  if (!reply) return failed(error);
  const gchar* json = nullptr;
  g_variant_get(reply, "(&s)", &json);
  std::cout << json << std::endl;
  g_variant_unref(reply);
  return 0;
}

int runListClient(const std::vector<std::string>& arguments) {
  if (!arguments.empty()) return usage("--list");
  std::string error;
  ConnectionHandle connection = sessionBus(error);
  if (!connection) return failed(error);
  // With no applets running this prints nothing and the status is still 0.
  for (const auto& applet : platform::listRunningApplets(connection.get()))
    std::cout << applet.name << '\t' << applet.identifier << '\t' << applet.pid << '\t'
              << applet.bundlePath << '\n';
  std::cout.flush();
  return 0;
}

}  // namespace tarvel
