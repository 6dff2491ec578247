#pragma once

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <string>

namespace tarvel::platform::testing_support {

// A private session bus for the tests of one program, started once and kept until the
// program ends (its address goes into DBUS_SESSION_BUS_ADDRESS).
const std::string& privateSessionBus();

// A new connection to that bus, as another program would have.
GDBusConnection* newBusConnection();

// The reply of an asynchronous call, waited for while the main context runs (the called
// object lives in this process too).
struct CallResult {
  GVariant* reply = nullptr;
  std::string errorName;
  std::string errorMessage;
  bool done = false;
  ~CallResult() {
    if (reply) g_variant_unref(reply);
  }
};
void startCall(GDBusConnection* connection, const std::string& busName, const std::string& path,
               const char* interfaceName, const char* method, GVariant* arguments,
               CallResult& result);
// Runs the main context until the result is in (at most five seconds).
bool waitFor(CallResult& result);
// Runs the main context briefly, so messages on the way get delivered.
void spinMainContext(int milliseconds);

}  // namespace tarvel::platform::testing_support
