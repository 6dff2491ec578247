// Accessibility on the desktop against libatspi called directly, on a GTK3 window of 990
// buttons in 33 boxes (1,025 elements). Run under a desktop with an accessibility bus:
//   xvfb-run -a dbus-run-session -- build/bin/desktop_accessibility_bench
#include <atspi/atspi.h>
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <fstream>
#include <functional>

#include "automation/UIElementSlots.h"
#include "automation/UIElementUtilities.h"
#include "desktop_bench_support.h"
#include "platform/linux/AtspiAccessibility.h"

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

// Nothing of the workspace is needed here but the pid of the window's program.
class OneProgram : public tarvel::platform::Workspace {
 public:
  std::vector<tarvel::platform::RunningApplication> runningApplications() const override {
    tarvel::platform::RunningApplication program;
    program.processIdentifier = pid;
    program.localizedName = "Buttons";
    return {program};
  }
  tarvel::platform::RunningApplication currentApplication() const override { return {}; }
  std::int32_t pid = -1;
};

struct Fixture {
  pid_t window = -1;
  AtspiAccessible* application = nullptr;
  AtspiAccessible* button = nullptr;  // b20_15
  OneProgram workspace;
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
    for (int i = 0; i < 200 && !application; ++i) {
      AtspiAccessible* desktop = atspi_get_desktop(0);
      for (int c = 0; c < atspi_accessible_get_child_count(desktop, nullptr); ++c) {
        AtspiAccessible* child = atspi_accessible_get_child_at_index(desktop, c, nullptr);
        if (child &&
            static_cast<pid_t>(atspi_accessible_get_process_id(child, nullptr)) == window &&
            atspi_accessible_get_child_count(child, nullptr) > 0)
          application = child;
        else if (child)
          g_object_unref(child);
      }
      g_object_unref(desktop);
      if (!application) g_usleep(50000);
    }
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
    int count = atspi_accessible_get_child_count(from, nullptr);
    for (int i = 0; i < count; ++i) {
      AtspiAccessible* child = atspi_accessible_get_child_at_index(from, i, nullptr);
      if (!child) continue;
      gchar* childName = atspi_accessible_get_name(child, nullptr);
      bool match = childName && std::string(childName) == name;
      g_free(childName);
      if (match) return child;
      if (AtspiAccessible* below = find(child, name)) {
        g_object_unref(child);
        return below;
      }
      g_object_unref(child);
    }
    return nullptr;
  }
};

Fixture& fixture() {
  static Fixture shared;
  return shared;
}

void BM_DirectName(benchmark::State& state) {
  Fixture& f = fixture();
  if (!f.button) return state.SkipWithError("no window");
  atspi_accessible_set_cache_mask(f.button, ATSPI_CACHE_NONE);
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

}  // namespace

BENCHMARK_MAIN();
