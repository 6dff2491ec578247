// Notices, sounds and the hand-over to a running applet, each against its floor:
//   postNotification from Lua vs a raw asynchronous Notify call (g_dbus_connection_call);
//   the first playSound of a WAV vs a raw playbin preroll, a restart vs a raw seek + PLAYING;
//   `tarvel Name.app FILE` and a `tarvel --service` round trip vs `gapplication launch`;
//   resident memory after 10,000 notices clicked and 1,000 sounds released.
// Runs on a private session bus (GTestDBus) with a stand-in notification server on a
// thread of its own. Sounds play into GStreamer's default sink (a fake one without a
// sound server).
#include <benchmark/benchmark.h>
#include <gio/gio.h>
#include <gst/gst.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "app/SimulatedPlatform.h"
#include "core/KestraneAppDelegate.h"
#include "desktop_bench_support.h"
#include "platform/common/GlibRunLoop.h"
#include "platform/linux/FreedesktopNotices.h"
#include "platform/linux/LoadedMedia.h"
#include "platform/sim/SimNotices.h"
#include "script/LuaScriptEngine.h"
#include "support/AppletFixture.h"

namespace fs = std::filesystem;

namespace {

using tarvel::bench::residentKilobytes;

// A notification server that answers every Notify with a fresh id, on its own thread.
class StandInServer {
 public:
  StandInServer() {
    thread_ = std::thread([this] { run(); });
    while (!ready_) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~StandInServer() {
    stop_ = true;
    g_main_context_wakeup(context_);
    thread_.join();
  }

 private:
  void run() {
    context_ = g_main_context_new();
    g_main_context_push_thread_default(context_);
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    static const char* xml =
        "<node><interface name='org.freedesktop.Notifications'><method name='Notify'>"
        "<arg type='s' direction='in'/><arg type='u' direction='in'/><arg type='s' direction='in'/>"
        "<arg type='s' direction='in'/><arg type='s' direction='in'/><arg type='as' "
        "direction='in'/>"
        "<arg type='a{sv}' direction='in'/><arg type='i' direction='in'/><arg type='u' "
        "direction='out'/></method><method name='CloseNotification'><arg type='u' "
        "direction='in'/></method><method name='GetCapabilities'><arg type='as' "
        "direction='out'/></method></interface></node>";
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(xml, nullptr);
    static const GDBusInterfaceVTable vtable = {
        [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
           GVariant*, GDBusMethodInvocation* invocation, gpointer data) {
          auto* self = static_cast<StandInServer*>(data);
          if (g_strcmp0(method, "Notify") == 0)
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", ++self->next_));
          else if (g_strcmp0(method, "GetCapabilities") == 0)
            g_dbus_method_invocation_return_value(invocation,
                                                  g_variant_new_parsed("(['actions'],)"));
          else
            g_dbus_method_invocation_return_value(invocation, nullptr);
        },
        nullptr,
        nullptr,
        {}};
    g_dbus_connection_register_object(bus, "/org/freedesktop/Notifications", node->interfaces[0],
                                      &vtable, this, nullptr, nullptr);
    g_bus_own_name_on_connection(bus, "org.freedesktop.Notifications", G_BUS_NAME_OWNER_FLAGS_NONE,
                                 nullptr, nullptr, nullptr, nullptr);
    ready_ = true;
    while (!stop_) g_main_context_iteration(context_, TRUE);
    g_dbus_node_info_unref(node);
    g_object_unref(bus);
    g_main_context_pop_thread_default(context_);
  }

 public:
  // Notify calls answered so far.
  guint32 answered() const { return next_; }

 private:
  std::thread thread_;
  GMainContext* context_ = nullptr;
  std::atomic<bool> ready_{false}, stop_{false};
  std::atomic<guint32> next_{0};
};

GTestDBus* privateBus() {
  static GTestDBus* bus = [] {
    GTestDBus* made = g_test_dbus_new(G_TEST_DBUS_NONE);
    g_test_dbus_up(made);
    return made;
  }();
  return bus;
}

StandInServer& server() {
  privateBus();
  static StandInServer* server = new StandInServer();
  return *server;
}

void drainMainContext() {
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
}

// Every 64 calls, untimed: waits until the server has answered all of them, so that no
// more calls are in flight than the bus allows one connection.
void settle(benchmark::State& state, guint32 sent) {
  if (sent % 64 != 0) return;
  state.PauseTiming();
  while (server().answered() < sent) {
    drainMainContext();
    std::this_thread::sleep_for(std::chrono::microseconds(50));
  }
  drainMainContext();
  state.ResumeTiming();
}

// A mono 16-bit PCM WAV of that many seconds at 8 kHz.
std::string writeWav(const fs::path& path, double seconds) {
  std::uint32_t data = static_cast<std::uint32_t>(seconds * 8000) * 2;
  auto u32 = [](std::uint32_t v) {
    return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
  };
  std::ofstream(path, std::ios::binary)
      << "RIFF" << u32(36 + data) << "WAVE"
      << "fmt " << u32(16) << std::string("\x01\x00\x01\x00", 4) << u32(8000) << u32(16000)
      << std::string("\x02\x00\x10\x00", 4) << "data" << u32(data) << std::string(data, '\0');
  return path.string();
}

// An applet on the real loop, with the desktop's notices or sounds in place of the sim's.
struct DesktopApplet {
  explicit DesktopApplet(const std::string& script) {
    root = fs::temp_directory_path() / ("tarvel-notice-bench-" + std::to_string(::getpid()));
    fs::create_directories(root / "Bench.app/Contents/Resources/Scripts");
    std::ofstream(root / "Bench.app/Contents/Resources/Scripts/main.scpt") << script;
    wav = writeWav(root / "Bench.app/Contents/Resources/tone.wav", 1);
    services = simulated.services(loop, log, defaults);
    services.notificationCenter = &notices;
    services.growl = &notices;
    services.sounds = &sounds;
    delegate = std::make_unique<tarvel::KestraneAppDelegate>(
        services, (root / "Bench.app").string(),
        [](tarvel::ScriptHost host) { return tarvel::makeLuaScriptEngine(std::move(host)); });
    delegate->awakeFromNib();
    delegate->applicationDidFinishLaunching();
  }
  ~DesktopApplet() {
    delegate.reset();
    fs::remove_all(root);
  }
  fs::path root;
  std::string wav;
  tarvel::platform::GlibRunLoop loop;
  tarvel::testing::CapturingLog log;
  tarvel::testing::MemoryUserDefaults defaults;
  tarvel::SimulatedPlatform simulated;
  tarvel::platform::FreedesktopNotices notices{loop, "Bench", nullptr};
  tarvel::platform::LoadedMedia sounds{"Bench"};
  tarvel::PlatformServices services;
  std::unique_ptr<tarvel::KestraneAppDelegate> delegate;
};

GVariant* notifyArguments() {
  GVariantBuilder actions, hints;
  g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
  g_variant_builder_add(&actions, "s", "default");
  g_variant_builder_add(&actions, "s", "T");
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&hints, "{sv}", "suppress-sound", g_variant_new_boolean(TRUE));
  return g_variant_new("(susssasa{sv}i)", "Bench", 0u, "", "T", "B", &actions, &hints, -1);
}

// The floor: the same Notify issued with an asynchronous call, its reply not waited for
// but taken when it comes (a client needs the notice's id to match its clicks; without a
// callback GDBus would ask for no reply at all).
void BM_RawAsyncNotify(benchmark::State& state) {
  server();
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  guint32 sent = server().answered();
  for (auto _ : state) {
    g_dbus_connection_call(
        bus, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
        "org.freedesktop.Notifications", "Notify", notifyArguments(), G_VARIANT_TYPE("(u)"),
        G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer) {
          GVariant* reply =
              g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
          if (reply) g_variant_unref(reply);
        },
        nullptr);
    drainMainContext();
    settle(state, ++sent);
  }
  g_object_unref(bus);
}
BENCHMARK(BM_RawAsyncNotify)->Unit(benchmark::kMicrosecond);

// postNotification from a Lua handler, through the center path (no delay) to the Notify.
void BM_PostNotificationFromLua(benchmark::State& state) {
  server();
  DesktopApplet applet(R"(
    function dopost()
      tarvel.postNotification{title = "T", informativeText = "B", deliveryAfterSec = 0,
                              soundName = ""}
    end
  )");
  drainMainContext();
  guint32 sent = server().answered();
  for (auto _ : state) {
    applet.delegate->doAppleScriptWithFunction("dopost", {});
    drainMainContext();
    settle(state, ++sent);
  }
}
BENCHMARK(BM_PostNotificationFromLua)->Unit(benchmark::kMicrosecond);

// For scale: the Growl form of the same notice (no delay, no timer).
void BM_PostGrowlNotificationFromLua(benchmark::State& state) {
  server();
  DesktopApplet applet(R"(
    function dopost()
      tarvel.postNotification{title = "T", informativeText = "B", postNotificationType = "Growl"}
    end
  )");
  drainMainContext();
  guint32 sent = server().answered();
  for (auto _ : state) {
    applet.delegate->doAppleScriptWithFunction("dopost", {});
    drainMainContext();
    settle(state, ++sent);
  }
}
BENCHMARK(BM_PostGrowlNotificationFromLua)->Unit(benchmark::kMicrosecond);

// For scale: the same handler without the post (the handler call and its context records).
void BM_EmptyHandlerForScale(benchmark::State& state) {
  DesktopApplet applet("function dopost() end");
  for (auto _ : state) {
    applet.delegate->doAppleScriptWithFunction("dopost", {});
    drainMainContext();
  }
}
BENCHMARK(BM_EmptyHandlerForScale)->Unit(benchmark::kMicrosecond);

// The floor of a first sound: a raw playbin preroll of the same file.
void BM_RawPlaybinPreroll(benchmark::State& state) {
  gst_init(nullptr, nullptr);
  fs::path file = fs::temp_directory_path() / "tarvel-bench-tone.wav";
  std::string uri = "file://" + writeWav(file, 1);
  for (auto _ : state) {
    GstElement* playbin = gst_element_factory_make("playbin", nullptr);
    g_object_set(playbin, "uri", uri.c_str(), nullptr);
    gst_element_set_state(playbin, GST_STATE_PAUSED);
    gst_element_get_state(playbin, nullptr, nullptr, 2 * GST_SECOND);
    gst_element_set_state(playbin, GST_STATE_PLAYING);
    state.PauseTiming();
    gst_element_set_state(playbin, GST_STATE_NULL);
    gst_object_unref(playbin);
    state.ResumeTiming();
  }
  fs::remove(file);
}
BENCHMARK(BM_RawPlaybinPreroll)->Unit(benchmark::kMillisecond);

// The first playSound of a WAV: load (preroll) and play; released afterwards (untimed).
void BM_FirstPlaySound(benchmark::State& state) {
  DesktopApplet applet(R"(
    function doplay() tarvel.playSound{sound = "tone"} end
    function dodrop() tarvel.playSound{sound = "tone", release = 1, command = "stop"} end
  )");
  for (auto _ : state) {
    applet.delegate->doAppleScriptWithFunction("doplay", {});
    state.PauseTiming();
    applet.delegate->doAppleScriptWithFunction("dodrop", {});
    drainMainContext();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_FirstPlaySound)->Unit(benchmark::kMillisecond);

// The floor of a restart: a raw flushing seek to the start and PLAYING.
void BM_RawSeekAndPlay(benchmark::State& state) {
  gst_init(nullptr, nullptr);
  fs::path file = fs::temp_directory_path() / "tarvel-bench-tone2.wav";
  std::string uri = "file://" + writeWav(file, 1);
  GstElement* playbin = gst_element_factory_make("playbin", nullptr);
  g_object_set(playbin, "uri", uri.c_str(), nullptr);
  gst_element_set_state(playbin, GST_STATE_PAUSED);
  gst_element_get_state(playbin, nullptr, nullptr, 2 * GST_SECOND);
  for (auto _ : state) {
    gst_element_set_state(playbin, GST_STATE_PAUSED);
    gst_element_seek_simple(playbin, GST_FORMAT_TIME,
                            static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE),
                            0);
    gst_element_set_state(playbin, GST_STATE_PLAYING);
  }
  gst_element_set_state(playbin, GST_STATE_NULL);
  gst_object_unref(playbin);
  fs::remove(file);
}
BENCHMARK(BM_RawSeekAndPlay)->Unit(benchmark::kMicrosecond);

// A restart of a loaded sound from Lua (no command: stop, then play from the start).
void BM_RestartPlaySound(benchmark::State& state) {
  DesktopApplet applet("function doplay() tarvel.playSound{sound = 'tone'} end");
  applet.delegate->doAppleScriptWithFunction("doplay", {});
  for (auto _ : state) applet.delegate->doAppleScriptWithFunction("doplay", {});
}
BENCHMARK(BM_RestartPlaySound)->Unit(benchmark::kMicrosecond);

// Resident memory growth over 10,000 notices posted and clicked (simulated center) and
// 1,000 sounds loaded, played and released (GStreamer), after a warm-up of each.
void BM_NoticesClickedAndSoundsReleasedMemory(benchmark::State& state) {
  tarvel::testing::AppletFixture applet(R"(
    function dopost(n) tarvel.postNotification{title = "T" .. n, deliveryAfterSec = 0,
                                               handler = "Seen", actionButtonTitle = "Go"} end
    function donotificationseen() end
  )");
  applet.launch();
  DesktopApplet sounds(R"(
    function doplay() tarvel.playSound{sound = "tone", release = 1, stop = 1} end
  )");
  auto notices = [&](int count) {
    for (int i = 0; i < count; ++i) {
      applet.delegate().doAppleScriptWithFunction("dopost", {tarvel::ScriptValue(i)});
      applet.loop().advance(0);
      auto& center = applet.notices().center;
      center.click(center.shown().back().id, tarvel::platform::SimNoticeCenter::Click::Action);
    }
  };
  auto playAndRelease = [&](int count) {
    for (int i = 0; i < count; ++i) {
      sounds.delegate->doAppleScriptWithFunction("doplay", {});
      drainMainContext();
    }
  };
  for (auto _ : state) {
    notices(500);
    playAndRelease(50);
    long before = residentKilobytes();
    notices(10000);
    long afterNotices = residentKilobytes();
    playAndRelease(1000);
    long after = residentKilobytes();
    state.counters["notices_growth_kB"] = static_cast<double>(afterNotices - before);
    state.counters["sounds_growth_kB"] = static_cast<double>(after - afterNotices);
    state.counters["total_growth_kB"] = static_cast<double>(after - before);
  }
}
BENCHMARK(BM_NoticesClickedAndSoundsReleasedMemory)->Iterations(1)->Unit(benchmark::kSecond);

// Runs a command line and waits for its end.
void runCommand(const std::string& line) {
  int status = std::system(line.c_str());
  (void)status;
}

// The running applet (headless, on the bus) that the hand-over benchmarks talk to.
struct RunningApplet {
  RunningApplet() {
    privateBus();
    root = fs::temp_directory_path() / ("tarvel-handover-bench-" + std::to_string(::getpid()));
    fs::create_directories(root / "Probe.app/Contents/Resources/Scripts");
    std::ofstream(root / "Probe.app/Contents/Resources/Scripts/main.scpt")
        << "function doinit() end\nfunction doopenfile(p) end\n"
           "function dotextservice(t) return {replaceString = t} end\n";
    std::ofstream(root / "Probe.app/Contents/Info.plist")
        << "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>CFBundleIdentifier</key>"
           "<string>org.example.BenchProbe</string></dict></plist>";
    bundle = (root / "Probe.app").string();
    // Its standard input stays open (the pipe) until the benchmarks end.
    input = ::popen(
        ("'" TARVEL_BINARY_DIR "/bin/tarvel' --headless --bus '" + bundle + "' > /dev/null 2>&1")
            .c_str(),
        "w");
    runCommand(
        "for i in $(seq 200); do gdbus call --session -d org.freedesktop.DBus -o "
        "/org/freedesktop/DBus -m org.freedesktop.DBus.NameHasOwner org.example.BenchProbe "
        "| grep -q true && break; sleep 0.02; done");
  }
  ~RunningApplet() {
    if (input) ::pclose(input);
    fs::remove_all(root);
  }
  fs::path root;
  std::string bundle;
  FILE* input = nullptr;
};

RunningApplet& runningApplet() {
  static RunningApplet* applet = new RunningApplet();
  return *applet;
}

// The floor: gapplication launch ID FILE against the running name owner.
void BM_GapplicationLaunch(benchmark::State& state) {
  RunningApplet& applet = runningApplet();
  (void)applet;
  for (auto _ : state) runCommand("gapplication launch org.example.BenchProbe /etc/hostname");
}
BENCHMARK(BM_GapplicationLaunch)->Unit(benchmark::kMillisecond);

// A second `tarvel Name.app FILE` handing the file to the running instance.
void BM_SecondInstanceHandOver(benchmark::State& state) {
  RunningApplet& applet = runningApplet();
  std::string line = "'" TARVEL_BINARY_DIR "/bin/tarvel' --headless --bus '" + applet.bundle +
                     "' /etc/hostname < /dev/null > /dev/null";
  for (auto _ : state) runCommand(line);
}
BENCHMARK(BM_SecondInstanceHandOver)->Unit(benchmark::kMillisecond);

// A `tarvel --service` round trip: text in, the replacement out.
void BM_ServiceRoundTrip(benchmark::State& state) {
  RunningApplet& applet = runningApplet();
  std::string line = "echo text | '" TARVEL_BINARY_DIR "/bin/tarvel' --service '" + applet.bundle +
                     "' > /dev/null";
  for (auto _ : state) runCommand(line);
}
BENCHMARK(BM_ServiceRoundTrip)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
