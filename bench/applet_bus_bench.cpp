// Send over a real bus (a private dbus-daemon): a client in a process of its own keeps 32
// calls in flight against the applet's bus object in this process. The floor is the same
// client against a bare object that answers at once, on the same bus: one made with GDBus
// and one made with sd-bus served from the main context, as the applet's object is. Each is
// measured with two clients: a lean one on sd-bus (bus_call_client_sdbus.c), whose own cost is the
// least a bus client adds, and one on GDBus (bus_call_client.c), as most desktop programs
// calling an applet would be.
#include <benchmark/benchmark.h>
#include <gio/gio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/AppletBusPresence.h"
#include "desktop_bench_support.h"
#include "platform/common/SdBusSource.h"
#include "support/AppletFixture.h"

namespace {

using tarvel::bench::residentKilobytes;

constexpr int kInFlight = 32;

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

// The growth of resident memory is reported over all timed calls and over their second
// half alone: memory that grows with the calls grows in both, pools filled once only in
// the first.
void reportCalls(benchmark::State& state, long calls, long failed, long before, long middle,
                 long after) {
  state.counters["calls/s"] =
      benchmark::Counter(static_cast<double>(calls), benchmark::Counter::kIsRate);
  state.counters["failed"] = static_cast<double>(failed);
  state.counters["rssGrowthKB"] = static_cast<double>(after - before);
  state.counters["rssGrowth2ndHalfKB"] = static_cast<double>(after - middle);
}

// What the client process measured: its timed calls took `seconds`, `failed` of them failed.
struct ClientRun {
  bool ran = false;
  double seconds = 0;
  long failed = 0;
};

enum class Client { SdBus, Gdbus };

// Runs the client (bench/bus_call_client*.c), a process of its own as another program would
// be, against the object until it has made `calls` calls after `warmUp` untimed ones. This
// thread serves meanwhile: it iterates the default context and runs the applet's deferred
// work.
ClientRun runClient(Client client, const std::string& busName, const std::string& path,
                    const std::string& interfaceName, const std::string& method, long calls,
                    long warmUp, tarvel::platform::ManualRunLoop* loop) {
  const std::string address = g_test_dbus_get_bus_address(privateBus());
  std::vector<std::string> words;
  if (client == Client::Gdbus)
    words = {TARVEL_BINARY_DIR "/bin/bus_call_client",
             address,
             busName,
             path,
             interfaceName,
             method,
             "('Dict', 'GetV', '[\"d\", \"k\"]')",
             std::to_string(calls),
             std::to_string(kInFlight),
             std::to_string(warmUp)};
  else
    words = {TARVEL_BINARY_DIR "/bin/bus_call_client_sdbus",
             address,
             busName,
             path,
             interfaceName,
             method,
             std::to_string(calls),
             std::to_string(kInFlight),
             std::to_string(warmUp),
             "Dict",
             "GetV",
             "[\"d\", \"k\"]"};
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
void measureCalls(benchmark::State& state, Client client, const std::string& busName,
                  const std::string& path, const std::string& interfaceName,
                  tarvel::platform::ManualRunLoop* loop, pid_t server = 0) {
  // The warm-up fills caches, the caller's user and allocator pools.
  ClientRun warm = runClient(client, busName, path, interfaceName, "Send", 1000, 19000, loop);
  if (!warm.ran) {
    state.SkipWithError("the client did not run");
    return;
  }
  const long before = residentKilobytes(server);
  long calls = 0, failed = 0, middle = before;
  for (auto _ : state) {
    // Two client runs of half the calls each, the resident memory read between them.
    const long half = state.range(0) / 2;
    ClientRun first = runClient(client, busName, path, interfaceName, "Send", half, 0, loop);
    middle = residentKilobytes(server);
    ClientRun second = runClient(client, busName, path, interfaceName, "Send", half, 0, loop);
    state.SetIterationTime(first.seconds + second.seconds);
    calls += 2 * half;
    failed += (first.ran ? first.failed : half) + (second.ran ? second.failed : half);
  }
  reportCalls(state, calls, failed, before, middle, residentKilobytes(server));
}

void BM_SendOverTheBus(benchmark::State& state, Client client) {
  tarvel::testing::AppletFixture applet("function doinit() tarvel.DictsetValue{'d', 'k', 5} end\n");
  applet.launch();
  tarvel::AppletBusPresence presence(tarvel::loadBundleFacts(applet.bundlePath().string()));
  std::string error;
  if (presence.bus().claim(error, g_test_dbus_get_bus_address(privateBus())) !=
      tarvel::platform::AppletBus::Claim::Owned) {
    state.SkipWithError(("no bus name: " + error).c_str());
    return;
  }
  presence.attach(applet.delegate());
  measureCalls(state, client, presence.busName(), presence.objectPath(), "org.tarvel.Applet",
               &applet.loop());
  presence.detach();
}
BENCHMARK_CAPTURE(BM_SendOverTheBus, sdbus_client, Client::SdBus)
    ->Arg(200000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();
BENCHMARK_CAPTURE(BM_SendOverTheBus, gdbus_client, Client::Gdbus)
    ->Arg(200000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

// The same calls served by the program itself, `tarvel --headless --bus`, on its own run
// loop: the whole road of a call from another program, GDBus's hand-over to the main
// context and the hop to the run loop included.
void BM_SendToTheRunningProgram(benchmark::State& state, Client client) {
  char pattern[] = "/tmp/tarvel-bus-bench-XXXXXX";
  const std::string root = ::mkdtemp(pattern);
  const std::string bundle = root + "/Probe.app";
  g_mkdir_with_parents((bundle + "/Contents/Resources/Scripts").c_str(), 0755);
  std::ofstream(bundle + "/Contents/Resources/Scripts/main.scpt")
      << "function doinit() tarvel.DictsetValue{'d', 'k', 5} end\n";
  std::vector<std::string> words = {TARVEL_BINARY_DIR "/bin/tarvel", "--headless", "--bus", bundle};
  std::vector<char*> argv;
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  gchar** environment = g_get_environ();
  environment = g_environ_setenv(environment, "DBUS_SESSION_BUS_ADDRESS",
                                 g_test_dbus_get_bus_address(privateBus()), TRUE);
  environment = g_environ_setenv(environment, "XDG_CONFIG_HOME", (root + "/config").c_str(), TRUE);
  GPid pid = 0;
  gint input = -1;
  // Its input stays open until the end; its output goes nowhere.
  const bool started = g_spawn_async_with_pipes(
      nullptr, argv.data(), environment,
      static_cast<GSpawnFlags>(G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_STDOUT_TO_DEV_NULL |
                               G_SPAWN_STDERR_TO_DEV_NULL),
      nullptr, nullptr, &pid, &input, nullptr, nullptr, nullptr);
  g_strfreev(environment);
  GDBusConnection* watcher = newConnection();
  bool up = false;
  for (int i = 0; started && i < 1000 && !up; ++i) {
    GVariant* owned = g_dbus_connection_call_sync(
        watcher, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "NameHasOwner", g_variant_new("(s)", "local.tarvel.Probe"), G_VARIANT_TYPE("(b)"),
        G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    gboolean has = FALSE;
    if (owned) {
      g_variant_get(owned, "(b)", &has);
      g_variant_unref(owned);
    }
    up = has;
    if (!up) g_usleep(10000);
  }
  g_object_unref(watcher);
  if (!up) {
    state.SkipWithError("the program did not come up on the bus");
  } else {
    measureCalls(state, client, "local.tarvel.Probe", "/local/tarvel/Probe", "org.tarvel.Applet",
                 nullptr, pid);
  }
  if (input >= 0) ::close(input);  // the program quits at the end of its input
  int status = 0;
  if (started) ::waitpid(pid, &status, 0);
  std::filesystem::remove_all(root);
}
BENCHMARK_CAPTURE(BM_SendToTheRunningProgram, sdbus_client, Client::SdBus)
    ->Arg(200000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();
BENCHMARK_CAPTURE(BM_SendToTheRunningProgram, gdbus_client, Client::Gdbus)
    ->Arg(200000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

// The floor: a GDBus object whose method answers a constant at once.
void BM_BareGdbusCall(benchmark::State& state, Client client) {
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
  measureCalls(state, client, "org.example.Echo", "/org/example/Echo", "org.example.Echo", nullptr);
  g_object_unref(server);
  g_dbus_node_info_unref(node);
}
BENCHMARK_CAPTURE(BM_BareGdbusCall, sdbus_client, Client::SdBus)
    ->Arg(200000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();
BENCHMARK_CAPTURE(BM_BareGdbusCall, gdbus_client, Client::Gdbus)
    ->Arg(200000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

// The lean floor: an sd-bus object, served from this thread's main context by the same
// source as the applet's, whose method answers a constant at once.
void BM_BareSdBusCall(benchmark::State& state, Client client) {
  static const sd_bus_vtable table[] = {SD_BUS_VTABLE_START(0),
                                        SD_BUS_METHOD(
                                            "Send", "sss", "bs",
                                            [](sd_bus_message* call, void*, sd_bus_error*) {
                                              return sd_bus_reply_method_return(call, "bs", 1, "5");
                                            },
                                            SD_BUS_VTABLE_UNPRIVILEGED),
                                        SD_BUS_VTABLE_END};
  sd_bus* bus = nullptr;
  sd_bus_slot* slot = nullptr;
  int r = sd_bus_new(&bus);
  if (r >= 0) r = sd_bus_set_address(bus, g_test_dbus_get_bus_address(privateBus()));
  if (r >= 0) r = sd_bus_set_bus_client(bus, 1);
  if (r >= 0) r = sd_bus_start(bus);
  if (r >= 0)
    r = sd_bus_add_object_vtable(bus, &slot, "/org/example/LeanEcho", "org.example.LeanEcho", table,
                                 nullptr);
  if (r >= 0) r = sd_bus_request_name(bus, "org.example.LeanEcho", 0);
  if (r < 0) {
    state.SkipWithError("the sd-bus object could not be exported");
  } else {
    GSource* source = tarvel::platform::attachBusToMainContext(bus, nullptr);
    measureCalls(state, client, "org.example.LeanEcho", "/org/example/LeanEcho",
                 "org.example.LeanEcho", nullptr);
    g_source_destroy(source);
    g_source_unref(source);
  }
  sd_bus_slot_unref(slot);
  sd_bus_flush_close_unref(bus);
}
BENCHMARK_CAPTURE(BM_BareSdBusCall, sdbus_client, Client::SdBus)
    ->Arg(200000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();
BENCHMARK_CAPTURE(BM_BareSdBusCall, gdbus_client, Client::Gdbus)
    ->Arg(200000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

}  // namespace

BENCHMARK_MAIN();
