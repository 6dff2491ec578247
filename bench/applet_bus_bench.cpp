// Send over a real bus (a private dbus-daemon): a client in a process of its own keeps 32
// calls in flight against the applet's bus object in this process. The floor is the same
// client against a bare GDBus object that answers at once, on the same bus.
#include <benchmark/benchmark.h>
#include <gio/gio.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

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

void reportCalls(benchmark::State& state, long calls, long failed, long before, long after) {
  state.counters["calls/s"] =
      benchmark::Counter(static_cast<double>(calls), benchmark::Counter::kIsRate);
  state.counters["failed"] = static_cast<double>(failed);
  state.counters["rssGrowthKB"] = static_cast<double>(after - before);
}

// What the client process measured: its timed calls took `seconds`, `failed` of them failed.
struct ClientRun {
  bool ran = false;
  double seconds = 0;
  long failed = 0;
};

// Runs the client (bench/bus_call_client.c), a process of its own as another program would
// be, against the object until it has made `calls` calls after `warmUp` untimed ones. This
// thread serves meanwhile: it iterates the default context and runs the applet's deferred
// work.
ClientRun runClient(const std::string& busName, const std::string& path,
                    const std::string& interfaceName, const std::string& method, long calls,
                    long warmUp, tarvel::platform::ManualRunLoop* loop) {
  std::vector<std::string> words = {TARVEL_BINARY_DIR "/bin/bus_call_client",
                                    g_test_dbus_get_bus_address(privateBus()),
                                    busName,
                                    path,
                                    interfaceName,
                                    method,
                                    "('Dict', 'GetV', '[\"d\", \"k\"]')",
                                    std::to_string(calls),
                                    std::to_string(kInFlight),
                                    std::to_string(warmUp)};
  std::vector<char*> argv;
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  GPid pid = 0;
  gint output = -1;
  ClientRun run;
  if (!g_spawn_async_with_pipes(nullptr, argv.data(), nullptr, G_SPAWN_DO_NOT_REAP_CHILD, nullptr,
                                nullptr, &pid, nullptr, &output, nullptr, nullptr))
    return run;
  bool ended = false;
  g_child_watch_add(
      pid, [](GPid, gint, gpointer data) { *static_cast<bool*>(data) = true; }, &ended);
  while (!ended) {
    g_main_context_iteration(nullptr, TRUE);
    if (loop) loop->runPending();
  }
  g_spawn_close_pid(pid);
  char text[128] = {};
  ssize_t n = ::read(output, text, sizeof text - 1);
  ::close(output);
  run.ran = n > 0 && std::sscanf(text, "%lf %ld", &run.seconds, &run.failed) == 2;
  return run;
}

// Serves the client's calls `calls` at a time (one benchmark iteration each) and reports
// the rate, the failures and the growth of resident memory over the timed calls.
void measureCalls(benchmark::State& state, const std::string& busName, const std::string& path,
                  const std::string& interfaceName, tarvel::platform::ManualRunLoop* loop) {
  // The warm-up fills caches, the caller's user and allocator pools.
  ClientRun warm = runClient(busName, path, interfaceName, "Send", 1000, 19000, loop);
  if (!warm.ran) {
    state.SkipWithError("the client did not run");
    return;
  }
  const long before = residentKilobytes();
  long calls = 0, failed = 0;
  for (auto _ : state) {
    ClientRun run = runClient(busName, path, interfaceName, "Send", state.range(0), 0, loop);
    state.SetIterationTime(run.seconds);
    calls += state.range(0);
    failed += run.ran ? run.failed : state.range(0);
  }
  reportCalls(state, calls, failed, before, residentKilobytes());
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
  measureCalls(state, presence.busName(), presence.objectPath(), "org.tarvel.Applet",
               &applet.loop());
  presence.detach();
  g_object_unref(server);
}
BENCHMARK(BM_SendOverTheBus)
    ->Arg(200000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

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
  measureCalls(state, "org.example.Echo", "/org/example/Echo", "org.example.Echo", nullptr);
  g_object_unref(server);
  g_dbus_node_info_unref(node);
}
BENCHMARK(BM_BareGdbusCall)
    ->Arg(200000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

}  // namespace

BENCHMARK_MAIN();
