/*
 * Matches processes to installed desktop entries and caches the entry list. A change signal just
 * clears loaded_ and raises version_; the next entries() call does the rereading, so several
 * changes between two calls cost one reload. matchDesktopEntry works on whatever list and facts it
 * is given, and processFactsOf fills in the two facts it reads from /proc, leaving the window
 * fields empty for the caller.
 */
#include "platform/linux/DesktopEntries.h"

#include <gio/gdesktopappinfo.h>

#include <fstream>
#include <iterator>

namespace tarvel::platform {

namespace {

std::string fileNameOf(const std::string& path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool equalsIgnoringCase(const std::string& a, const std::string& b) {
  // Two empty strings would compare equal, so without the first test an entry lacking an id would
  // match a window lacking a class.
  return !a.empty() && g_ascii_strcasecmp(a.c_str(), b.c_str()) == 0;
}

std::string textOrEmpty(const char* text) {
  return text ? text : "";
}

}  // namespace

// Each rule makes its own pass over the entries, so a StartupWMClass match on the last entry beats
// an id match on the first. Within a rule the earliest entry wins.
std::optional<DesktopEntry> matchDesktopEntry(const std::vector<DesktopEntry>& entries,
                                              const ProcessFacts& process) {
  if (!process.gtkApplicationId.empty())
    for (const DesktopEntry& entry : entries)
      if (entry.id == process.gtkApplicationId) return entry;
  for (const DesktopEntry& entry : entries)
    if (!entry.startupWMClass.empty() && (entry.startupWMClass == process.windowClass ||
                                          entry.startupWMClass == process.windowInstance))
      return entry;
  for (const DesktopEntry& entry : entries)
    if (equalsIgnoringCase(entry.id, process.windowClass) ||
        equalsIgnoringCase(entry.id, process.windowInstance))
      return entry;
  std::string executable = fileNameOf(process.executablePath);
  std::string argv0 = fileNameOf(process.argv0);
  for (const DesktopEntry& entry : entries) {
    std::string program = fileNameOf(entry.executable);
    // The second comparison helps when a launcher's program runs under another file: executable
    // "/usr/lib/viewer/viewer-bin" with argv0 "viewer" still matches the program "viewer".
    if (!program.empty() && (program == executable || program == argv0)) return entry;
  }
  return std::nullopt;
}

DesktopEntries::DesktopEntries() {
  monitor_ = g_app_info_monitor_get();
  handler_ = g_signal_connect(monitor_, "changed", G_CALLBACK(onChanged), this);
}

DesktopEntries::~DesktopEntries() {
  g_signal_handler_disconnect(monitor_, handler_);
  g_object_unref(monitor_);
}

void DesktopEntries::onChanged(GAppInfoMonitor*, gpointer self) {
  auto* entries = static_cast<DesktopEntries*>(self);
  entries->loaded_ = false;
  ++entries->version_;
}

// The reference points at the cache itself, which the next call after a change clears and refills,
// so elements must not be held across calls.
const std::vector<DesktopEntry>& DesktopEntries::entries() {
  if (loaded_) return entries_;
  entries_.clear();
  GList* all = g_app_info_get_all();
  for (GList* node = all; node; node = node->next) {
    if (!G_IS_DESKTOP_APP_INFO(node->data)) continue;
    auto* info = G_DESKTOP_APP_INFO(node->data);
    DesktopEntry entry;
    entry.id = textOrEmpty(g_app_info_get_id(G_APP_INFO(info)));
    // ".desktop" has 8 characters: "org.example.Viewer.desktop" shrinks from 26 to 18.
    if (g_str_has_suffix(entry.id.c_str(), ".desktop")) entry.id.resize(entry.id.size() - 8);
    entry.name = textOrEmpty(g_app_info_get_name(G_APP_INFO(info)));
    entry.path = textOrEmpty(g_desktop_app_info_get_filename(info));
    entry.startupWMClass = textOrEmpty(g_desktop_app_info_get_startup_wm_class(info));
    entry.executable = textOrEmpty(g_app_info_get_executable(G_APP_INFO(info)));
    entries_.push_back(std::move(entry));
  }
  g_list_free_full(all, g_object_unref);
  loaded_ = true;
  return entries_;
}

ProcessFacts processFactsOf(int pid) {
  ProcessFacts facts;
  std::string base = "/proc/" + std::to_string(pid);
  g_autofree char* executable = g_file_read_link((base + "/exe").c_str(), nullptr);
  if (executable) facts.executablePath = executable;
  std::ifstream cmdline(base + "/cmdline", std::ios::binary);
  // Arguments in cmdline end with a NUL byte, so reading stops after the first one. For a process
  // that has gone, both facts stay empty.
  std::getline(cmdline, facts.argv0, '\0');
  return facts;
}

}  // namespace tarvel::platform
