/*
 * Gives bus tests a private message bus and a way to call objects that live in their own process.
 * startCall() sends without blocking, callDone() stores the outcome in the caller's CallResult,
 * and waitFor() keeps iterating the default main context so that the called object and the reply
 * both get their turn. A blocking call would stall the thread that has to answer it.
 */
#include "BusTestSupport.h"

namespace tarvel::platform::testing_support {

const std::string& privateSessionBus() {
  static const std::string address = [] {
    GTestDBus* bus = g_test_dbus_new(G_TEST_DBUS_NONE);
    g_test_dbus_up(bus);
    // Left running: the daemon ends with this program (GTestDBus watches for that).
    return std::string(g_test_dbus_get_bus_address(bus));
  }();
  return address;
}

GDBusConnection* newBusConnection() {
  return g_dbus_connection_new_for_address_sync(
      privateSessionBus().c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr);
}

namespace {
void callDone(GObject* source, GAsyncResult* asyncResult, gpointer data) {
  auto* result = static_cast<CallResult*>(data);
  GError* error = nullptr;
  result->reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), asyncResult, &error);
  if (error) {
    // The name is read before stripping, which takes it out of the message. An error without a
    // remote name leaves errorName empty.
    gchar* remote = g_dbus_error_get_remote_error(error);
    result->errorName = remote ? remote : "";
    g_free(remote);
    g_dbus_error_strip_remote_error(error);
    result->errorMessage = error->message;
    g_error_free(error);
  }
  result->done = true;
}
}  // namespace

void startCall(GDBusConnection* connection, const std::string& busName, const std::string& path,
               const char* interfaceName, const char* method, GVariant* arguments,
               CallResult& result) {
  // The result is passed as a raw pointer, so it must outlive the call.
  g_dbus_connection_call(connection, busName.c_str(), path.c_str(), interfaceName, method,
                         arguments, nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, callDone,
                         &result);
}

bool waitFor(CallResult& result) {
  gint64 end = g_get_monotonic_time() + 5 * G_USEC_PER_SEC;
  // Iterating without blocking keeps the deadline in force; the short sleep avoids a busy loop.
  while (!result.done && g_get_monotonic_time() < end)
    if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(200);
  return result.done;
}

void spinMainContext(int milliseconds) {
  gint64 end = g_get_monotonic_time() + milliseconds * 1000;
  while (g_get_monotonic_time() < end) {
    if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(1000);
  }
}

}  // namespace tarvel::platform::testing_support
