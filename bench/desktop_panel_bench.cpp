// The tray item under a real panel, xfce4-panel 4.18 with its own StatusNotifierWatcher,
// in a private $HOME: what an unchanged item costs over 30 s (D-Bus messages from Tarvel,
// its CPU time and context switches), what a title change costs (bytes Tarvel sends per
// change, the panel's CPU time against a Python AppIndicator's label update, the floor the
// issue names, and its icon change, the same work for a panel that shows no labels),
// start to registered against the Python AppIndicator, and the running example's resident
// memory. The unchanged item's floor is a bare GTK process woken as often
// (bench/bare_idle_wakeup.c). Needs a display and a session bus without a watcher, xfce4-panel,
// dbus-monitor and, for the floors, python3-gi with gir1.2-ayatanaappindicator3-0.1:
//   xvfb-run -a -s "-screen 0 1280x1024x24" dbus-run-session -- build/bin/desktop_panel_bench
#include <benchmark/benchmark.h>
#include <time.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "desktop_bench_support.h"

namespace {

namespace fs = std::filesystem;
using namespace tarvel::bench;

constexpr const char* kXfconfd = "/usr/lib/x86_64-linux-gnu/xfce4/xfconf/xfconfd";

// CPU time (user + system, all threads) of a process, in milliseconds, from its CPU-time
// clock (nanoseconds), not the 10 ms ticks of /proc/PID/stat, which are too coarse for the
// few milliseconds measured here.
double cpuMilliseconds(pid_t pid) {
  clockid_t clock;
  timespec time{};
  if (::clock_getcpuclockid(pid, &clock) != 0 || ::clock_gettime(clock, &time) != 0) return 0;
  return time.tv_sec * 1e3 + time.tv_nsec / 1e6;
}

// CPU time of a process and all its descendants (the panel runs its plugins in wrapper
// processes of their own).
double treeCpuMilliseconds(pid_t root) {
  std::vector<pid_t> tree{root};
  for (std::size_t i = 0; i < tree.size(); ++i)
    for (const auto& entry : fs::directory_iterator("/proc")) {
      std::string name = entry.path().filename();
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      std::ifstream stat(entry.path() / "stat");
      std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
      std::size_t end = text.rfind(')');
      if (end == std::string::npos) continue;
      std::istringstream fields(text.substr(end + 2));
      std::string state;
      pid_t parent = 0;
      fields >> state >> parent;
      if (parent == tree[i]) tree.push_back(std::stoi(name));
    }
  double total = 0;
  for (pid_t pid : tree) total += cpuMilliseconds(pid);
  return total;
}

// Voluntary and involuntary context switches of the main thread.
std::pair<long, long> contextSwitches(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::pair<long, long> switches{0, 0};
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("voluntary_ctxt_switches:", 0) == 0) switches.first = std::stol(line.substr(24));
    if (line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
      switches.second = std::stol(line.substr(27));
  }
  return switches;
}

struct Traffic {
  int messages = 0;
  long bytes = 0;
  int signals = 0;
  long signalBytes = 0;
};

// Every message one connection sends, recorded by dbus-monitor as pcap (a record per
// message, the message's bytes as its data).
class Monitor {
 public:
  Monitor(const fs::path& folder, const std::string& uniqueName) : file_(folder / "bus.pcap") {
    pid_ = spawn({"dbus-monitor", "--session", "--pcap", "sender='" + uniqueName + "'"},
                 file_.string());
    // Its own name's messages come first; what follows is the connection's.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    start_ = fs::exists(file_) ? fs::file_size(file_) : 0;
  }
  ~Monitor() { stop(pid_); }
  Traffic traffic() const {
    std::ifstream in(file_, std::ios::binary);
    std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Traffic traffic;
    std::size_t at = 24;  // the pcap file header
    auto word = [&](std::size_t offset) {
      std::uint32_t value = 0;
      std::memcpy(&value, data.data() + offset, 4);
      return value;
    };
    while (at + 16 <= data.size()) {
      std::uint32_t length = word(at + 8);
      if (at + 16 + length > data.size()) break;
      if (at >= start_) {
        ++traffic.messages;
        traffic.bytes += length;
        if (length > 1 && data[at + 16 + 1] == 4) {  // message type 4: signal
          ++traffic.signals;
          traffic.signalBytes += length;
        }
      }
      at += 16 + length;
    }
    return traffic;
  }

 private:
  fs::path file_;
  pid_t pid_ = -1;
  std::size_t start_ = 0;
};

struct Panel {
  Panel() {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display || !bus() || nameHasOwner("org.kde.StatusNotifierWatcher") ||
        !fs::exists(kXfconfd))
      return;
    root = fs::temp_directory_path() / ("tarvel-panel-bench-" + std::to_string(::getpid()));
    fs::path config = root / "config/xfce4/xfconf/xfce-perchannel-xml/xfce4-panel.xml";
    fs::create_directories(config.parent_path());
    fs::create_directories(root / "home");
    fs::copy_file(fs::path(TARVEL_SOURCE_DIR) / "tests/app/desktop/hosts/xfce4-panel.xml", config);
    ::setenv("HOME", (root / "home").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (root / "cache").c_str(), 1);
    ::setenv("NO_AT_BRIDGE", "1", 1);
    xfconfd = spawn({kXfconfd});
    for (int i = 0; i < 500 && !nameHasOwner("org.xfce.Xfconf"); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    panel = spawn({"xfce4-panel"});
    for (int i = 0; i < 1000 && !nameHasOwner("org.kde.StatusNotifierWatcher"); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ready = nameHasOwner("org.kde.StatusNotifierWatcher");
    std::this_thread::sleep_for(std::chrono::seconds(1));  // the panel settles
  }
  ~Panel() {
    stop(panel);
    stop(xfconfd);
    if (!root.empty()) fs::remove_all(root);
  }
  fs::path applet(const std::string& name, const std::string& script) {
    fs::path bundle = root / (name + ".app");
    fs::create_directories(bundle / "Contents/Resources/Scripts");
    std::ofstream(bundle / "Contents/Resources/Scripts/main.scpt") << script;
    return bundle;
  }
  fs::path python(const std::string& name, const std::string& source) {
    fs::path file = root / name;
    std::ofstream(file) << source;
    return file;
  }
  fs::path root;
  pid_t xfconfd = -1, panel = -1;
  bool ready = false;
};

Panel& panel() {
  static Panel instance;
  return instance;
}

std::string tarvel() {
  return (fs::read_symlink("/proc/self/exe").parent_path() / "tarvel").string();
}

bool waitListed(pid_t pid, double seconds) {
  std::string item = "-" + std::to_string(pid) + "-";
  auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!watcherLists(item)) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  return true;
}

int watcherItemCount() {
  GVariant* reply = g_dbus_connection_call_sync(
      bus(), "org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher",
      "org.freedesktop.DBus.Properties", "Get",
      g_variant_new("(ss)", "org.kde.StatusNotifierWatcher", "RegisteredStatusNotifierItems"),
      G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
  if (!reply) return 0;
  GVariant* list = nullptr;
  g_variant_get(reply, "(v)", &list);
  int count = int(g_variant_n_children(list));
  g_variant_unref(list);
  g_variant_unref(reply);
  return count;
}

// The Python indicator registers under its unique name: a new entry in the list.
bool waitNewItem(int before, double seconds) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (watcherItemCount() <= before) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  return true;
}

bool havePythonIndicator() {
  return std::system(
             "/usr/bin/python3 -c \"import gi; gi.require_version('AyatanaAppIndicator3', '0.1'); "
             "from gi.repository import AyatanaAppIndicator3\" 2>/dev/null") == 0;
}

// The floors: a Python AppIndicator with a menu; with the argument "label" its label
// changes every second, with "icon" its icon (two PNG files drawn at start, 22 px).
const char* kPythonIndicator = R"(
import os, sys, gi
gi.require_version('Gtk', '3.0')
gi.require_version('AyatanaAppIndicator3', '0.1')
from gi.repository import Gtk, GLib, GdkPixbuf, AyatanaAppIndicator3 as AppIndicator
folder = os.path.dirname(os.path.abspath(__file__))
for name, colour in (('probe-a', 0xff00ffff), ('probe-b', 0x00ff00ff)):
    pixbuf = GdkPixbuf.Pixbuf.new(GdkPixbuf.Colorspace.RGB, True, 8, 22, 22)
    pixbuf.fill(colour)
    pixbuf.savev(os.path.join(folder, name + '.png'), 'png', [], [])
indicator = AppIndicator.Indicator.new('probe', 'probe-a',
                                       AppIndicator.IndicatorCategory.APPLICATION_STATUS)
indicator.set_icon_theme_path(folder)
indicator.set_status(AppIndicator.IndicatorStatus.ACTIVE)
menu = Gtk.Menu()
entry = Gtk.MenuItem(label='Open')
menu.append(entry)
entry.show()
indicator.set_menu(menu)
count = [0]
def tick():
    count[0] += 1
    if sys.argv[1] == 'label':
        indicator.set_label(str(count[0]), '')
    else:
        indicator.set_icon_full('probe-b' if count[0] % 2 else 'probe-a', '')
    return True
if len(sys.argv) > 1:
    GLib.timeout_add(1000, tick)
Gtk.main()
)";

const char* kExample = R"(
  function doinit()
    return {menubaritemtitle = "Example", menubaritemtooltip = "an example",
            menuitemlist = {"Open", "More", "---submenu", "Deep", "---end submenu"},
            autoaddquitmenuitem = 1}
  end
)";

#define NEED_PANEL()                                          \
  if (!panel().ready)                                         \
  return state.SkipWithError(                                 \
      "needs a display, a session bus without a watcher and " \
      "xfce4-panel")

void BM_UnchangedItemFor30s(benchmark::State& state) {
  NEED_PANEL();
  fs::path bundle = panel().applet("Steady", R"(
    function doinit() return {menubaritemtitle = "12:00", idlesec = 1} end
    function doidle()
      return {menubaritemtitle = "12:00", menubaritemtooltip = "noon",
              menuitemlist = {"Open", "Quit"}}
    end
  )");
  for (auto _ : state) {
    pid_t pid = spawn({tarvel(), bundle.string()});
    if (!waitListed(pid, 10)) {
      stop(pid);
      return state.SkipWithError("the item never registered");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // the first second
    Monitor monitor(panel().root,
                    nameOwner("org.kde.StatusNotifierItem-" + std::to_string(pid) + "-1"));
    double cpu = cpuMilliseconds(pid);
    auto switches = contextSwitches(pid);
    std::this_thread::sleep_for(std::chrono::seconds(30));
    Traffic traffic = monitor.traffic();
    auto switchesAfter = contextSwitches(pid);
    state.counters["tarvel_cpu_ms"] = cpuMilliseconds(pid) - cpu;
    state.counters["voluntary_switches"] = double(switchesAfter.first - switches.first);
    state.counters["involuntary_switches"] = double(switchesAfter.second - switches.second);
    state.counters["dbus_messages"] = traffic.messages;
    state.counters["dbus_bytes"] = double(traffic.bytes);
    stop(pid);
  }
}
BENCHMARK(BM_UnchangedItemFor30s)->Unit(benchmark::kSecond)->Iterations(1);

// The floors of the unchanged item: a bare GTK process woken every second, without work
// ("bare") and with the one pointer query a handler's context needs ("pointer").
void BM_BareGtkWakeEverySecondFor30s(benchmark::State& state, const char* mode) {
  NEED_PANEL();
  std::string program =
      (fs::read_symlink("/proc/self/exe").parent_path() / "bare_idle_wakeup").string();
  for (auto _ : state) {
    pid_t pid = spawn({program, mode});
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    double cpu = cpuMilliseconds(pid);
    std::this_thread::sleep_for(std::chrono::seconds(30));
    state.counters["cpu_ms"] = cpuMilliseconds(pid) - cpu;
    stop(pid);
  }
}
BENCHMARK_CAPTURE(BM_BareGtkWakeEverySecondFor30s, bare, "bare")
    ->Unit(benchmark::kSecond)
    ->Iterations(1);
BENCHMARK_CAPTURE(BM_BareGtkWakeEverySecondFor30s, pointer, "pointer")
    ->Unit(benchmark::kSecond)
    ->Iterations(1);

void BM_TitleChangeEverySecondFor30s(benchmark::State& state) {
  NEED_PANEL();
  fs::path bundle = panel().applet("Ticker", R"(
    n = 0
    function doinit() return {menubaritemtitle = "0", idlesec = 1, menuitemlist = {"Open"}} end
    function doidle() n = n + 1; return {menubaritemtitle = tostring(n)} end
  )");
  for (auto _ : state) {
    pid_t pid = spawn({tarvel(), bundle.string()});
    if (!waitListed(pid, 10)) {
      stop(pid);
      return state.SkipWithError("the item never registered");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    Monitor monitor(panel().root,
                    nameOwner("org.kde.StatusNotifierItem-" + std::to_string(pid) + "-1"));
    double hostCpu = treeCpuMilliseconds(panel().panel);
    double cpu = cpuMilliseconds(pid);
    std::this_thread::sleep_for(std::chrono::seconds(30));
    Traffic traffic = monitor.traffic();
    state.counters["panel_cpu_ms"] = treeCpuMilliseconds(panel().panel) - hostCpu;
    state.counters["tarvel_cpu_ms"] = cpuMilliseconds(pid) - cpu;
    // 30 changes; the labels are 1 or 2 digits, sent twice (label and guide) in two messages.
    state.counters["signal_bytes_per_change"] = traffic.signalBytes / 30.0;
    state.counters["signals_per_change"] = traffic.signals / 30.0;
    state.counters["all_bytes_per_change"] = traffic.bytes / 30.0;  // with replies to the panel
    stop(pid);
  }
}
BENCHMARK(BM_TitleChangeEverySecondFor30s)->Unit(benchmark::kSecond)->Iterations(1);

void BM_PythonAppIndicatorEverySecondFor30s(benchmark::State& state, const char* change) {
  NEED_PANEL();
  if (!havePythonIndicator()) return state.SkipWithError("python3 AyatanaAppIndicator3 missing");
  fs::path script = panel().python("indicator.py", kPythonIndicator);
  for (auto _ : state) {
    int before = watcherItemCount();
    pid_t pid = spawn({"/usr/bin/python3", script.string(), change});
    if (!waitNewItem(before, 20)) {
      stop(pid);
      return state.SkipWithError("the indicator never registered");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    double hostCpu = treeCpuMilliseconds(panel().panel);
    std::this_thread::sleep_for(std::chrono::seconds(30));
    state.counters["panel_cpu_ms"] = treeCpuMilliseconds(panel().panel) - hostCpu;
    stop(pid);
    for (int i = 0; i < 200 && watcherItemCount() > before; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}
BENCHMARK_CAPTURE(BM_PythonAppIndicatorEverySecondFor30s, label, "label")
    ->Unit(benchmark::kSecond)
    ->Iterations(1);
BENCHMARK_CAPTURE(BM_PythonAppIndicatorEverySecondFor30s, icon, "icon")
    ->Unit(benchmark::kSecond)
    ->Iterations(1);

void BM_StartToRegisteredWithXfcePanel(benchmark::State& state) {
  NEED_PANEL();
  fs::path bundle = panel().applet("Example", kExample);
  double rss = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    pid_t pid = spawn({tarvel(), bundle.string()});
    bool registered = waitListed(pid, 10);
    auto elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    rss = residentMegabytes(pid);
    stop(pid);
    if (!registered) return state.SkipWithError("the item never registered");
    state.SetIterationTime(elapsed);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the panel drops it
  }
  state.counters["resident_MB"] = rss;
}
BENCHMARK(BM_StartToRegisteredWithXfcePanel)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);

void BM_StartToRegisteredPythonAppIndicator(benchmark::State& state) {
  NEED_PANEL();
  if (!havePythonIndicator()) return state.SkipWithError("python3 AyatanaAppIndicator3 missing");
  fs::path script = panel().python("indicator.py", kPythonIndicator);
  for (auto _ : state) {
    int before = watcherItemCount();
    auto start = std::chrono::steady_clock::now();
    pid_t pid = spawn({"/usr/bin/python3", script.string()});
    bool registered = waitNewItem(before, 20);
    auto elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    stop(pid);
    if (!registered) return state.SkipWithError("the indicator never registered");
    state.SetIterationTime(elapsed);
    // The panel drops the item.
    for (int i = 0; i < 200 && watcherItemCount() > before; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}
BENCHMARK(BM_StartToRegisteredPythonAppIndicator)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
