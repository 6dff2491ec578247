// Hot keys and synthetic input on the X server, each against its floor in the same run:
//   - a hot-key press (XTest on a second connection) to the start of its Lua handler, against
//     the same press reaching a bare client that grabs the key and waits in XNextEvent;
//   - postKeyEvent of command+return and moveMouse sent from Lua, against four
//     XTestFakeKeyEvent + XFlush and XTestFakeMotionEvent + XFlush;
//   - a control record with 100 hot keys, against XGrabKey of the same keys and lock
//     variants with one XSync;
//   - 10,000 register/withdraw cycles: resident memory growth and grabs left behind.
// Needs a display: xvfb-run -a build/bin/desktop_hotkey_bench
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "app/SimulatedPlatform.h"
#include "core/KestraneAppDelegate.h"
#include "platform/common/GlibRunLoop.h"
#include "script/LuaScriptEngine.h"
#include "support/AppletFixture.h"
#include "values/Conversion.h"
// The X11 headers last: their macros (None, Bool) clash with the host's names.
// clang-format off
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <X11/extensions/XTest.h>
#include <xcb/xcb.h>
#include "platform/linux/X11InputDevices.h"
// clang-format on

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The Lua side of the runs. A hot key named "bench" reaches dohotkeybench, and a command record
// with handler "keys" or "moves" reaches dohandlerkeys or dohandlermoves. These loop r.n times
// inside Lua, so one crossing into the script is spread over many calls.
const char* kScript = R"(
  function doinit() end
  function dohotkeybench() tarvel.NSLog("pressed") end
  function dohandlerkeys(r)
    for i = 1, r.n do tarvel.postKeyEvent{keychar = "return", modifierkeylist = {"command"}} end
  end
  function dohandlermoves(r)
    for i = 1, r.n do tarvel.moveMouse{100 + i % 50, 200} end
  end
)";

// Captures log lines; the hot-key handler's line marks its start.
class StampingLog : public tarvel::platform::SystemLog {
 public:
  // Any logged line moves the stamp and the count, whatever its text, so the press benchmark takes
  // the count just before it presses.
  void log(const std::string&) override {
    stamp = Clock::now();
    ++lines;
  }
  Clock::time_point stamp;
  int lines = 0;
};

// The host with the X11 hot keys, keyboard and synthesis, the rest simulated.
struct X11Host {
  // Writes a throwaway bundle holding kScript, then launches the delegate on it. The simulated
  // platform fills every service first, and the three X11 devices then replace its hot keys,
  // keyboard and input synthesis.
  X11Host() {
    // The process id keeps parallel runs apart. Hosts within one process share this path, so one
    // has to be destroyed before the next is built.
    root = fs::temp_directory_path() / ("tarvel-hotkey-bench-" + std::to_string(::getpid()));
    fs::create_directories(root / "Bench.app/Contents/Resources/Scripts");
    std::ofstream(root / "Bench.app/Contents/Resources/Scripts/main.scpt") << kScript;
    tarvel::PlatformServices services = simulated.services(loop, log, defaults);
    services.hotKeys = &devices.hotKeys;
    services.keyboard = &devices.keyboard;
    services.inputSynthesis = &devices.synthesis;
    delegate = std::make_unique<tarvel::KestraneAppDelegate>(
        services, (root / "Bench.app").string(),
        [](tarvel::ScriptHost host) { return tarvel::makeLuaScriptEngine(std::move(host)); });
    delegate->awakeFromNib();
    delegate->applicationDidFinishLaunching();
  }
  ~X11Host() {
    // The delegate goes first, while its bundle is still on disk and the devices, loop and log it
    // was given pointers to are still alive.
    delegate.reset();
    fs::remove_all(root);
  }

  fs::path root;
  tarvel::platform::GlibRunLoop loop;
  tarvel::SimulatedPlatform simulated;
  StampingLog log;
  tarvel::testing::MemoryUserDefaults defaults;
  // Takes GDK's default display, so gtk_init_check must have succeeded before a host is built. The
  // delegate is declared after the devices because members are built in declaration order and
  // destroyed in reverse.
  tarvel::platform::X11InputDevices devices{gdk_display_get_default()};
  std::unique_ptr<tarvel::KestraneAppDelegate> delegate;
};

// Builds the control record that registers, or with withdraw removes, the hot keys k0 to
// k(count-1). Withdrawal needs only the names, so both calls must use the same count.
tarvel::ScriptValue hotKeyRecord(int count, bool withdraw) {
  tarvel::ScriptList entries, names;
  for (int i = 0; i < count; ++i) {
    tarvel::ScriptList modifiers{"command"};
    // Keeps up to 100 combinations distinct with 50 key codes: k23 is code 23 with command, k73 is
    // code 23 with command and shift. From k100 on, combinations would repeat.
    if (i >= 50) modifiers.push_back("shift");
    entries.push_back(tarvel::ScriptRecord{
        {"name", "k" + std::to_string(i)}, {"keycode", i % 50}, {"modifierkeylist", modifiers}});
    names.push_back("k" + std::to_string(i));
  }
  return tarvel::ScriptRecord{
      {withdraw ? "removehotkeynamelist" : "hotkeylist",
       withdraw ? tarvel::ScriptValue(names) : tarvel::ScriptValue(entries)}};
}

Display* xdisplay() {
  return gdk_x11_display_get_xdisplay(gdk_display_get_default());
}

unsigned x11Key(int macCode) {
  // Built on the first call and reused after that, so the display must be open by then.
  static tarvel::platform::X11Keyboard keyboard(xdisplay());
  return keyboard.xKeyCodeOf(macCode);
}

// The floor of a press: one connection grabs, another presses with XTest.
void BM_FloorPressToBareClient(benchmark::State& state) {
  Display* grabber = XOpenDisplay(nullptr);
  Display* presser = XOpenDisplay(nullptr);
  // Code 49 is the space key, the same one that the hot-key benchmark registers, so both measure
  // an identical press.
  unsigned space = x11Key(49);
  // A passive grab matches the modifier state exactly. Without the extra Lock and Mod2 variants, a
  // press made with Caps Lock or Num Lock on would not reach the grabber.
  for (unsigned locks : {0u, static_cast<unsigned>(LockMask), static_cast<unsigned>(Mod2Mask),
                         static_cast<unsigned>(LockMask | Mod2Mask)})
    XGrabKey(grabber, static_cast<int>(space), Mod4Mask | ShiftMask | locks,
             DefaultRootWindow(grabber), False, GrabModeAsync, GrabModeAsync);
  // The server keeps no order between two connections. Waiting here makes sure that the grabs are
  // in place before the presser sends its first key.
  XSync(grabber, False);
  unsigned super = x11Key(55), shift = x11Key(56);
  for (auto _ : state) {
    auto start = Clock::now();
    // The modifiers go down before the space key, since the grab is checked against the modifiers
    // held at that moment.
    XTestFakeKeyEvent(presser, super, True, CurrentTime);
    XTestFakeKeyEvent(presser, shift, True, CurrentTime);
    XTestFakeKeyEvent(presser, space, True, CurrentTime);
    XFlush(presser);
    XEvent event;
    // Other events, such as a key release, are read and dropped, so only a press ends the timing.
    do XNextEvent(grabber, &event);
    while (event.type != KeyPress);
    auto end = Clock::now();
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    XTestFakeKeyEvent(presser, space, False, CurrentTime);
    XTestFakeKeyEvent(presser, shift, False, CurrentTime);
    XTestFakeKeyEvent(presser, super, False, CurrentTime);
    // Makes the server handle the releases before the grabber's queue is emptied. Otherwise a late
    // event could be left for the next round. None of this is timed, as the iteration time is
    // already set.
    XSync(presser, False);
    while (XPending(grabber)) XNextEvent(grabber, &event);
  }
  XCloseDisplay(grabber);
  XCloseDisplay(presser);
}
BENCHMARK(BM_FloorPressToBareClient)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_HotKeyPressToHandlerStart(benchmark::State& state) {
  X11Host host;
  host.delegate->handleAppleScriptResult(tarvel::descriptorFromScriptValue(tarvel::ScriptRecord{
      {"hotkeylist", tarvel::ScriptList{tarvel::ScriptRecord{
                         {"name", "bench"},
                         {"keycode", 49},
                         {"modifierkeylist", tarvel::ScriptList{"command", "shift"}}}}}}));
  // Without a registered key no press would ever log a line, and the waiting loop below would
  // block for good.
  if (host.delegate->hotKeys().registeredHotKeys().size() != 1) {
    state.SkipWithError("the hot key did not register");
    return;
  }
  Display* presser = XOpenDisplay(nullptr);
  unsigned super = x11Key(55), shift = x11Key(56), space = x11Key(49);
  for (auto _ : state) {
    int before = host.log.lines;
    auto start = Clock::now();
    XTestFakeKeyEvent(presser, super, True, CurrentTime);
    XTestFakeKeyEvent(presser, shift, True, CurrentTime);
    XTestFakeKeyEvent(presser, space, True, CurrentTime);
    XFlush(presser);
    while (host.log.lines == before) g_main_context_iteration(nullptr, TRUE);
    // Uses the time stamped inside the handler's log call, so the rest of the handler and the
    // return through the main loop are not counted.
    state.SetIterationTime(std::chrono::duration<double>(host.log.stamp - start).count());
    XTestFakeKeyEvent(presser, space, False, CurrentTime);
    XTestFakeKeyEvent(presser, shift, False, CurrentTime);
    XTestFakeKeyEvent(presser, super, False, CurrentTime);
    XSync(presser, False);
    // Handles whatever the releases queued, so that the next press does not pay for it.
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
  }
  XCloseDisplay(presser);
}
BENCHMARK(BM_HotKeyPressToHandlerStart)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_FloorFourKeyEventsAndFlush(benchmark::State& state) {
  Display* display = xdisplay();
  unsigned command = x11Key(55), ret = x11Key(36);
  for (auto _ : state) {
    XTestFakeKeyEvent(display, command, True, CurrentTime);
    XTestFakeKeyEvent(display, ret, True, CurrentTime);
    XTestFakeKeyEvent(display, ret, False, CurrentTime);
    XTestFakeKeyEvent(display, command, False, CurrentTime);
    XFlush(display);
  }
  // Waits outside the timed loop until the server has worked off the queued events, so they do not
  // spill into the next benchmark.
  XSync(display, False);
}
BENCHMARK(BM_FloorFourKeyEventsAndFlush);

// Per call of the command from a Lua loop of 1,000.
void BM_PostKeyEventFromLua(benchmark::State& state) {
  X11Host host;
  const int n = 1000;
  auto parameter =
      tarvel::descriptorFromScriptValue(tarvel::ScriptRecord{{"handler", "keys"}, {"n", n}});
  for (auto _ : state)
    host.delegate->sendCommand(tarvel::fourCharCode("TrVl"), tarvel::fourCharCode("RunH"),
                               parameter);
  XSync(xdisplay(), False);
  // The reported time is for a whole batch of 1,000 calls, while the item rate counts single
  // calls. A batch of 3 ms means 3 µs per call, the figure to set against one iteration of the
  // floor.
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_PostKeyEventFromLua)->Unit(benchmark::kMillisecond);

void BM_FloorMotionAndFlush(benchmark::State& state) {
  Display* display = xdisplay();
  int i = 0;
  for (auto _ : state) {
    // x runs through 101 to 149 and then 100, as in the Lua loop, so each event moves the pointer
    // to a new place.
    XTestFakeMotionEvent(display, DefaultScreen(display), 100 + ++i % 50, 200, CurrentTime);
    XFlush(display);
  }
  XSync(display, False);
}
BENCHMARK(BM_FloorMotionAndFlush);

void BM_MoveMouseFromLua(benchmark::State& state) {
  X11Host host;
  const int n = 1000;
  auto parameter =
      tarvel::descriptorFromScriptValue(tarvel::ScriptRecord{{"handler", "moves"}, {"n", n}});
  for (auto _ : state)
    host.delegate->sendCommand(tarvel::fourCharCode("TrVl"), tarvel::fourCharCode("RunH"),
                               parameter);
  XSync(xdisplay(), False);
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_MoveMouseFromLua)->Unit(benchmark::kMillisecond);

void BM_FloorGrab100KeysAndSync(benchmark::State& state) {
  Display* display = xdisplay();
  Window root = DefaultRootWindow(display);
  const unsigned variants[] = {0, LockMask, Mod2Mask, LockMask | Mod2Mask};
  // Visits the same 100 combinations as hotKeyRecord, each with four lock variants, which makes
  // 400 calls. For i = 73 it passes the key of code 23 with Mod4 and Shift.
  auto each = [&](auto call) {
    for (int i = 0; i < 100; ++i)
      for (unsigned locks : variants)
        call(static_cast<int>(x11Key(i % 50)), (i >= 50 ? Mod4Mask | ShiftMask : Mod4Mask) | locks);
  };
  for (auto _ : state) {
    auto start = Clock::now();
    each([&](int key, unsigned mods) {
      XGrabKey(display, key, mods, root, False, GrabModeAsync, GrabModeAsync);
    });
    // XGrabKey only queues a request. The sync brings the server's work on all 400 grabs into the
    // measured time.
    XSync(display, False);
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    // An ungrab has to name the same key and modifiers as its grab. Undoing them untimed lets each
    // iteration start with no grabs.
    each([&](int key, unsigned mods) { XUngrabKey(display, key, mods, root); });
    XSync(display, False);
  }
}
BENCHMARK(BM_FloorGrab100KeysAndSync)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_ControlRecordWith100HotKeys(benchmark::State& state) {
  X11Host host;
  // Handler results arrive as descriptors.
  auto registering = tarvel::descriptorFromScriptValue(hotKeyRecord(100, false));
  auto withdrawing = tarvel::descriptorFromScriptValue(hotKeyRecord(100, true));
  for (auto _ : state) {
    auto start = Clock::now();
    host.delegate->handleAppleScriptResult(registering);
    // Only the registration is timed; the check of the count and the withdrawal come after the
    // clock has been read.
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    if (host.delegate->hotKeys().registeredHotKeys().size() != 100) {
      state.SkipWithError("not every hot key registered");
      return;
    }
    host.delegate->handleAppleScriptResult(withdrawing);
    XSync(xdisplay(), False);
  }
}
BENCHMARK(BM_ControlRecordWith100HotKeys)->UseManualTime()->Unit(benchmark::kMillisecond);

long residentKilobytes() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  // statm counts in pages: with 4,096-byte pages, 2,500 resident pages give 10,000 kB. An
  // unreadable file gives 0.
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// Whether another client could grab command+shift on every key used (no grab left).
bool nothingLeftGrabbed() {
  // A connection of its own is essential, because the server refuses a grab only when another
  // client holds the same combination.
  xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
  xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
  bool free = true;
  for (int i = 0; i < 50; ++i) {
    // Tries each key with command alone and with command and shift, 100 probes in all.
    for (int mods : {int(XCB_MOD_MASK_4), XCB_MOD_MASK_4 | XCB_MOD_MASK_SHIFT}) {
      auto cookie = xcb_grab_key_checked(connection, 1, root, static_cast<std::uint16_t>(mods),
                                         static_cast<xcb_keycode_t>(x11Key(i)), XCB_GRAB_MODE_ASYNC,
                                         XCB_GRAB_MODE_ASYNC);
      // The check waits for the server's answer to this one grab. An error means that the
      // combination is still held; the caller owns the error and frees it. Grabs that succeed end
      // with the disconnect.
      if (xcb_generic_error_t* error = xcb_request_check(connection, cookie)) {
        free = false;
        std::free(error);
      }
    }
  }
  xcb_disconnect(connection);
  return free;
}

void BM_TenThousandRegisterWithdrawCycles(benchmark::State& state) {
  X11Host host;
  auto registering = tarvel::descriptorFromScriptValue(hotKeyRecord(1, false));
  auto withdrawing = tarvel::descriptorFromScriptValue(hotKeyRecord(1, true));
  // Warm up, so that first-use allocations do not count.
  for (int i = 0; i < 100; ++i) {
    host.delegate->handleAppleScriptResult(registering);
    host.delegate->handleAppleScriptResult(withdrawing);
  }
  // Taken once before the loop, which fits the fixed single iteration: the growth covers exactly
  // 10,000 cycles.
  long before = residentKilobytes();
  for (auto _ : state) {
    for (int i = 0; i < 10000; ++i) {
      host.delegate->handleAppleScriptResult(registering);
      host.delegate->handleAppleScriptResult(withdrawing);
    }
  }
  // The last ungrabs must have reached the server before a second connection probes for them.
  XSync(xdisplay(), False);
  state.counters["rss_growth_kB"] = static_cast<double>(residentKilobytes() - before);
  // A flag and not a count: 1 means that at least one probe was refused. The host is still alive
  // here, so its destructor cannot have hidden a leftover grab.
  state.counters["grabs_left"] = nothingLeftGrabbed() ? 0 : 1;
}
BENCHMARK(BM_TenThousandRegisterWithdrawCycles)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // Opens the default display that xdisplay and X11Host rely on, so it comes before any benchmark
  // runs. GTK takes its own options out of argv first and leaves the rest to the benchmark
  // library.
  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "desktop_hotkey_bench: needs a display\n");
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
