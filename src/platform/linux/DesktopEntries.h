#pragma once

#include <gio/gio.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tarvel::platform {

// What the desktop entries of installed applications say, for matching them to running
// processes.
struct DesktopEntry {
  std::string id;  // the desktop file id without ".desktop" ("org.example.Viewer")
  std::string name;
  std::string path;  // the .desktop file
  std::string startupWMClass;
  std::string executable;  // the program of Exec, as given there
};

// What is known about a running application's process and windows.
struct ProcessFacts {
  std::string executablePath;  // /proc/<pid>/exe
  std::string argv0;           // the first word of /proc/<pid>/cmdline
  std::string windowInstance;  // WM_CLASS instance name
  std::string windowClass;     // WM_CLASS class name
  std::string gtkApplicationId;
};

// The entry that describes a process, by the first rule that finds one: the GTK
// application id names the entry; the entry's StartupWMClass is the window's class or
// instance; the entry's id is the class or instance (letter case aside); the entry's
// program is the process's executable or first argument (by file name).
std::optional<DesktopEntry> matchDesktopEntry(const std::vector<DesktopEntry>& entries,
                                              const ProcessFacts& process);

// The installed entries as GIO lists them (NoDisplay ones included: background programs
// are often marked so). Read on first use, again after GIO reports a change.
class DesktopEntries {
 public:
  DesktopEntries();
  ~DesktopEntries();
  DesktopEntries(const DesktopEntries&) = delete;
  DesktopEntries& operator=(const DesktopEntries&) = delete;

  const std::vector<DesktopEntry>& entries();
  // Counts GIO's change reports: what was matched against older entries may differ now.
  std::uint64_t version() const { return version_; }

 private:
  static void onChanged(GAppInfoMonitor*, gpointer self);

  GAppInfoMonitor* monitor_ = nullptr;
  gulong handler_ = 0;
  bool loaded_ = false;
  std::uint64_t version_ = 0;
  std::vector<DesktopEntry> entries_;
};

// Facts of the process `pid` from /proc (executable and first argument only).
ProcessFacts processFactsOf(int pid);

}  // namespace tarvel::platform
