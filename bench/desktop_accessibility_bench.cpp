// Accessibility on the desktop against libatspi called directly, in the same run:
//   - a listed read of one attribute and a find by path over a GTK3 window of 990 buttons
//     in 33 boxes (1,025 elements), against get_name and a walk reading every name;
//   - a text change to the start of its Lua handler, against a libatspi listener in this
//     process; 1,000 changes alternating between two entries: handlers run, their order,
//     memory of host and helper afterwards;
//   - a stopped application: the first request, the next, and a timer meanwhile.
// Run under a desktop with an accessibility bus:
//   xvfb-run -a dbus-run-session -- build/bin/desktop_accessibility_bench
#include <atspi/atspi.h>
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>

#include "app/SimulatedPlatform.h"
#include "automation/UIElementSlots.h"
#include "automation/UIElementUtilities.h"
#include "core/KestraneAppDelegate.h"
#include "desktop_bench_support.h"
#include "platform/common/GlibRunLoop.h"
#include "platform/linux/AtspiAccessibility.h"
#include "script/LuaScriptEngine.h"
#include "support/AppletFixture.h"
#include "values/Conversion.h"

namespace {

using tarvel::ScriptList;
using tarvel::ScriptValue;

const char* kWindow = R"(
import gi
gi.require_version("Gtk", "3.0")
from gi.repository import Gtk
window = Gtk.Window(title="Buttons")
grid = Gtk.Box(orientation=Gtk.Orientation.HORIZONTAL)
for i in range(33):
    column = Gtk.Box(orientation=Gtk.Orientation.VERTICAL)
    for j in range(30):
        column.pack_start(Gtk.Button(label="b%d_%d" % (i, j)), False, False, 0)
    grid.pack_start(column, False, False, 0)
window.add(grid)
window.connect("destroy", Gtk.main_quit)
window.show_all()
Gtk.main()
)";

// Two named entries in a window of their own, for the text changes.
const char* kTyping = R"(
import gi
gi.require_version("Gtk", "3.0")
from gi.repository import Gtk
window = Gtk.Window(title="Typing")
box = Gtk.Box(orientation=Gtk.Orientation.VERTICAL)
for name in ("A", "B"):
    entry = Gtk.Entry()
    entry.get_accessible().set_name(name)
    box.pack_start(entry, False, False, 0)
window.add(box)
window.connect("destroy", Gtk.main_quit)
window.show_all()
Gtk.main()
)";

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// Nothing of the workspace is needed here but the pid of the window's program.
class OneProgram : public tarvel::platform::Workspace {
 public:
  explicit OneProgram(std::string name) : name_(std::move(name)) {}
  std::vector<tarvel::platform::RunningApplication> runningApplications() const override {
    tarvel::platform::RunningApplication program;
    program.processIdentifier = pid;
    program.localizedName = name_;
    return {program};
  }
  tarvel::platform::RunningApplication currentApplication() const override { return {}; }
  std::int32_t pid = -1;

 private:
  std::string name_;
};

// The application of a process on the accessibility desktop once it shows children.
AtspiAccessible* applicationOf(pid_t pid) {
  AtspiAccessible* application = nullptr;
  for (int i = 0; i < 200 && !application; ++i) {
    AtspiAccessible* desktop = atspi_get_desktop(0);
    for (int c = 0; c < atspi_accessible_get_child_count(desktop, nullptr); ++c) {
      AtspiAccessible* child = atspi_accessible_get_child_at_index(desktop, c, nullptr);
      if (child && static_cast<pid_t>(atspi_accessible_get_process_id(child, nullptr)) == pid &&
          atspi_accessible_get_child_count(child, nullptr) > 0)
        application = child;
      else if (child)
        g_object_unref(child);
    }
    g_object_unref(desktop);
    if (!application) g_usleep(50000);
  }
  return application;
}

// The first element below `from` with this name.
AtspiAccessible* findByName(AtspiAccessible* from, const char* name) {
  int count = atspi_accessible_get_child_count(from, nullptr);
  for (int i = 0; i < count; ++i) {
    AtspiAccessible* child = atspi_accessible_get_child_at_index(from, i, nullptr);
    if (!child) continue;
    gchar* childName = atspi_accessible_get_name(child, nullptr);
    bool match = childName && std::string(childName) == name;
    g_free(childName);
    if (match) return child;
    if (AtspiAccessible* below = findByName(child, name)) {
      g_object_unref(child);
      return below;
    }
    g_object_unref(child);
  }
  return nullptr;
}

// The accessibility helper this process started.
pid_t helperProcess() {
  pid_t found = -1;
  if (DIR* proc = ::opendir("/proc")) {
    while (dirent* entry = ::readdir(proc)) {
      std::ifstream stat(std::string("/proc/") + entry->d_name + "/stat");
      std::string pid, comm, state;
      pid_t parent = 0;
      if (stat >> pid >> comm >> state >> parent && parent == ::getpid() &&
          comm.find("tarvel-atspi") != std::string::npos)
        found = static_cast<pid_t>(std::stol(pid));
    }
    ::closedir(proc);
  }
  return found;
}

struct Fixture {
  pid_t window = -1;
  AtspiAccessible* application = nullptr;
  AtspiAccessible* button = nullptr;  // b20_15
  OneProgram workspace{"Buttons"};
  std::unique_ptr<tarvel::platform::AtspiAccessibility> accessibility;
  tarvel::UIElementSlots slots;
  std::unique_ptr<tarvel::UIElementUtilities> utilities;
  tarvel::platform::AccessibilityElement buttonElement;

  Fixture() {
    std::ofstream("/tmp/tarvel-ax-bench.py") << kWindow;
    ::unsetenv("NO_AT_BRIDGE");
    window = tarvel::bench::spawn({"/usr/bin/python3", "/tmp/tarvel-ax-bench.py"});
    atspi_init();
    atspi_set_timeout(500, 0);
    application = applicationOf(window);
    if (!application) return;
    button = find(application, "b20_15");
    workspace.pid = window;
    accessibility = std::make_unique<tarvel::platform::AtspiAccessibility>(workspace);
    utilities = std::make_unique<tarvel::UIElementUtilities>(
        *accessibility, [this](const std::string&) { return workspace.runningApplications(); },
        slots, nullptr);
    auto found = utilities->getElementFromApp(ScriptValue(window), path(), std::nullopt);
    if (!found.empty()) buttonElement = found.front();
  }
  ~Fixture() { tarvel::bench::stop(window); }

  static ScriptList path() {
    return {"AXWindows", "", "AXRole", ".", "AXRole", ".", "AXTitle", "^b20_15$"};
  }

  // The floor: every element's name read until the one wanted.
  static AtspiAccessible* find(AtspiAccessible* from, const char* name) {
    return findByName(from, name);
  }
};

Fixture& fixture() {
  static Fixture shared;
  return shared;
}

void BM_DirectName(benchmark::State& state) {
  Fixture& f = fixture();
  if (!f.button) return state.SkipWithError("no window");
  // Every read asks the application: nothing of it is kept in this process.
  atspi_accessible_set_cache_mask(f.application, ATSPI_CACHE_NONE);
  for (auto _ : state) {
    gchar* name = atspi_accessible_get_name(f.button, nullptr);
    benchmark::DoNotOptimize(name);
    g_free(name);
  }
}
BENCHMARK(BM_DirectName)->Unit(benchmark::kMicrosecond);

void BM_TarvelListedTitle(benchmark::State& state) {
  Fixture& f = fixture();
  if (f.buttonElement.id.empty()) return state.SkipWithError("no element");
  for (auto _ : state)
    benchmark::DoNotOptimize(f.utilities->valueOfAttribute("AXTitle", f.buttonElement));
}
BENCHMARK(BM_TarvelListedTitle)->Unit(benchmark::kMicrosecond);

void BM_DirectFindByTitle(benchmark::State& state) {
  Fixture& f = fixture();
  if (!f.application) return state.SkipWithError("no window");
  for (auto _ : state) {
    AtspiAccessible* found = Fixture::find(f.application, "b20_15");
    if (found) g_object_unref(found);
  }
}
BENCHMARK(BM_DirectFindByTitle)->Unit(benchmark::kMillisecond);

void BM_TarvelFindByPath(benchmark::State& state) {
  Fixture& f = fixture();
  if (!f.utilities) return state.SkipWithError("no window");
  for (auto _ : state) {
    auto found =
        f.utilities->getElementFromApp(ScriptValue(f.window), Fixture::path(), std::nullopt);
    if (found.size() != 1) state.SkipWithError("not found");
  }
}
BENCHMARK(BM_TarvelFindByPath)->Unit(benchmark::kMillisecond);

// Captures the handlers' log lines and when the last one came.
class StampingLog : public tarvel::platform::SystemLog {
 public:
  void log(const std::string& line) override {
    stamp = Clock::now();
    lines.push_back(line);
  }
  Clock::time_point stamp;
  std::vector<std::string> lines;
};

const char* kHandlerScript = R"(
  local reading = false
  function doInit() end
  function doHandlerRead() reading = true end
  function doHandlerQuiet() reading = false end
  function doAXValueChanged(app)
    if reading then
      tarvel.NSLog(tostring(tarvel.getHadleAXNotificationElementRefValue{"AXTitle"}[1]))
    else
      tarvel.NSLog("changed")
    end
  end
)";

// The typing window, the host with the desktop's accessibility and a simulated rest, and
// the applet observing AXValueChanged of the window's program.
struct TypingHost {
  TypingHost() {
    std::ofstream("/tmp/tarvel-ax-typing.py") << kTyping;
    ::unsetenv("NO_AT_BRIDGE");
    window = tarvel::bench::spawn({"/usr/bin/python3", "/tmp/tarvel-ax-typing.py"});
    atspi_init();
    atspi_set_timeout(500, 0);
    application = applicationOf(window);
    if (!application) return;
    for (const char* name : {"A", "B"}) {
      AtspiAccessible* entry = findByName(application, name);
      if (entry) entries.push_back(atspi_accessible_get_editable_text_iface(entry));
      if (entry) g_object_unref(entry);
    }
    workspace.pid = window;
    root = fs::temp_directory_path() / ("tarvel-ax-bench-" + std::to_string(::getpid()));
    fs::create_directories(root / "Bench.app/Contents/Resources/Scripts");
    std::ofstream(root / "Bench.app/Contents/Resources/Scripts/main.scpt") << kHandlerScript;
    tarvel::PlatformServices services = simulated.services(loop, log, defaults);
    services.workspace = &workspace;
    services.accessibility = &accessibility;
    delegate = std::make_unique<tarvel::KestraneAppDelegate>(
        services, (root / "Bench.app").string(),
        [](tarvel::ScriptHost host) { return tarvel::makeLuaScriptEngine(std::move(host)); });
    delegate->awakeFromNib();
    delegate->applicationDidFinishLaunching();
    using tarvel::ScriptList;
    using tarvel::ScriptRecord;
    delegate->handleAppleScriptResult(tarvel::descriptorFromScriptValue(ScriptRecord{
        {"axnotificationlist",
         ScriptList{ScriptRecord{
             {"appname", "Typing"},
             {"notificationlist",
              ScriptList{ScriptRecord{{"name", "AXValueChanged"}, {"target", "*"}}}}}}}}));
    helper = helperProcess();
    // The program learns of the new listeners through the registry a little later.
    for (int i = 0; i < 50 && log.lines.empty(); ++i) {
      type(0);
      waitForLines(1, 0.1);
    }
    clear();
  }
  ~TypingHost() {
    delegate.reset();
    for (AtspiEditableText* entry : entries) g_object_unref(entry);
    if (application) g_object_unref(application);
    tarvel::bench::stop(window);
    fs::remove_all(root);
  }
  bool ready() const { return entries.size() == 2 && helper > 0; }

  // Appends one character to an entry: one text-changed:insert.
  void type(int entry) {
    atspi_editable_text_insert_text(entries[entry], 1 << 20, "x", 1, nullptr);
  }
  // Empties both entries and lets every event of it pass.
  void clear() {
    for (AtspiEditableText* entry : entries)
      atspi_editable_text_set_text_contents(entry, "", nullptr);
    settle();
  }
  void settle() {
    for (auto end = Clock::now() + std::chrono::milliseconds(200); Clock::now() < end;)
      g_main_context_iteration(nullptr, FALSE);
  }
  // Runs the main loop until the handlers logged `count` lines in all, at most `seconds`.
  bool waitForLines(std::size_t count, double seconds) {
    auto end = Clock::now() + std::chrono::duration<double>(seconds);
    while (log.lines.size() < count && Clock::now() < end) g_main_context_iteration(nullptr, FALSE);
    return log.lines.size() >= count;
  }
  void runHandler(const char* name) {
    delegate->sendCommand(
        tarvel::fourCharCode("TrVl"), tarvel::fourCharCode("RunH"),
        tarvel::descriptorFromScriptValue(tarvel::ScriptRecord{{"handler", name}}));
  }

  pid_t window = -1;
  pid_t helper = -1;
  AtspiAccessible* application = nullptr;
  std::vector<AtspiEditableText*> entries;
  OneProgram workspace{"Typing"};
  fs::path root;
  tarvel::platform::GlibRunLoop loop;
  tarvel::SimulatedPlatform simulated;
  StampingLog log;
  tarvel::testing::MemoryUserDefaults defaults;
  tarvel::platform::AtspiAccessibility accessibility{workspace};
  std::unique_ptr<tarvel::KestraneAppDelegate> delegate;
};

TypingHost& typingHost() {
  static TypingHost shared;
  return shared;
}

// The floor of an event: a libatspi listener in this process, the change made here.
int floorEvents = 0;
void onFloorEvent(AtspiEvent* event, void*) {
  ++floorEvents;
  g_boxed_free(ATSPI_TYPE_EVENT, event);
}

void BM_FloorTextChangeToListener(benchmark::State& state) {
  TypingHost& host = typingHost();
  if (!host.ready()) return state.SkipWithError("no typing window");
  AtspiEventListener* listener = atspi_event_listener_new(onFloorEvent, nullptr, nullptr);
  atspi_event_listener_register(listener, "object:text-changed:insert", nullptr);
  host.clear();
  int typed = 0;
  for (auto _ : state) {
    int before = floorEvents;
    auto start = Clock::now();
    host.type(0);
    while (floorEvents == before) g_main_context_iteration(nullptr, TRUE);
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    if (++typed % 200 == 0) host.clear();
  }
  atspi_event_listener_deregister(listener, "object:text-changed:insert", nullptr);
  g_object_unref(listener);
  host.clear();
}
BENCHMARK(BM_FloorTextChangeToListener)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_TextChangeToHandlerStart(benchmark::State& state) {
  TypingHost& host = typingHost();
  if (!host.ready()) return state.SkipWithError("no typing window");
  host.runHandler("Quiet");
  host.clear();
  int typed = 0;
  for (auto _ : state) {
    std::size_t before = host.log.lines.size();
    auto start = Clock::now();
    host.type(0);
    if (!host.waitForLines(before + 1, 5)) return state.SkipWithError("no handler ran");
    state.SetIterationTime(std::chrono::duration<double>(host.log.stamp - start).count());
    if (++typed % 200 == 0) host.clear();
  }
  host.clear();
}
BENCHMARK(BM_TextChangeToHandlerStart)->UseManualTime()->Unit(benchmark::kMicrosecond);

// 1,000 changes alternating between the entries "A" and "B"; each handler reads the title
// of its notification element. Counters: handlers run, whether they ran in the order of
// the changes, and how far the resident memory of host and helper stayed above what it
// was after a first round of the same.
void BM_ThousandTextChanges(benchmark::State& state) {
  TypingHost& host = typingHost();
  if (!host.ready()) return state.SkipWithError("no typing window");
  const int changes = 1000;
  host.runHandler("Read");
  auto round = [&](bool& inOrder) {
    host.clear();
    host.log.lines.clear();
    for (int i = 0; i < changes; ++i) host.type(i % 2);
    bool all = host.waitForLines(changes, 60);
    inOrder = all && host.log.lines.size() == static_cast<std::size_t>(changes);
    for (std::size_t i = 0; inOrder && i < host.log.lines.size(); ++i)
      inOrder = host.log.lines[i] == (i % 2 ? "B" : "A");
    return host.log.lines.size();
  };
  bool inOrder = false;
  round(inOrder);  // the first round fills what stays (elements known, buffers)
  host.settle();
  double hostBefore = tarvel::bench::residentMegabytes(::getpid());
  double helperBefore = tarvel::bench::residentMegabytes(host.helper);
  std::size_t handled = 0;
  for (auto _ : state) handled = round(inOrder);
  host.settle();
  state.counters["handlers"] = static_cast<double>(handled);
  state.counters["in_order"] = inOrder ? 1 : 0;
  state.counters["host_growth_MB"] = tarvel::bench::residentMegabytes(::getpid()) - hostBefore;
  state.counters["helper_growth_MB"] = tarvel::bench::residentMegabytes(host.helper) - helperBefore;
  host.runHandler("Quiet");
  host.clear();
}
BENCHMARK(BM_ThousandTextChanges)->Iterations(1)->Unit(benchmark::kMillisecond);

// A stopped application (SIGSTOP): how long the first listed read and the next take, and
// how often a 10 ms timer fires in the second after them.
void BM_StoppedApplication(benchmark::State& state) {
  Fixture& f = fixture();
  if (f.buttonElement.id.empty()) return state.SkipWithError("no element");
  double first = 0, next = 0, firstWorst = 0, nextWorst = 0, ticksPerSecond = 0;
  int answered = 0;  // first reads that still got the title
  for (auto _ : state) {
    ::kill(f.window, SIGSTOP);
    auto start = Clock::now();
    auto title = f.utilities->valueOfAttribute("AXTitle", f.buttonElement);
    auto middle = Clock::now();
    f.utilities->valueOfAttribute("AXTitle", f.buttonElement);
    auto end = Clock::now();
    double firstMs = std::chrono::duration<double, std::milli>(middle - start).count();
    double nextMs = std::chrono::duration<double, std::milli>(end - middle).count();
    first += firstMs;
    next += nextMs;
    firstWorst = std::max(firstWorst, firstMs);
    nextWorst = std::max(nextWorst, nextMs);
    if (title && !title->text.empty()) ++answered;
    int ticks = 0;
    guint timer = g_timeout_add(
        10,
        [](gpointer count) -> gboolean {
          ++*static_cast<int*>(count);
          return G_SOURCE_CONTINUE;
        },
        &ticks);
    for (auto until = Clock::now() + std::chrono::seconds(1); Clock::now() < until;)
      g_main_context_iteration(nullptr, FALSE);
    g_source_remove(timer);
    ticksPerSecond += ticks;
    ::kill(f.window, SIGCONT);
    // Answering again before the next round.
    for (auto until = Clock::now() + std::chrono::seconds(10); Clock::now() < until;) {
      auto title = f.utilities->valueOfAttribute("AXTitle", f.buttonElement);
      if (title && title->text == "b20_15") break;
      g_usleep(100000);
    }
  }
  auto rounds = static_cast<double>(state.iterations());
  state.counters["first_ms"] = first / rounds;
  state.counters["next_ms"] = next / rounds;
  state.counters["first_worst_ms"] = firstWorst;
  state.counters["next_worst_ms"] = nextWorst;
  state.counters["first_answered"] = answered;
  state.counters["timer_ticks_per_s"] = ticksPerSecond / rounds;
}
BENCHMARK(BM_StoppedApplication)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
