#include "platform/linux/EwmhWorkspace.h"

#include <X11/Xatom.h>
#include <gdk/gdkx.h>

#include <map>
#include <string>

#include "platform/linux/X11Properties.h"

namespace tarvel::platform {

namespace {

struct ClientWindow {
  Window window = 0;
  int pid = -1;
  WindowClass windowClass;
  std::string gtkApplicationId;
};

std::string fileNameOf(const std::string& path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

RunningApplication describe(const ClientWindow& client, const std::vector<DesktopEntry>& entries) {
  RunningApplication application;
  application.processIdentifier = client.pid;
  ProcessFacts facts = client.pid > 0 ? processFactsOf(client.pid) : ProcessFacts{};
  facts.windowInstance = client.windowClass.instance;
  facts.windowClass = client.windowClass.className;
  facts.gtkApplicationId = client.gtkApplicationId;
  if (std::optional<DesktopEntry> entry = matchDesktopEntry(entries, facts)) {
    if (!entry->name.empty()) application.localizedName = entry->name;
    application.bundleIdentifier = entry->id;
    application.bundlePath = entry->path;
    return application;
  }
  if (!facts.windowClass.empty())
    application.localizedName = facts.windowClass;
  else if (!facts.executablePath.empty())
    application.localizedName = fileNameOf(facts.executablePath);
  if (!facts.gtkApplicationId.empty()) application.bundleIdentifier = facts.gtkApplicationId;
  if (!facts.executablePath.empty()) application.bundlePath = facts.executablePath;
  return application;
}

}  // namespace

EwmhWorkspace::EwmhWorkspace(GdkDisplay* display)
    : display_(gdk_x11_display_get_xdisplay(display ? display : gdk_display_get_default())) {}

std::vector<RunningApplication> EwmhWorkspace::runningApplications() const {
  Window root = DefaultRootWindow(display_);
  std::vector<unsigned long> windows = readCardinals(display_, root, "_NET_CLIENT_LIST", XA_WINDOW);
  std::optional<unsigned long> active =
      readCardinal(display_, root, "_NET_ACTIVE_WINDOW", XA_WINDOW);

  // One application per process (or per window class without a process id), in the
  // order of each one's first window.
  std::vector<ClientWindow> firstWindows;
  std::map<std::string, std::size_t> indexOfKey;
  int activeIndex = -1;
  for (unsigned long id : windows) {
    ClientWindow client;
    client.window = id;
    if (std::optional<unsigned long> pid = readCardinal(display_, id, "_NET_WM_PID", XA_CARDINAL))
      client.pid = static_cast<int>(*pid);
    if (std::optional<WindowClass> windowClass = readWindowClass(display_, id))
      client.windowClass = *windowClass;
    if (std::optional<std::string> appId = readText(display_, id, "_GTK_APPLICATION_ID"))
      client.gtkApplicationId = *appId;
    std::string key = client.pid > 0 ? "pid:" + std::to_string(client.pid)
                                     : "class:" + client.windowClass.className;
    auto [place, inserted] = indexOfKey.emplace(key, firstWindows.size());
    if (inserted) firstWindows.push_back(client);
    if (active && *active == id) activeIndex = static_cast<int>(place->second);
  }

  const std::vector<DesktopEntry>& entries = desktopEntries_.entries();
  std::vector<RunningApplication> applications;
  applications.reserve(firstWindows.size());
  for (std::size_t i = 0; i < firstWindows.size(); ++i) {
    RunningApplication application = describe(firstWindows[i], entries);
    application.active = static_cast<int>(i) == activeIndex;
    applications.push_back(std::move(application));
  }
  return applications;
}

}  // namespace tarvel::platform
