// System notifications and folder watching on the desktop backend, each against its floor
// in the same run:
// - signal to Lua handler entry (Tarvel's distributed center, a real Lua applet) against a
//   bare GDBus subscription, same bus and emitter, 1,000 signals/s;
// - a burst of 10,000 files from one `touch` and 100 new folders of 100 files each in a
//   watched folder: deliveries, folders reported and CPU against a bare inotify reader; the
//   same burst while the first handler runs 3 s;
// - harkwell --stdout on 200,000 signals at 20,000/s against dbus-monitor on the same
//   stream: CPU, peak resident memory, memory after 10,000 and at the end;
// - an applet with 20 names, 3 store keys and a 1,000-folder tree: wake-ups in 10 s.
// Needs a display and a session bus:
//   xvfb-run -a dbus-run-session -- build/bin/desktop_notification_bench
#include <benchmark/benchmark.h>
#include <gio/gio.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "core/KestraneAppDelegate.h"
#include "desktop_bench_support.h"
#include "platform/common/GlibRunLoop.h"
#include "platform/linux/DbusDistributedNotificationCenter.h"
#include "platform/linux/InotifyFolderStreams.h"
#include "platform/sim/SimDesktop.h"
#include "script/LuaScriptEngine.h"
#include "support/AppletFixture.h"

namespace {

using tarvel::bench::residentKilobytes;

namespace fs = std::filesystem;
using namespace tarvel;

std::int64_t nowNanos() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return std::int64_t{t.tv_sec} * 1000000000 + t.tv_nsec;
}

double cpuSeconds(int who = RUSAGE_SELF) {
  rusage usage;
  getrusage(who, &usage);
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
         (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

fs::path freshFolder(const char* name) {
  fs::path folder = fs::temp_directory_path() / (std::string(name) + std::to_string(::getpid()));
  fs::remove_all(folder);
  fs::create_directories(folder);
  return folder;
}

// A log that hands every line to a callback.
class CallbackLog : public platform::SystemLog {
 public:
  std::function<void(const std::string&)> onLine;
  void log(const std::string& message) override {
    if (onLine) onLine(message);
  }
};

// A Lua applet on the GLib loop with the given desktop services.
struct DesktopApplet {
  fs::path root = freshFolder("tarvel-bench-applet-");
  platform::GlibRunLoop loop;
  platform::SimDesktop desktop;
  CallbackLog log;
  testing::MemoryUserDefaults defaults;
  std::unique_ptr<KestraneAppDelegate> delegate;

  void launch(const std::string& script, PlatformServices services) {
    fs::create_directories(root / "Bench.app/Contents/Resources/Scripts");
    std::ofstream(root / "Bench.app/Contents/Resources/Scripts/main.scpt") << script;
    services.runLoop = &loop;
    services.log = &log;
    services.screens = &desktop;
    services.input = &desktop;
    services.workspace = &desktop;
    services.machine = &desktop;
    services.userDefaults = &defaults;
    delegate = std::make_unique<KestraneAppDelegate>(
        services, (root / "Bench.app").string(),
        [](ScriptHost host) { return makeLuaScriptEngine(std::move(host)); });
    delegate->awakeFromNib();
    delegate->applicationDidFinishLaunching();
  }
  void runFor(double seconds) {
    loop.addTimer(seconds, false, [this] { loop.quit(); });
    loop.run();
  }
  ~DesktopApplet() {
    delegate.reset();
    fs::remove_all(root);
  }
};

// Emits `count` Post signals of the name at `rate` per second, each with its
// CLOCK_MONOTONIC send time as the object (or, with `stamped` false, the object "stream").
// Runs in a process of its own (this program started again), since a forked copy cannot use
// the parent's bus connection.
int emitSignals(const char* name, int count, int rate, bool stamped) {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) return 1;
  std::int64_t start = nowNanos() + 300000000;  // the receiver settles first
  for (int i = 0; i < count; ++i) {
    std::int64_t due = start + std::int64_t{i} * 1000000000 / rate;
    while (nowNanos() < due) {
      std::int64_t left = due - nowNanos();
      if (left > 200000) std::this_thread::sleep_for(std::chrono::nanoseconds(left - 100000));
    }
    std::string stamp = stamped ? std::to_string(nowNanos()) : "stream";
    g_dbus_connection_emit_signal(bus, nullptr, "/org/tarvel/DistributedNotifications",
                                  "org.tarvel.DistributedNotifications1", "Post",
                                  g_variant_new("(ss)", name, stamp.c_str()), nullptr);
    if (i % 64 == 0) g_dbus_connection_flush_sync(bus, nullptr, nullptr);
  }
  g_dbus_connection_flush_sync(bus, nullptr, nullptr);
  return 0;
}

pid_t startEmitter(const char* name, int count, int rate, bool stamped = true) {
  pid_t pid = ::fork();
  if (pid != 0) return pid;
  std::string countText = std::to_string(count), rateText = std::to_string(rate);
  ::execl("/proc/self/exe", "desktop_notification_bench", stamped ? "--emit" : "--emit-same", name,
          countText.c_str(), rateText.c_str(), nullptr);
  ::_exit(127);
}

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

constexpr int kLatencySignals = 3000;

void onBareSignal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                  GVariant* parameters, gpointer data) {
  std::int64_t now = nowNanos();
  const gchar *name, *stamp;
  g_variant_get(parameters, "(&s&s)", &name, &stamp);
  static_cast<std::vector<double>*>(data)->push_back((now - std::stoll(stamp)) / 1000.0);
}

// Bare GDBus: a subscription on the default main context, its callback the receiver.
void BM_SignalLatency_BareGDBus(benchmark::State& state) {
  for (auto _ : state) {
    std::vector<double> micros;
    platform::GlibRunLoop loop;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    guint id = g_dbus_connection_signal_subscribe(
        bus, nullptr, "org.tarvel.DistributedNotifications1", "Post", nullptr, "com.example.bench",
        G_DBUS_SIGNAL_FLAGS_NONE, onBareSignal, &micros, nullptr);
    pid_t emitter = startEmitter("com.example.bench", kLatencySignals, 1000);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (micros.size() < kLatencySignals && std::chrono::steady_clock::now() < deadline)
      g_main_context_iteration(nullptr, TRUE);
    ::waitpid(emitter, nullptr, 0);
    g_dbus_connection_signal_unsubscribe(bus, id);
    g_object_unref(bus);
    state.counters["median_us"] = median(micros);
    state.counters["received"] = static_cast<double>(micros.size());
  }
}
BENCHMARK(BM_SignalLatency_BareGDBus)->Iterations(1)->Unit(benchmark::kMillisecond);

// Tarvel: the distributed center runs "docom_example_bench", whose first statement logs;
// the log line's arrival is the handler's entry.
void BM_SignalLatency_TarvelHandler(benchmark::State& state) {
  for (auto _ : state) {
    std::vector<double> micros;
    platform::DbusDistributedNotificationCenter center;
    DesktopApplet applet;
    applet.log.onLine = [&](const std::string& line) {
      std::int64_t now = nowNanos();
      if (line.rfind("t ", 0) == 0) micros.push_back((now - std::stoll(line.substr(2))) / 1000.0);
    };
    PlatformServices services;
    services.distributedNotifications = &center;
    applet.launch(R"(
      function doinit() return {nsdistributednotificationlist = {"com.example.bench"}} end
      function docom_example_bench(name, object, info) tarvel.NSLog("t " .. object) end
    )",
                  services);
    pid_t emitter = startEmitter("com.example.bench", kLatencySignals, 1000);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (micros.size() < kLatencySignals && std::chrono::steady_clock::now() < deadline)
      g_main_context_iteration(nullptr, TRUE);
    ::waitpid(emitter, nullptr, 0);
    state.counters["median_us"] = median(micros);
    state.counters["received"] = static_cast<double>(micros.size());
  }
}
BENCHMARK(BM_SignalLatency_TarvelHandler)->Iterations(1)->Unit(benchmark::kMillisecond);

// The burst: 10,000 files at the top, and 100 new folders of 100 files each.
void touchBurst(const fs::path& folder) {
  std::string command = "cd '" + folder.string() +
                        "' && mkdir d{001..100} && touch f{00001..10000} d{001..100}/f{001..100}";
  if (std::system(("bash -c \"" + command + "\"").c_str()) != 0) std::abort();
}

// The bare reader: a watch per folder, new folders watched on creation, events coalesced
// per folder until the burst is over.
void BM_FolderBurst_BareInotify(benchmark::State& state) {
  for (auto _ : state) {
    fs::path folder = freshFolder("tarvel-bench-bare-");
    int fd = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    std::map<int, std::string> folders;
    folders[inotify_add_watch(fd, folder.c_str(), IN_ALL_EVENTS & ~IN_ACCESS)] = folder.string();
    std::set<std::string> changed;
    double cpu = cpuSeconds();
    std::thread burst([&] { touchBurst(folder); });
    alignas(inotify_event) char buffer[65536];
    auto quietSince = std::chrono::steady_clock::now();
    bool done = false;
    while (!done ||
           std::chrono::steady_clock::now() - quietSince < std::chrono::milliseconds(300)) {
      ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n <= 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        continue;
      }
      quietSince = std::chrono::steady_clock::now();
      for (char* at = buffer; at < buffer + n;) {
        auto* event = reinterpret_cast<inotify_event*>(at);
        at += sizeof(inotify_event) + event->len;
        const std::string& parent = folders[event->wd];
        changed.insert(parent);
        if ((event->mask & IN_ISDIR) && (event->mask & IN_CREATE)) {
          std::string path = parent + "/" + event->name;
          folders[inotify_add_watch(fd, path.c_str(), IN_ALL_EVENTS & ~IN_ACCESS)] = path;
        }
      }
      done = true;
    }
    burst.join();
    state.counters["cpu_s"] = cpuSeconds() - cpu;
    state.counters["folders"] = static_cast<double>(changed.size());
    ::close(fd);
    fs::remove_all(folder);
  }
}
BENCHMARK(BM_FolderBurst_BareInotify)->Iterations(1)->Unit(benchmark::kMillisecond);

void folderBurst(benchmark::State& state, bool longHandler) {
  for (auto _ : state) {
    fs::path folder = freshFolder("tarvel-bench-folders-");
    DesktopApplet applet;
    platform::InotifyFolderStreams streams(applet.loop);
    std::set<std::string> reported;
    int deliveries = 0;
    applet.log.onLine = [&](const std::string& line) {
      if (line.rfind("p ", 0) == 0) reported.insert(line.substr(2));
      if (line == "delivery") ++deliveries;
    };
    PlatformServices services;
    services.folderStreams = &streams;
    std::string script = "local slow = " + std::string(longHandler ? "true" : "false") + R"(
      function doinit() return {fseventfolderlist = {")" +
                         folder.string() + R"("}} end
      function dofsevent(paths)
        tarvel.NSLog("delivery")
        for _, p in ipairs(paths) do tarvel.NSLog("p " .. p) end
        if slow then slow = false os.execute("sleep 3") end
      end
    )";
    applet.launch(script, services);
    double cpu = cpuSeconds();
    if (longHandler) {
      // A first change starts the slow handler; the burst comes while it runs.
      std::ofstream(folder / "first");
      applet.loop.addTimer(1.2, false, [&] { std::thread([&] { touchBurst(folder); }).detach(); });
      applet.runFor(8);
    } else {
      touchBurst(folder);
      applet.runFor(2.5);
    }
    state.counters["cpu_s"] = cpuSeconds() - cpu;
    state.counters["deliveries"] = deliveries;
    state.counters["folders"] = static_cast<double>(reported.size());
    fs::remove_all(folder);
  }
}
void BM_FolderBurst_Tarvel(benchmark::State& state) {
  folderBurst(state, false);
}
BENCHMARK(BM_FolderBurst_Tarvel)->Iterations(1)->Unit(benchmark::kMillisecond);
void BM_FolderBurst_TarvelDuringA3sHandler(benchmark::State& state) {
  folderBurst(state, true);
}
BENCHMARK(BM_FolderBurst_TarvelDuringA3sHandler)->Iterations(1)->Unit(benchmark::kMillisecond);

pid_t spawnTo(const std::vector<std::string>& argv, const fs::path& out) {
  pid_t pid = ::fork();
  if (pid == 0) {
    FILE* file = std::fopen(out.c_str(), "w");
    ::dup2(fileno(file), 1);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  return pid;
}

std::size_t linesWith(const fs::path& file, const std::string& text) {
  std::ifstream in(file);
  std::size_t count = 0;
  for (std::string line; std::getline(in, line);) count += line.find(text) != std::string::npos;
  return count;
}

// Harkwell and dbus-monitor on the same 200,000 signals; CPU and memory from the kernel's
// accounting of each child.
void BM_HarkwellStream(benchmark::State& state) {
  for (auto _ : state) {
    fs::path root = freshFolder("tarvel-bench-harkwell-");
    fs::create_directories(root / "config/tarvel");
    std::ofstream(root / "config/tarvel/org.tarvel.Harkwell.plist")
        << "<plist version=\"1.0\"><dict><key>dontPrintSameNotification</key><false/></dict>"
           "</plist>";
    ::setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
    pid_t harkwell = spawnTo({std::string(TARVEL_BINARY_DIR) + "/bin/harkwell", "--stdout"},
                             root / "harkwell.out");
    pid_t monitor = spawnTo({"dbus-monitor", "--session", "type='signal'"}, root / "monitor.out");
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    const int total = 200000;
    // One name and object: every signal is printed (the default is off) and the repeat
    // check keeps one entry.
    pid_t emitter = startEmitter("com.example.stream", total, 20000, false);
    long rssAt10k = -1;
    while (rssAt10k < 0) {
      if (linesWith(root / "harkwell.out", "com.example.stream") >= 10000)
        rssAt10k = residentKilobytes(harkwell);
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ::waitpid(emitter, nullptr, 0);
    for (int i = 0; i < 200 && linesWith(root / "harkwell.out", "com.example.stream") < total; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    long rssAtEnd = residentKilobytes(harkwell);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    auto finish = [](pid_t pid, rusage& usage) {
      ::kill(pid, SIGTERM);
      int status;
      ::wait4(pid, &status, 0, &usage);
      return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
             (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    };
    rusage harkwellUsage, monitorUsage;
    double harkwellCpu = finish(harkwell, harkwellUsage);
    double monitorCpu = finish(monitor, monitorUsage);
    state.counters["harkwell_cpu_s"] = harkwellCpu;
    state.counters["monitor_cpu_s"] = monitorCpu;
    state.counters["cpu_ratio"] = harkwellCpu / monitorCpu;
    state.counters["harkwell_printed"] =
        static_cast<double>(linesWith(root / "harkwell.out", "com.example.stream"));
    state.counters["monitor_printed"] =
        static_cast<double>(linesWith(root / "monitor.out", "com.example.stream"));
    state.counters["harkwell_peak_rss_kB"] = harkwellUsage.ru_maxrss;
    state.counters["harkwell_rss_at_10k_kB"] = rssAt10k;
    state.counters["harkwell_rss_at_end_kB"] = rssAtEnd;
    fs::remove_all(root);
  }
}
BENCHMARK(BM_HarkwellStream)->Iterations(1)->Unit(benchmark::kMillisecond);

long contextSwitches(pid_t pid) {
  long total = 0;
  for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task")) {
    std::ifstream in(task.path() / "status");
    for (std::string line; std::getline(in, line);)
      if (line.rfind("voluntary_ctxt_switches:", 0) == 0 ||
          line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
        total += std::stol(line.substr(line.find(':') + 1));
  }
  return total;
}

// The program on the desktop, idle with every source watched: context switches of all its
// threads over 10 s.
void BM_IdleWithEverythingWatched(benchmark::State& state) {
  for (auto _ : state) {
    fs::path root = freshFolder("tarvel-bench-idle-");
    for (int i = 0; i < 100; ++i)
      for (int j = 0; j < 10; ++j)
        fs::create_directories(root / "tree" / std::to_string(i) / std::to_string(j));
    fs::create_directories(root / "Idle.app/Contents/Resources/Scripts");
    std::string names;
    for (int i = 0; i < 20; ++i) names += "\"com.example.idle" + std::to_string(i) + "\", ";
    std::ofstream(root / "Idle.app/Contents/Resources/Scripts/main.scpt")
        << "function doinit() return {nsdistributednotificationlist = {" << names
        << "}, scnotificationlist = {\"State:/Network/Global/IPv4\", \"State:/Network/Interface\","
           " \"State:/Network/Global/DNS\"}, fseventfolderlist = {\""
        << (root / "tree").string() << "\"}} end\n";
    ::setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
    pid_t tarvel =
        spawnTo({std::string(TARVEL_BINARY_DIR) + "/bin/tarvel", (root / "Idle.app").string()},
                root / "tarvel.out");
    std::this_thread::sleep_for(std::chrono::seconds(2));
    long before = contextSwitches(tarvel);
    std::this_thread::sleep_for(std::chrono::seconds(10));
    long after = contextSwitches(tarvel);
    ::kill(tarvel, SIGTERM);
    ::waitpid(tarvel, nullptr, 0);
    state.counters["wakeups_in_10s"] = after - before;
    fs::remove_all(root);
  }
}
BENCHMARK(BM_IdleWithEverythingWatched)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::string(argv[1]).rfind("--emit", 0) == 0)
    return emitSignals(argv[2], std::atoi(argv[3]), std::atoi(argv[4]),
                       std::string(argv[1]) == "--emit");
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
