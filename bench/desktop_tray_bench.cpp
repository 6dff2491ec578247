// The desktop backend under a real tray host: time from start to the item registered with
// the StatusNotifierWatcher, resident memory of a running applet, and a soak of title
// updates every 100 ms (memory growth, D-Bus objects and X resources before and after).
// Needs a display and a session bus with status-notifier-watcher on PATH; run it under
// tests/platform/linux/run-desktop-tests.sh's environment, for example:
//   xvfb-run -a dbus-run-session -- build/bin/desktop_tray_bench
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <gio/gio.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>

#include "desktop_bench_support.h"

namespace {

namespace fs = std::filesystem;

using tarvel::bench::bus;
using tarvel::bench::nameHasOwner;
using tarvel::bench::residentMegabytes;
using tarvel::bench::spawn;
using tarvel::bench::stop;
using tarvel::bench::watcherLists;

// The object paths an item's name exports (its D-Bus objects), by walking Introspect.
int objectCount(const std::string& name, const std::string& path = "/") {
  // The walk is depth first, with one blocking Introspect call per node. The -1 leaves the timeout
  // at GLib's default.
  GVariant* reply = g_dbus_connection_call_sync(
      bus(), name.c_str(), path.c_str(), "org.freedesktop.DBus.Introspectable", "Introspect",
      nullptr, G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
  // A node that does not answer counts as 0 and its subtree is not visited, so one failed call
  // lowers the total without ending the walk.
  if (!reply) return 0;
  const gchar* xml = nullptr;
  // The &s format borrows the string from the reply, so the reply must not be released before the
  // XML has been parsed.
  g_variant_get(reply, "(&s)", &xml);
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(xml, nullptr);
  // A path counts once however many interfaces it has, and a node that only leads to children adds
  // nothing. If just /A/B lists interfaces, the sum over /, /A and /A/B is 0 + 0 + 1.
  int count = node && node->interfaces && node->interfaces[0] ? 1 : 0;
  // The root's slash is dropped before joining, so child A of "/" becomes "/A" and not "//A".
  for (int i = 0; node && node->nodes && node->nodes[i]; ++i)
    count += objectCount(name, (path == "/" ? "" : path) + "/" + node->nodes[i]->path);
  if (node) g_dbus_node_info_unref(node);
  g_variant_unref(reply);
  return count;
}

// Windows, pixmaps, pictures and GCs the X server holds for the process (xrestop).
int xResources(pid_t pid) {
  char* out = nullptr;
  const char* argv[] = {"xrestop", "-b", "-m", "1", nullptr};
  if (!g_spawn_sync(nullptr, const_cast<char**>(argv), nullptr,
                    GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_STDERR_TO_DEV_NULL), nullptr, nullptr,
                    &out, nullptr, nullptr, nullptr))
    return -1;
  std::string text = out ? out : "";
  g_free(out);
  // The trailing space makes the match exact: looking for 12 must not stop at the entry of process
  // 123.
  std::size_t block = text.find("PID:" + std::to_string(pid) + " ");
  if (block == std::string::npos) return -1;
  // The text is cut at the next " - " so that the counts of a following client are not added. If
  // there is none, the length is huge and substr stops at the end of the text.
  std::string rest = text.substr(block, text.find(" - ", block) - block);
  int total = 0;
  for (const char* key : {"windows", "pixmaps", "pictures", "GCs"}) {
    std::smatch match;
    if (std::regex_search(rest, match, std::regex(std::string(key) + "\\s*:\\s*(\\d+)")))
      total += std::stoi(match[1]);
  }
  return total;
}

// The setup shared by both benchmarks. It owns the temporary directory, and the watcher process
// only if it had to start one.
struct Desktop {
  Desktop() {
    const char* display = std::getenv("DISPLAY");
    // Returning here leaves ready false and root empty, and the destructor deletes nothing when
    // root is empty.
    if (!display || !*display || !bus()) return;
    root = fs::temp_directory_path() / ("tarvel-bench-" + std::to_string(::getpid()));
    ::setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
    ::setenv("NO_AT_BRIDGE", "1", 1);
    if (!nameHasOwner("org.kde.StatusNotifierWatcher")) {
      watcher = spawn({"status-notifier-watcher"});
      // At most 500 waits of 10 ms, so about five seconds plus the time of the lookups.
      for (int i = 0; i < 500 && !nameHasOwner("org.kde.StatusNotifierWatcher"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Asked again because the loop above also ends when its tries run out.
    ready = nameHasOwner("org.kde.StatusNotifierWatcher");
  }
  ~Desktop() {
    stop(watcher);
    if (!root.empty()) fs::remove_all(root);
  }
  fs::path applet(const std::string& name, const std::string& script) {
    fs::path bundle = root / (name + ".app");
    fs::create_directories(bundle / "Contents/Resources/Scripts");
    // The temporary stream closes at the end of this statement, so the script is on disk before
    // the bundle's path is returned.
    std::ofstream(bundle / "Contents/Resources/Scripts/main.scpt") << script;
    return bundle;
  }
  fs::path root;
  pid_t watcher = -1;
  bool ready = false;
};

// Built on first use, inside a benchmark, and destroyed at normal program exit.
Desktop& desktop() {
  static Desktop instance;
  return instance;
}

// The tarvel program beside this benchmark.
std::string tarvel() {
  // Resolved from the running executable, so the working directory does not matter.
  return (fs::read_symlink("/proc/self/exe").parent_path() / "tarvel").string();
}

const char* kExample = R"(
  function doinit()
    return {menubaritemtitle = "Example", menubaritemtooltip = "an example",
            menuitemlist = {"Open", "More", "---submenu", "Deep", "---state on", "---end submenu", "Gone", "---disable"},
            autoaddquitmenuitem = 1}
  end
)";

bool waitRegistered(pid_t pid, double seconds) {
  std::string item = "org.kde.StatusNotifierItem-" + std::to_string(pid) + "-1";
  auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  // The 500 microsecond pause between lookups also limits how finely the start time can be
  // measured.
  while (!watcherLists(item)) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  return true;
}

void BM_StartToTrayItemRegistered(benchmark::State& state) {
  if (!desktop().ready)
    return state.SkipWithError("needs a display, a session bus and status-notifier-watcher");
  fs::path bundle = desktop().applet("Example", kExample);
  double rss = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    pid_t pid = spawn({tarvel(), bundle.string()});
    bool registered = waitRegistered(pid, 10);
    auto elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Read while the applet still runs, and after the clock was stopped so that it adds nothing to
    // the time.
    rss = residentMegabytes(pid);
    stop(pid);
    // Checked only after stop, so a failed start does not leave its process behind.
    if (!registered) return state.SkipWithError("the item never registered");
    state.SetIterationTime(elapsed);
  }
  // This is the value from the last iteration, not an average over the ten.
  state.counters["resident_MB"] = rss;
}
BENCHMARK(BM_StartToTrayItemRegistered)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);

// With idlesec at 0.1 the script sets a new title about ten times a second, so roughly 100 updates
// fall into the measured ten seconds.
void BM_TitleEvery100msFor10s(benchmark::State& state) {
  if (!desktop().ready)
    return state.SkipWithError("needs a display, a session bus and status-notifier-watcher");
  fs::path bundle = desktop().applet("Soak", R"(
    n = 0
    function doinit() return {menubaritemtitle = "0", idlesec = 0.1, menuitemlist = {"A", "B"}} end
    function doidle() n = n + 1; return {menubaritemtitle = tostring(n), menubaritemtooltip = "tick " .. n} end
  )");
  for (auto _ : state) {
    pid_t pid = spawn({tarvel(), bundle.string()});
    if (!waitRegistered(pid, 10)) {
      stop(pid);
      return state.SkipWithError("the item never registered");
    }
    std::string name = "org.kde.StatusNotifierItem-" + std::to_string(pid) + "-1";
    // Warm up for a second (fonts, caches), then measure over ten seconds of updates.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    double rssBefore = residentMegabytes(pid);
    int objectsBefore = objectCount(name);
    int xBefore = xResources(pid);
    std::this_thread::sleep_for(std::chrono::seconds(10));
    double rssAfter = residentMegabytes(pid);
    int objectsAfter = objectCount(name);
    int xAfter = xResources(pid);
    stop(pid);
    state.counters["resident_MB_before"] = rssBefore;
    state.counters["resident_growth_MB"] = rssAfter - rssBefore;
    state.counters["dbus_objects_before"] = objectsBefore;
    state.counters["dbus_objects_after"] = objectsAfter;
    // When xrestop cannot be run or does not list the process, the value is -1, which is not a
    // count.
    state.counters["x_resources_before"] = xBefore;
    state.counters["x_resources_after"] = xAfter;
  }
}
BENCHMARK(BM_TitleEvery100msFor10s)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
