// A click on a notice: ActionInvoked emitted by the notification server (a connection of its
// own, as a server runs in a process of its own) until the notice's click handler has run,
// against a bare GDBus subscriber that receives the same signal from the same emitter.
// Both run on a private session bus; the signal goes to its receiver alone, as servers send
// it to the client that posted the notice. The measured span of the applet ends after its
// (empty) Lua handler, so it holds the handler's start with room to spare.
#include <benchmark/benchmark.h>
#include <gio/gio.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "app/SimulatedPlatform.h"
#include "core/KestraneAppDelegate.h"
#include "desktop_bench_support.h"
#include "platform/common/GlibRunLoop.h"
#include "platform/linux/FreedesktopNotices.h"
#include "script/LuaScriptEngine.h"
#include "support/AppletFixture.h"

namespace fs = std::filesystem;

namespace {

using tarvel::bench::residentKilobytes;

constexpr const char* kServerName = "org.freedesktop.Notifications";
constexpr const char* kServerPath = "/org/freedesktop/Notifications";

GTestDBus* privateBus() {
  static GTestDBus* bus = [] {
    GTestDBus* made = g_test_dbus_new(G_TEST_DBUS_NONE);
    g_test_dbus_up(made);
    return made;
  }();
  return bus;
}

// A connection of its own to the private bus (not the process's shared one).
GDBusConnection* newConnection() {
  return g_dbus_connection_new_for_address_sync(
      g_test_dbus_get_bus_address(privateBus()),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr);
}

// The notification server: owns the name on its own connection, answers Notify with a fresh
// id from a thread of its own, and emits ActionInvoked when asked (from any thread).
class Emitter {
 public:
  Emitter() {
    thread_ = std::thread([this] { run(); });
    while (!ready_) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~Emitter() {
    stop_ = true;
    g_main_context_wakeup(context_);
    thread_.join();
  }

  // Notify calls whose answer has been sent.
  guint32 replied() const { return replied_; }

  void actionInvoked(const char* destination, guint32 id, const char* action) {
    g_dbus_connection_emit_signal(connection_, destination, kServerPath, kServerName,
                                  "ActionInvoked", g_variant_new("(us)", id, action), nullptr);
  }

 private:
  void run() {
    context_ = g_main_context_new();
    g_main_context_push_thread_default(context_);
    connection_ = newConnection();
    static const char* xml =
        "<node><interface name='org.freedesktop.Notifications'>"
        "<method name='Notify'><arg type='s'/><arg type='u'/><arg type='s'/><arg type='s'/>"
        "<arg type='s'/><arg type='as'/><arg type='a{sv}'/><arg type='i'/>"
        "<arg type='u' direction='out'/></method>"
        "<method name='CloseNotification'><arg type='u'/></method>"
        "<method name='GetCapabilities'><arg type='as' direction='out'/></method>"
        "</interface></node>";
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(xml, nullptr);
    static const GDBusInterfaceVTable vtable = {
        [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
           GVariant*, GDBusMethodInvocation* invocation, gpointer data) {
          auto* self = static_cast<Emitter*>(data);
          if (g_strcmp0(method, "Notify") == 0) {
            g_dbus_method_invocation_return_value(invocation,
                                                  g_variant_new("(u)", self->replied_ + 1));
            ++self->replied_;  // after the answer: a signal emitted now follows it
          } else if (g_strcmp0(method, "GetCapabilities") == 0) {
            g_dbus_method_invocation_return_value(invocation,
                                                  g_variant_new_parsed("(['actions'],)"));
          } else {
            g_dbus_method_invocation_return_value(invocation, nullptr);
          }
        },
        nullptr,
        nullptr,
        {}};
    g_dbus_connection_register_object(connection_, kServerPath, node->interfaces[0], &vtable, this,
                                      nullptr, nullptr);
    GVariant* owned = g_dbus_connection_call_sync(
        connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "RequestName", g_variant_new("(su)", kServerName, 4u /* do not queue */),
        G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    if (owned) g_variant_unref(owned);
    ready_ = true;
    while (!stop_) g_main_context_iteration(context_, TRUE);
    g_dbus_node_info_unref(node);
    g_object_unref(connection_);
    g_main_context_pop_thread_default(context_);
  }

  std::thread thread_;
  GMainContext* context_ = nullptr;
  GDBusConnection* connection_ = nullptr;
  std::atomic<bool> ready_{false}, stop_{false};
  std::atomic<guint32> replied_{0};
};

Emitter& emitter() {
  static Emitter* made = new Emitter();
  return *made;
}

void drainFor(std::chrono::microseconds span) {
  auto end = std::chrono::steady_clock::now() + span;
  while (std::chrono::steady_clock::now() < end) {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    std::this_thread::sleep_for(std::chrono::microseconds(20));
  }
}

// Runs the main context until the condition holds, or for at most 2 s (a lost signal
// ends the benchmark instead of hanging it); answers whether it holds.
template <typename Condition>
bool runUntil(Condition condition) {
  bool expired = false;
  guint guard = g_timeout_add(
      2000,
      [](gpointer flag) {
        *static_cast<bool*>(flag) = true;
        return G_SOURCE_REMOVE;
      },
      &expired);
  while (!condition() && !expired) g_main_context_iteration(nullptr, TRUE);
  if (!expired) g_source_remove(guard);
  return condition();
}

double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The floor: a bare subscriber on its own connection, subscribed as the applet subscribes,
// receiving ActionInvoked on the main context.
void BM_RawActionInvokedDelivery(benchmark::State& state) {
  Emitter& server = emitter();
  GDBusConnection* connection = newConnection();
  static int received = 0;
  guint subscription = g_dbus_connection_signal_subscribe(
      connection, kServerName, kServerName, "ActionInvoked", kServerPath, nullptr,
      G_DBUS_SIGNAL_FLAGS_NONE,
      [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
         GVariant* parameters, gpointer) {
        if (g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) ++received;
      },
      nullptr, nullptr);
  const char* self = g_dbus_connection_get_unique_name(connection);
  drainFor(std::chrono::milliseconds(20));
  guint32 id = 0;
  for (auto _ : state) {
    // The same pause as before each click below: a click comes to an idle program.
    drainFor(std::chrono::milliseconds(1));
    int before = received;
    auto start = std::chrono::steady_clock::now();
    server.actionInvoked(self, ++id, "default");
    bool arrived = runUntil([&] { return received != before; });
    state.SetIterationTime(secondsSince(start));
    if (!arrived) {
      state.SkipWithError("a signal was lost");
      break;
    }
  }
  g_dbus_connection_signal_unsubscribe(connection, subscription);
  g_object_unref(connection);
}
BENCHMARK(BM_RawActionInvokedDelivery)->UseManualTime()->Unit(benchmark::kMicrosecond);

// For scale: the notices object alone, a Growl notice's click reaching its click listener
// (no applet, no script).
void BM_ActionInvokedToClickListener(benchmark::State& state) {
  Emitter& server = emitter();
  tarvel::platform::GlibRunLoop loop;
  tarvel::platform::FreedesktopNotices notices{loop, "Bench", nullptr};
  int clicks = 0;
  notices.setClickListener([&clicks](const tarvel::ScriptRecord&) { ++clicks; });
  GDBusConnection* shared = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  const char* self = g_dbus_connection_get_unique_name(shared);
  drainFor(std::chrono::milliseconds(20));
  tarvel::platform::GrowlNotification notice;
  notice.title = "T";
  for (auto _ : state) {
    guint32 expected = server.replied() + 1;
    notices.notify(notice);
    while (server.replied() < expected) drainFor(std::chrono::microseconds(50));
    drainFor(std::chrono::milliseconds(1));
    int before = clicks;
    auto start = std::chrono::steady_clock::now();
    server.actionInvoked(self, expected, "default");
    bool arrived = runUntil([&] { return clicks != before; });
    state.SetIterationTime(secondsSince(start));
    if (!arrived) {
      state.SkipWithError("a click was lost");
      break;
    }
  }
  g_object_unref(shared);
}
BENCHMARK(BM_ActionInvokedToClickListener)->UseManualTime()->Unit(benchmark::kMicrosecond);

// An applet on the real loop whose notices go to the emitter's server; its click handler
// counts the clicks.
struct ClickApplet {
  ClickApplet() {
    root = fs::temp_directory_path() / ("tarvel-click-bench-" + std::to_string(::getpid()));
    fs::create_directories(root / "Bench.app/Contents/Resources/Scripts");
    std::ofstream(root / "Bench.app/Contents/Resources/Scripts/main.scpt") << R"(
      function dopost()
        tarvel.postNotification{title = "T", deliveryAfterSec = 0, soundName = "",
                                handler = "Clicked"}
      end
      clicks = 0
      function donotificationclicked(record) clicks = clicks + 1 end
      function doreport() tarvel.NSLog("clicks " .. clicks) end
    )";
    services = simulated.services(loop, log, defaults);
    services.notificationCenter = &notices;
    services.growl = &notices;
    delegate = std::make_unique<tarvel::KestraneAppDelegate>(
        services, (root / "Bench.app").string(),
        [](tarvel::ScriptHost host) { return tarvel::makeLuaScriptEngine(std::move(host)); });
    delegate->awakeFromNib();
    delegate->applicationDidFinishLaunching();
    shared = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    self = g_dbus_connection_get_unique_name(shared);
    drainFor(std::chrono::milliseconds(20));
  }
  ~ClickApplet() {
    delegate.reset();
    g_object_unref(shared);
    fs::remove_all(root);
  }
  // Posts a notice and waits until the server has answered it; answers its server id.
  guint32 post(std::chrono::microseconds settle) {
    guint32 expected = emitter().replied() + 1;
    delegate->doAppleScriptWithFunction("dopost", {});
    while (emitter().replied() < expected) drainFor(std::chrono::microseconds(50));
    drainFor(settle);  // the answer reaches the applet
    return expected;
  }
  bool click(guint32 id) {
    emitter().actionInvoked(self.c_str(), id, "default");
    return runUntil([this] { return notices.shownCount() == 0; });
  }
  // Whether the handler ran for each of that many clicks.
  bool handlerRan(std::int64_t clicks) {
    delegate->doAppleScriptWithFunction("doreport", {});
    return !log.lines.empty() && log.lines.back() == "clicks " + std::to_string(clicks);
  }

  fs::path root;
  tarvel::platform::GlibRunLoop loop;
  tarvel::testing::CapturingLog log;
  tarvel::testing::MemoryUserDefaults defaults;
  tarvel::SimulatedPlatform simulated;
  tarvel::platform::FreedesktopNotices notices{loop, "Bench", nullptr};
  tarvel::PlatformServices services;
  std::unique_ptr<tarvel::KestraneAppDelegate> delegate;
  GDBusConnection* shared = nullptr;
  std::string self;
};

// The applet: a notice posted through the center path (untimed), then its ActionInvoked
// "default" until the handler its record names has run.
void BM_ActionInvokedToClickHandler(benchmark::State& state) {
  ClickApplet applet;
  for (auto _ : state) {
    guint32 id = applet.post(std::chrono::milliseconds(1));
    auto start = std::chrono::steady_clock::now();
    bool clicked = applet.click(id);
    state.SetIterationTime(secondsSince(start));
    if (!clicked) {
      state.SkipWithError("a click was lost");
      break;
    }
  }
  // Every click ran the handler, or the figure means nothing.
  if (!applet.handlerRan(state.iterations()))
    state.SkipWithError("the handler did not run for every click");
}
BENCHMARK(BM_ActionInvokedToClickHandler)->UseManualTime()->Unit(benchmark::kMicrosecond);

// Resident memory growth over 10,000 notices posted to the server and clicked there, after
// a warm-up of 1,000.
void BM_NoticesClickedOnTheServerMemory(benchmark::State& state) {
  ClickApplet applet;
  bool lost = false;
  auto postAndClick = [&](int count) {
    for (int i = 0; i < count && !lost; ++i)
      lost = !applet.click(applet.post(std::chrono::microseconds(0)));
  };
  for (auto _ : state) {
    postAndClick(1000);
    long before = residentKilobytes();
    postAndClick(10000);
    long after = residentKilobytes();
    state.counters["growth_kB"] = static_cast<double>(after - before);
    state.counters["shown_after"] = static_cast<double>(applet.notices.shownCount());
  }
  if (lost || !applet.handlerRan(11000))
    state.SkipWithError("the handler did not run for every click");
}
BENCHMARK(BM_NoticesClickedOnTheServerMemory)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
