// Send over a real bus (a private dbus-daemon): a client on its own connection keeps 32
// calls in flight against the applet's bus object in this process. The floor is the same
// client against a bare GDBus object that answers at once, on the same bus.
#include <benchmark/benchmark.h>
#include <gio/gio.h>

#include <atomic>
#include <fstream>
#include <string>
#include <thread>

#include "app/AppletBusPresence.h"
#include "support/AppletFixture.h"

namespace {

constexpr int kInFlight = 32;

long residentKilobytes() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return 0;
}

GTestDBus* privateBus() {
  static GTestDBus* bus = [] {
    GTestDBus* made = g_test_dbus_new(G_TEST_DBUS_NONE);
    g_test_dbus_up(made);
    return made;
  }();
  return bus;
}

GDBusConnection* newConnection() {
  return g_dbus_connection_new_for_address_sync(
      g_test_dbus_get_bus_address(privateBus()),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr);
}

// Keeps `kInFlight` calls going until `total` have been answered.
struct Caller {
  GDBusConnection* connection;
  std::string busName, path, interfaceName, method;
  GVariant* arguments;  // kept, sunk
  long total = 0, sent = 0, answered = 0, failed = 0;
  tarvel::platform::ManualRunLoop* loop = nullptr;

  void sendOne() {
    ++sent;
    g_dbus_connection_call(connection, busName.c_str(), path.c_str(), interfaceName.c_str(),
                           method.c_str(), g_variant_ref(arguments), nullptr,
                           G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &Caller::done, this);
  }
  static void done(GObject* source, GAsyncResult* result, gpointer data) {
    auto* self = static_cast<Caller*>(data);
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
    if (reply)
      g_variant_unref(reply);
    else
      ++self->failed;
    ++self->answered;
    if (self->sent < self->total) self->sendOne();
  }
  // The client runs on a thread of its own (as another program would), while this
  // thread serves: iterates the default context and runs the applet's deferred work.
  void run(long calls) {
    total = calls;
    sent = answered = 0;
    std::atomic<bool> finished{false};
    std::thread client([&] {
      GMainContext* context = g_main_context_new();
      g_main_context_push_thread_default(context);
      for (int i = 0; i < kInFlight && sent < total; ++i) sendOne();
      while (answered < total) g_main_context_iteration(context, TRUE);
      g_main_context_pop_thread_default(context);
      g_main_context_unref(context);
      finished = true;
      g_main_context_wakeup(nullptr);
    });
    while (!finished) {
      g_main_context_iteration(nullptr, TRUE);
      if (loop) loop->runPending();
    }
    client.join();
  }
};

void reportCalls(benchmark::State& state, long calls, long failed, long before, long after) {
  state.counters["calls/s"] =
      benchmark::Counter(static_cast<double>(calls), benchmark::Counter::kIsRate);
  state.counters["failed"] = static_cast<double>(failed);
  state.counters["rssGrowthKB"] = static_cast<double>(after - before);
}

void BM_SendOverTheBus(benchmark::State& state) {
  tarvel::testing::AppletFixture applet("function doinit() tarvel.DictsetValue{'d', 'k', 5} end\n");
  applet.launch();
  tarvel::AppletBusPresence presence(tarvel::loadBundleFacts(applet.bundlePath().string()));
  GDBusConnection* server = newConnection();
  std::string error;
  if (presence.bus().claim(error, server) != tarvel::platform::AppletBus::Claim::Owned) {
    state.SkipWithError(("no bus name: " + error).c_str());
    return;
  }
  presence.attach(applet.delegate());
  GDBusConnection* client = newConnection();
  Caller caller{client,
                presence.busName(),
                presence.objectPath(),
                "org.tarvel.Applet",
                "Send",
                g_variant_ref_sink(g_variant_new("(sss)", "Dict", "GetV", "[\"d\", \"k\"]"))};
  caller.loop = &applet.loop();
  caller.run(20000);  // warm-up: caches, the caller's user, allocator pools
  const long before = residentKilobytes();
  long calls = 0;
  for (auto _ : state) {
    caller.run(state.range(0));
    calls += state.range(0);
  }
  reportCalls(state, calls, caller.failed, before, residentKilobytes());
  presence.detach();
  g_variant_unref(caller.arguments);
  g_object_unref(client);
  g_object_unref(server);
}
BENCHMARK(BM_SendOverTheBus)
    ->Arg(200000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The floor: a GDBus object whose method answers a constant at once.
void BM_BareGdbusCall(benchmark::State& state) {
  static const char* xml =
      "<node><interface name='org.example.Echo'><method name='Send'><arg type='s' direction='in'/>"
      "<arg type='s' direction='in'/><arg type='s' direction='in'/><arg type='b' direction='out'/>"
      "<arg type='s' direction='out'/></method></interface></node>";
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(xml, nullptr);
  GDBusConnection* server = newConnection();
  GDBusInterfaceVTable vtable{
      [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
         GDBusMethodInvocation* invocation, gpointer) {
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(bs)", TRUE, "5"));
      },
      nullptr,
      nullptr,
      {}};
  g_dbus_connection_register_object(server, "/org/example/Echo", node->interfaces[0], &vtable,
                                    nullptr, nullptr, nullptr);
  GVariant* owned = g_dbus_connection_call_sync(
      server, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
      "RequestName", g_variant_new("(su)", "org.example.Echo", 4u), nullptr, G_DBUS_CALL_FLAGS_NONE,
      -1, nullptr, nullptr);
  if (owned) g_variant_unref(owned);
  GDBusConnection* client = newConnection();
  Caller caller{client,
                "org.example.Echo",
                "/org/example/Echo",
                "org.example.Echo",
                "Send",
                g_variant_ref_sink(g_variant_new("(sss)", "Dict", "GetV", "[\"d\", \"k\"]"))};
  caller.run(20000);
  const long before = residentKilobytes();
  long calls = 0;
  for (auto _ : state) {
    caller.run(state.range(0));
    calls += state.range(0);
  }
  reportCalls(state, calls, caller.failed, before, residentKilobytes());
  g_variant_unref(caller.arguments);
  g_object_unref(client);
  g_object_unref(server);
  g_dbus_node_info_unref(node);
}
BENCHMARK(BM_BareGdbusCall)
    ->Arg(200000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
