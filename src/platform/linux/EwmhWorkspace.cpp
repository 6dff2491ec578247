#include "platform/linux/EwmhWorkspace.h"

#include <X11/Xatom.h>
#include <gdk/gdkx.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "platform/linux/DesktopEntries.h"
#include "platform/linux/X11Properties.h"

namespace tarvel::platform {

namespace {

struct Client {
  int pid = -1;
  WindowClass windowClass;
  std::string gtkApplicationId;
  std::optional<ProcessFacts> process;  // read when the client is first described
  std::optional<long> ownEventMask;     // what this process had selected on it before
  bool stale = true;
};

std::string fileNameOf(const std::string& path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

RunningApplication describe(Client& client, const std::vector<DesktopEntry>& entries) {
  RunningApplication application;
  application.processIdentifier = client.pid;
  if (!client.process)
    client.process = client.pid > 0 ? processFactsOf(client.pid) : ProcessFacts{};
  ProcessFacts facts = *client.process;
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

struct EwmhWorkspace::ClientCache {
  explicit ClientCache(GdkDisplay* gdk)
      : display(gdk_x11_display_get_xdisplay(gdk)),
        clientList(XInternAtom(display, "_NET_CLIENT_LIST", False)),
        activeWindow(XInternAtom(display, "_NET_ACTIVE_WINDOW", False)),
        pid(XInternAtom(display, "_NET_WM_PID", False)),
        gtkApplicationId(XInternAtom(display, "_GTK_APPLICATION_ID", False)) {
    GdkWindow* root = gdk_screen_get_root_window(gdk_display_get_default_screen(gdk));
    gdk_window_set_events(root,
                          GdkEventMask(gdk_window_get_events(root) | GDK_PROPERTY_CHANGE_MASK));
    // A filter for every window: the listed windows are mostly other programs'.
    gdk_window_add_filter(nullptr, filter, this);
  }
  ~ClientCache() { gdk_window_remove_filter(nullptr, filter, this); }

  static GdkFilterReturn filter(GdkXEvent* native, GdkEvent*, gpointer self) {
    static_cast<ClientCache*>(self)->note(*static_cast<XEvent*>(native));
    return GDK_FILTER_CONTINUE;
  }
  static Bool noteQueued(Display*, XEvent* event, XPointer self) {
    reinterpret_cast<ClientCache*>(self)->note(*event);
    return False;  // leaves the event in the queue for the main loop
  }

  void note(const XEvent& event) {
    if (event.type != PropertyNotify) return;
    const XPropertyEvent& property = event.xproperty;
    if (property.window == DefaultRootWindow(display)) {
      if (property.atom == clientList) listStale = true;
      if (property.atom == activeWindow) activeStale = true;
      return;
    }
    if (property.atom != pid && property.atom != XA_WM_CLASS && property.atom != gtkApplicationId)
      return;
    auto found = clients.find(property.window);
    if (found != clients.end()) found->second.stale = true;
  }

  // Notes the changes that the server has sent but the main loop has not dispatched yet
  // (read from the connection without waiting). Nearly always there are none: one read
  // tells, before the search of the queue (which reads twice more and flushes).
  void catchUp() {
    if (XEventsQueued(display, QueuedAfterReading) == 0) return;
    XEvent unused;
    XCheckIfEvent(display, &unused, noteQueued, reinterpret_cast<XPointer>(this));
  }

  void readClientList() {
    Window root = DefaultRootWindow(display);
    std::vector<unsigned long> listed = readCardinals(display, root, "_NET_CLIENT_LIST", XA_WINDOW);
    std::map<Window, Client> kept;
    for (unsigned long window : listed) {
      auto found = clients.find(window);
      if (found != clients.end()) {
        kept.insert(clients.extract(found));
        continue;
      }
      Client client;
      watch(window, client);
      kept.emplace(window, std::move(client));
    }
    for (auto& [window, client] : clients) unwatch(window, client);
    clients = std::move(kept);
    windows.assign(listed.begin(), listed.end());
    listStale = false;
  }

  // Asks for the window's property changes, beside whatever this process already
  // listens for on it (GTK's own windows are listed too).
  void watch(Window window, Client& client) {
    withXErrorsIgnored(display, [&] {
      XWindowAttributes attributes;
      if (!XGetWindowAttributes(display, window, &attributes)) return;
      client.ownEventMask = attributes.your_event_mask;
      if (!(attributes.your_event_mask & PropertyChangeMask))
        XSelectInput(display, window, attributes.your_event_mask | PropertyChangeMask);
    });
  }
  void unwatch(Window window, const Client& client) {
    if (!client.ownEventMask || (*client.ownEventMask & PropertyChangeMask)) return;
    withXErrorsIgnored(display, [&] { XSelectInput(display, window, *client.ownEventMask); });
  }

  void readClient(Window window, Client& client) {
    client.pid = -1;
    if (std::optional<unsigned long> id = readCardinal(display, window, "_NET_WM_PID", XA_CARDINAL))
      client.pid = static_cast<int>(*id);
    client.windowClass = readWindowClass(display, window).value_or(WindowClass{});
    client.gtkApplicationId = readText(display, window, "_GTK_APPLICATION_ID").value_or("");
    client.process.reset();
    client.stale = false;
  }

  const std::vector<RunningApplication>& applications() {
    catchUp();
    bool changed =
        !described || listStale || activeStale || entriesVersion != desktopEntries.version();
    if (listStale) readClientList();
    if (activeStale) {
      active = readCardinal(display, DefaultRootWindow(display), "_NET_ACTIVE_WINDOW", XA_WINDOW);
      activeStale = false;
    }
    for (auto& [window, client] : clients)
      if (client.stale) {
        readClient(window, client);
        changed = true;
      }
    if (changed) describeAll();
    return list;
  }

  // One application per process (or per window class without a process id), in the
  // order of each one's first window.
  void describeAll() {
    std::vector<Window> firstWindows;
    std::map<std::string, std::size_t> indexOfKey;
    int activeIndex = -1;
    for (Window window : windows) {
      const Client& client = clients.at(window);
      std::string key = client.pid > 0 ? "pid:" + std::to_string(client.pid)
                                       : "class:" + client.windowClass.className;
      auto [place, inserted] = indexOfKey.emplace(key, firstWindows.size());
      if (inserted) firstWindows.push_back(window);
      if (active && *active == window) activeIndex = static_cast<int>(place->second);
    }
    entriesVersion = desktopEntries.version();
    // The installed entries (GIO reads every .desktop file, some 10 ms) are read when
    // there is a window to match them to, not for an empty client list.
    static const std::vector<DesktopEntry> kNone;
    const std::vector<DesktopEntry>& entries =
        firstWindows.empty() ? kNone : desktopEntries.entries();
    list.clear();
    list.reserve(firstWindows.size());
    for (std::size_t i = 0; i < firstWindows.size(); ++i) {
      RunningApplication application = describe(clients.at(firstWindows[i]), entries);
      application.active = static_cast<int>(i) == activeIndex;
      list.push_back(std::move(application));
    }
    described = true;
  }

  Display* display;
  Atom clientList, activeWindow, pid, gtkApplicationId;
  DesktopEntries desktopEntries;
  bool listStale = true;
  bool activeStale = true;
  bool described = false;
  std::uint64_t entriesVersion = 0;
  std::vector<Window> windows;  // the client list, in its order
  std::map<Window, Client> clients;
  std::optional<unsigned long> active;
  std::vector<RunningApplication> list;
};

EwmhWorkspace::EwmhWorkspace(GdkDisplay* display)
    : cache_(std::make_unique<ClientCache>(display ? display : gdk_display_get_default())) {}

EwmhWorkspace::~EwmhWorkspace() = default;

std::vector<RunningApplication> EwmhWorkspace::runningApplications() const {
  return cache_->applications();
}

}  // namespace tarvel::platform
