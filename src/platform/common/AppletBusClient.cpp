/*
 * Sends calls to an applet in another process over GDBus and blocks until each is answered. The
 * object path is derived from the bus name, so the name alone is enough to reach the applet.
 * activate(), open() and the service calls build their arguments and go through call(), which
 * records the error text and whether the name had no owner; replacementOf() then unpacks the
 * service replies. hasOwner() and waitForOwner() ask the bus daemon instead.
 */
#include "platform/common/AppletBusClient.h"

#include <chrono>
#include <thread>

#include "platform/common/BusNames.h"

namespace tarvel::platform {

// The type is given up front, so an empty list still makes a valid "as" value. The result is
// floating and is taken over by the tuple it goes into. Texts must be UTF-8, as GVariant strings
// demand.
GVariant* stringArrayVariant(const std::vector<std::string>& texts) {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("as"));
  for (const auto& text : texts) g_variant_builder_add(&builder, "s", text.c_str());
  return g_variant_builder_end(&builder);
}

AppletBusClient::AppletBusClient(GDBusConnection* connection, std::string busName)
    : connection_(G_DBUS_CONNECTION(g_object_ref(connection))),
      busName_(std::move(busName)),
      objectPath_(objectPathOfBusName(busName_)) {}

AppletBusClient::~AppletBusClient() {
  g_object_unref(connection_);
}

bool AppletBusClient::hasOwner() {
  GVariant* reply = g_dbus_connection_call_sync(
      connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
      "NameHasOwner", g_variant_new("(s)", busName_.c_str()), G_VARIANT_TYPE("(b)"),
      G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
  // A failed call, or no answer within 2 seconds, counts as no owner.
  if (!reply) return false;
  gboolean owned = FALSE;
  g_variant_get(reply, "(b)", &owned);
  g_variant_unref(reply);
  return owned;
}

bool AppletBusClient::waitForOwner(double seconds, const std::function<bool()>& worthWaiting) {
  auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (true) {
    // The owner is asked for before the clock is, so 0 seconds still makes one try.
    if (hasOwner()) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    if (worthWaiting && !worthWaiting()) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

GVariant* AppletBusClient::call(const char* interfaceName, const char* method, GVariant* arguments,
                                const GVariantType* replyType, std::string& error) {
  GError* failure = nullptr;
  // NO_AUTO_START keeps the bus from starting a service for the name, so an absent applet gives an
  // error that foundNoOwner_ can record. G_MAXINT means no time limit. Floating arguments are
  // taken over.
  GVariant* reply = g_dbus_connection_call_sync(
      connection_, busName_.c_str(), objectPath_.c_str(), interfaceName, method, arguments,
      replyType, G_DBUS_CALL_FLAGS_NO_AUTO_START, G_MAXINT, nullptr, &failure);
  foundNoOwner_ = g_error_matches(failure, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
                  g_error_matches(failure, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER);
  if (!reply) {
    if (failure) g_dbus_error_strip_remote_error(failure);
    error = failure ? failure->message : "no answer";
    g_clear_error(&failure);
  }
  return reply;
}

namespace {
GVariant* emptyPlatformData() {
  return g_variant_new_array(G_VARIANT_TYPE("{sv}"), nullptr, 0);
}
}  // namespace

bool AppletBusClient::activate(std::string& error) {
  GVariant* reply = call("org.freedesktop.Application", "Activate",
                         g_variant_new("(@a{sv})", emptyPlatformData()), nullptr, error);
  if (!reply) return false;
  g_variant_unref(reply);
  return true;
}

bool AppletBusClient::open(const std::vector<std::string>& uris, std::string& error) {
  GVariant* reply = call(
      "org.freedesktop.Application", "Open",
      g_variant_new("(@as@a{sv})", stringArrayVariant(uris), emptyPlatformData()), nullptr, error);
  if (!reply) return false;
  g_variant_unref(reply);
  return true;
}

// Takes over the reply and tells three cases apart: null gives no value, (false, "") a value
// holding no text, (true, "abc") a value holding "abc". The &s format points into the reply, so
// the text is copied before the unref.
std::optional<AppletBusClient::Replacement> AppletBusClient::replacementOf(GVariant* reply) {
  if (!reply) return std::nullopt;
  gboolean has = FALSE;
  const gchar* text = nullptr;
  g_variant_get(reply, "(b&s)", &has, &text);
  Replacement replacement;
  if (has) replacement = std::string(text);
  g_variant_unref(reply);
  return replacement;
}

// A failed call hands replacementOf() a null, so no value comes back and error is set. Naming the
// reply type makes GDBus turn a reply of another shape into a failure before it is unpacked.
std::optional<AppletBusClient::Replacement> AppletBusClient::serviceText(const std::string& text,
                                                                         std::string& error) {
  return replacementOf(call("org.tarvel.Applet", "ServiceText", g_variant_new("(s)", text.c_str()),
                            G_VARIANT_TYPE("(bs)"), error));
}

std::optional<AppletBusClient::Replacement> AppletBusClient::serviceFiles(
    const std::vector<std::string>& paths, std::string& error) {
  return replacementOf(call("org.tarvel.Applet", "ServiceFiles",
                            g_variant_new("(@as)", stringArrayVariant(paths)),
                            G_VARIANT_TYPE("(bs)"), error));
}

std::optional<AppletBusClient::Replacement> AppletBusClient::serviceURL(const std::string& url,
                                                                        std::string& error) {
  return replacementOf(call("org.tarvel.Applet", "ServiceURL", g_variant_new("(s)", url.c_str()),
                            G_VARIANT_TYPE("(bs)"), error));
}

}  // namespace tarvel::platform
