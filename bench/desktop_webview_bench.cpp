// Web-view windows on the desktop, each against its floor in the same run:
// - the bridge round trip page -> Lua handler -> page against a bare synchronous
//   XMLHttpRequest to a custom scheme answered at once;
// - the PDF of a 10-page page (savePdf: print, redraw onto one page) against WebKit's
//   own print-to-file of it on A4;
// - memory per extra window (the host and its web processes, PSS) against a bare view per
//   window, and the growth after 20 windows opened and deleted 10 times against the same
//   cycles of bare views.
// Needs a display: xvfb-run -a dbus-run-session -- build/bin/desktop_webview_bench
// (with WEBKIT_DISABLE_COMPOSITING_MODE=1 WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=1).
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/KestraneAppDelegate.h"
#include "platform/common/GlibRunLoop.h"
#include "platform/sim/SimDesktop.h"
#include "platform/webkit/MainContextWait.h"
#include "platform/webkit/WebKitWebViews.h"
#include "script/LuaScriptEngine.h"
#include "support/AppletFixture.h"
#include "values/Conversion.h"

namespace {

using namespace tarvel;

const char* kScript = R"(
  function dohandlerfromjavascriptadd(v) return {result = v + 1} end
)";

// A 10-page page: 800 x 10036 CSS pixels of text.
std::string longPage() {
  std::string html = "<body style='margin:0;width:800px;font:16px sans-serif'>";
  for (int i = 0; i < 500; ++i)
    html += "<p style='height:18px;margin:1px'>Line " + std::to_string(i) + " of the long page</p>";
  html += "<div style='height:" + std::to_string(10036 - 500 * 20) + "px'></div></body>";
  return html;
}

void waitForLoad(WebKitWebView* view);

// The host on the desktop's web views with the simulated rest, one applet bundle.
struct Host {
  platform::GlibRunLoop loop;
  platform::CallbackHold hold{[this] { loop.holdCallbacks(); },
                              [this] { loop.releaseCallbacks(); }};
  platform::WebKitWebViews views{&loop, hold};
  SimulatedPlatform simulated;
  testing::CapturingLog log;
  testing::MemoryUserDefaults defaults;
  std::string root;
  std::unique_ptr<KestraneAppDelegate> delegate;

  Host() {
    char pattern[] = "/tmp/tarvel-webview-bench-XXXXXX";
    root = mkdtemp(pattern);
    std::string scripts = root + "/Bench.app/Contents/Resources/Scripts";
    g_mkdir_with_parents(scripts.c_str(), 0700);
    std::ofstream(scripts + "/main.scpt") << kScript;
    PlatformServices services = simulated.services(loop, log, defaults);
    services.webViews = &views;
    delegate = std::make_unique<KestraneAppDelegate>(
        services, root + "/Bench.app",
        [](ScriptHost host) { return makeLuaScriptEngine(std::move(host)); });
    delegate->awakeFromNib();
  }
  ~Host() {
    delegate.reset();
    std::string command = "rm -rf '" + root + "'";
    (void)std::system(command.c_str());
  }
  platform::WebViewId open(const std::string& name, const std::string& html) {
    ScriptRecord window{{"name", ScriptValue(name)}, {"html", ScriptValue(html)}};
    delegate->handleAppleScriptResult(descriptorFromScriptValue(
        ScriptValue(ScriptRecord{{"webviewwindow", ScriptValue(window)}})));
    platform::WebViewId id = *delegate->webViewWindows().getWebViewWithURL(name);
    waitForLoad(webView(id));
    return id;
  }
  WebKitWebView* webView(platform::WebViewId id) {
    return WEBKIT_WEB_VIEW(gtk_bin_get_child(GTK_BIN(views.gtkWindow(id))));
  }
};

// Waits until the view's page has finished loading, as an app would learn it: by the
// view's load signal, without running anything in the page (which costs the web process
// memory a window does not need).
void waitForLoad(WebKitWebView* view) {
  bool loaded = false;
  gulong handler = g_signal_connect(
      view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer d) {
        if (event == WEBKIT_LOAD_FINISHED) *static_cast<bool*>(d) = true;
      }),
      &loaded);
  platform::waitOnMainContext(
      {}, [&] { return loaded; }, 20);
  g_signal_handler_disconnect(view, handler);
}

Host& host() {
  static Host* shared = new Host();
  return *shared;
}

// The floor's scheme: answers every request at once with "1".
void floorRequest(WebKitURISchemeRequest* request, gpointer) {
  static const char kAnswer[] = "1";
  GInputStream* stream = g_memory_input_stream_new_from_data(kAnswer, 1, nullptr);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, 1);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

double perCallMilliseconds(platform::WebViewId id, const std::string& call, int calls) {
  std::string script = "var t = performance.now(); for (var i = 0; i < " + std::to_string(calls) +
                       "; ++i) { " + call + " } (performance.now() - t) / " + std::to_string(calls);
  auto answer = host().views.evaluateJavaScript(id, script);
  return answer ? std::stod(*answer) : -1;
}

void BM_BridgeRoundTrip(benchmark::State& state) {
  platform::WebViewId id = host().open("bridge", "<p>bridge</p>");
  for (auto _ : state) {
    double ms = perCallMilliseconds(id, "Tarvel.runHandler('Add', i);", 500);
    state.SetIterationTime(ms / 1000);
  }
}
BENCHMARK(BM_BridgeRoundTrip)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_Floor_RawSynchronousXhr(benchmark::State& state) {
  static bool registered = false;
  if (!registered) {
    registered = true;
    WebKitWebContext* context = webkit_web_context_get_default();
    webkit_web_context_register_uri_scheme(context, "bench-floor", floorRequest, nullptr, nullptr);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(
        webkit_web_context_get_security_manager(context), "bench-floor");
  }
  platform::WebViewId id = host().open("floor", "<p>floor</p>");
  for (auto _ : state) {
    double ms = perCallMilliseconds(
        id,
        "var x = new XMLHttpRequest(); x.open('POST', 'bench-floor://x', false); x.send('1'); "
        "JSON.parse(x.responseText);",
        500);
    state.SetIterationTime(ms / 1000);
  }
}
BENCHMARK(BM_Floor_RawSynchronousXhr)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

void BM_SavePdfOfTenPages(benchmark::State& state) {
  host().open("long", longPage());
  std::string path = host().root + "/long.pdf";
  ScriptValue parameter(
      ScriptList{ScriptValue(path), ScriptValue(""), ScriptValue(""), ScriptValue("long")});
  auto descriptor = descriptorFromScriptValue(parameter);
  for (auto _ : state)
    host().delegate->sendCommand(fourCharCode("VSPN"), fourCharCode("sPDF"), descriptor);
}
BENCHMARK(BM_SavePdfOfTenPages)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_Floor_WebKitPrintToFile(benchmark::State& state) {
  platform::WebViewId id = host().open("long", longPage());
  (void)id;
  GtkWidget* window = host().views.gtkWindow(id);
  WebKitWebView* view = WEBKIT_WEB_VIEW(gtk_bin_get_child(GTK_BIN(window)));
  std::string uri = "file://" + host().root + "/floor.pdf";
  for (auto _ : state) {
    GtkPrintSettings* settings = gtk_print_settings_new();
    gtk_print_settings_set_printer(settings, g_dgettext("gtk30", "Print to File"));
    gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
    gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_URI, uri.c_str());
    WebKitPrintOperation* operation = webkit_print_operation_new(view);
    webkit_print_operation_set_print_settings(operation, settings);
    bool done = false;
    g_signal_connect(operation, "finished", G_CALLBACK(+[](WebKitPrintOperation*, gpointer d) {
                       *static_cast<bool*>(d) = true;
                     }),
                     &done);
    g_signal_connect(operation, "failed",
                     G_CALLBACK(+[](WebKitPrintOperation*, GError*, gpointer d) {
                       *static_cast<bool*>(d) = true;
                     }),
                     &done);
    webkit_print_operation_print(operation);
    platform::waitOnMainContext(
        host().hold, [&] { return done; }, 30);
    g_object_unref(operation);
    g_object_unref(settings);
  }
}
BENCHMARK(BM_Floor_WebKitPrintToFile)->Unit(benchmark::kMillisecond)->Iterations(5);

// The child processes of this one (the web and network processes) that still run.
std::vector<std::string> childProcesses() {
  std::vector<std::string> children;
  const std::string self = std::to_string(::getpid());
  if (DIR* proc = opendir("/proc")) {
    while (dirent* entry = readdir(proc)) {
      std::string pid = entry->d_name;
      if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
      std::ifstream stat("/proc/" + pid + "/stat");
      std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
      std::size_t close = text.rfind(')');
      if (close == std::string::npos) continue;
      std::istringstream rest(text.substr(close + 2));
      std::string state, parent;
      rest >> state >> parent;
      if (parent == self && state != "Z") children.push_back(pid);
    }
    closedir(proc);
  }
  return children;
}

int childCount() {
  return static_cast<int>(childProcesses().size());
}

// A process's PSS in megabytes, all of it or only its anonymous (heap and stack) part.
double pssOf(const std::string& pid, const std::string& field = "Pss:") {
  std::ifstream in("/proc/" + pid + "/smaps_rollup");
  for (std::string line; std::getline(in, line);)
    if (line.rfind(field, 0) == 0) return std::stod(line.substr(field.size())) / 1024;
  return 0.0;
}

// PSS in megabytes of this process (the host) and of its children (the web processes).
// The anonymous part is what the processes allocated themselves; the rest are shared file
// pages, whose share also moves with other programs on the machine mapping the same
// libraries.
struct Memory {
  double host = 0, web = 0, anonymous = 0;
  double total() const { return host + web; }
};

Memory memoryNow() {
  Memory memory;
  const std::string self = std::to_string(::getpid());
  memory.host = pssOf(self);
  memory.anonymous = pssOf(self, "Pss_Anon:");
  for (const auto& child : childProcesses()) {
    memory.web += pssOf(child);
    memory.anonymous += pssOf(child, "Pss_Anon:");
  }
  return memory;
}

void settle(double seconds) {
  platform::waitOnMainContext(
      {}, [] { return false; }, seconds);
}

constexpr int kExtraWindows = 10;

void deleteWindow(const std::string& name) {
  host().delegate->handleAppleScriptResult(descriptorFromScriptValue(ScriptValue(ScriptRecord{
      {"webviewwindow",
       ScriptValue(ScriptRecord{{"name", ScriptValue(name)}, {"delete", ScriptValue(1)}})}})));
}

// Per extra window: the growth of the host, of the web processes and of both.
void reportPerWindow(benchmark::State& state, const Memory& before, const Memory& after) {
  state.counters["MB_per_window"] = (after.total() - before.total()) / kExtraWindows;
  state.counters["host_MB"] = (after.host - before.host) / kExtraWindows;
  state.counters["web_MB"] = (after.web - before.web) / kExtraWindows;
}

void BM_MemoryPerExtraWindow(benchmark::State& state) {
  for (auto _ : state) {
    host().open("first", "<p>one</p>");
    settle(3);
    const Memory before = memoryNow();
    for (int i = 0; i < kExtraWindows; ++i) host().open("w" + std::to_string(i), "<p>page</p>");
    settle(3);
    reportPerWindow(state, before, memoryNow());
    for (int i = 0; i < kExtraWindows; ++i) deleteWindow("w" + std::to_string(i));
    settle(1);
  }
}
BENCHMARK(BM_MemoryPerExtraWindow)->Iterations(1)->Unit(benchmark::kMillisecond);

// A bare program's extra view: a window with a web view showing the same page.
void BM_Floor_BareViewPerWindow(benchmark::State& state) {
  for (auto _ : state) {
    settle(3);
    const Memory before = memoryNow();
    std::vector<GtkWidget*> windows;
    for (int i = 0; i < kExtraWindows; ++i) {
      GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
      GtkWidget* view = webkit_web_view_new();
      gtk_container_add(GTK_CONTAINER(window), view);
      webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), "<p>page</p>", nullptr);
      gtk_widget_realize(window);
      gtk_widget_show(view);
      waitForLoad(WEBKIT_WEB_VIEW(view));
      windows.push_back(window);
    }
    settle(3);
    reportPerWindow(state, before, memoryNow());
    for (GtkWidget* window : windows) gtk_widget_destroy(window);
    settle(1);
  }
}
BENCHMARK(BM_Floor_BareViewPerWindow)->Iterations(1)->Unit(benchmark::kMillisecond);

// Growth after the cycles, from a host that has had a window before: WebKit's one-time
// start (its network process, its libraries) is not growth.
void BM_OpenAndDelete20WindowsTenTimes(benchmark::State& state) {
  for (auto _ : state) {
    host().open("warm-up", "<p>warm-up</p>");
    deleteWindow("warm-up");
    settle(3);
    const Memory before = memoryNow();
    const int childrenBefore = childCount();
    for (int round = 0; round < 10; ++round) {
      for (int i = 0; i < 20; ++i) host().open("c" + std::to_string(i), "<p>cycle</p>");
      for (int i = 0; i < 20; ++i) deleteWindow("c" + std::to_string(i));
    }
    settle(3);
    const Memory after = memoryNow();
    state.counters["growth_MB"] = after.total() - before.total();
    state.counters["anonymous_growth_MB"] = after.anonymous - before.anonymous;
    state.counters["web_processes_left"] = childCount() - childrenBefore;
  }
}
BENCHMARK(BM_OpenAndDelete20WindowsTenTimes)->Iterations(1)->Unit(benchmark::kMillisecond);

// The same cycles in a bare program: WebKitGTK's own growth over 200 views.
void BM_Floor_BareOpenAndDelete20WindowsTenTimes(benchmark::State& state) {
  auto bareWindow = [] {
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWidget* view = webkit_web_view_new();
    gtk_container_add(GTK_CONTAINER(window), view);
    webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), "<p>cycle</p>", nullptr);
    gtk_widget_realize(window);
    gtk_widget_show(view);
    waitForLoad(WEBKIT_WEB_VIEW(view));
    return window;
  };
  for (auto _ : state) {
    gtk_widget_destroy(bareWindow());
    settle(3);
    const Memory before = memoryNow();
    const int childrenBefore = childCount();
    for (int round = 0; round < 10; ++round) {
      std::vector<GtkWidget*> windows;
      for (int i = 0; i < 20; ++i) windows.push_back(bareWindow());
      for (GtkWidget* window : windows) gtk_widget_destroy(window);
    }
    settle(3);
    const Memory after = memoryNow();
    state.counters["growth_MB"] = after.total() - before.total();
    state.counters["anonymous_growth_MB"] = after.anonymous - before.anonymous;
    state.counters["web_processes_left"] = childCount() - childrenBefore;
  }
}
BENCHMARK(BM_Floor_BareOpenAndDelete20WindowsTenTimes)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}
