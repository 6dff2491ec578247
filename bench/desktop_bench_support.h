// Helpers of the desktop benchmarks: programs started and stopped, the session bus asked.
#pragma once

#include <fcntl.h>
#include <gio/gio.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace tarvel::bench {

// Starts a program with standard input from /dev/null and its output to `outputFile`
// (/dev/null when empty).
inline pid_t spawn(std::vector<std::string> argv, const std::string& outputFile = {}) {
  std::vector<char*> args;
  for (std::string& arg : argv) args.push_back(arg.data());
  args.push_back(nullptr);
  pid_t pid = ::fork();
  if (pid == 0) {
    int null = ::open("/dev/null", O_RDWR);
    int out =
        outputFile.empty() ? null : ::open(outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(null, 0);
    ::dup2(out, 1);
    ::dup2(null, 2);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  return pid;
}

inline void stop(pid_t pid) {
  if (pid <= 0) return;
  ::kill(pid, SIGTERM);
  for (int i = 0; i < 500; ++i) {
    if (::waitpid(pid, nullptr, WNOHANG) == pid) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
}

inline GDBusConnection* bus() {
  static GDBusConnection* connection = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  return connection;
}

// The unique name that owns a bus name, empty when none does.
inline std::string nameOwner(const std::string& name) {
  GVariant* reply = g_dbus_connection_call_sync(
      bus(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
      "GetNameOwner", g_variant_new("(s)", name.c_str()), G_VARIANT_TYPE("(s)"),
      G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
  std::string owner;
  if (reply) {
    const gchar* text = nullptr;
    g_variant_get(reply, "(&s)", &text);
    owner = text;
    g_variant_unref(reply);
  }
  return owner;
}

inline bool nameHasOwner(const std::string& name) {
  return !nameOwner(name).empty();
}

// Whether the watcher lists an item whose text holds `item`.
inline bool watcherLists(const std::string& item) {
  GVariant* reply = g_dbus_connection_call_sync(
      bus(), "org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher",
      "org.freedesktop.DBus.Properties", "Get",
      g_variant_new("(ss)", "org.kde.StatusNotifierWatcher", "RegisteredStatusNotifierItems"),
      G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
  if (!reply) return false;
  gchar* text = g_variant_print(reply, FALSE);
  bool found = std::string(text).find(item) != std::string::npos;
  g_free(text);
  g_variant_unref(reply);
  return found;
}

// The resident memory of a process (this one by default) in kilobytes; -1 when unknown.
inline long residentKilobytes(pid_t pid = 0) {
  std::ifstream status(pid ? "/proc/" + std::to_string(pid) + "/status"
                           : std::string("/proc/self/status"));
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}

inline double residentMegabytes(pid_t pid) {
  const long kilobytes = residentKilobytes(pid);
  return kilobytes < 0 ? 0 : kilobytes / 1024.0;
}

}  // namespace tarvel::bench
