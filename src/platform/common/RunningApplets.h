#pragma once

#include <gio/gio.h>

#include <optional>
#include <string>
#include <vector>

namespace tarvel::platform {

// A running applet as its bus object describes itself (the org.tarvel.Applet properties).
struct RunningApplet {
  std::string busName;
  std::string name;
  std::string identifier;
  std::string bundlePath;
  unsigned pid = 0;
};

// The applet that owns this bus name, or none (no owner, or the owner is no applet).
std::optional<RunningApplet> runningAppletAt(GDBusConnection* connection,
                                             const std::string& busName);

// Every applet on the bus, in the order of their bus names. All owners of well-known names
// are asked at once; one that does not answer within five seconds is left out.
std::vector<RunningApplet> listRunningApplets(GDBusConnection* connection);

// The applet a command line names: a bundle identifier (or the bus name made of it), an
// applet name or a bundle path, compared in that order over the running applets. No
// value when none matches; `error` then says why (also when several share the name).
std::optional<RunningApplet> findRunningApplet(const std::vector<RunningApplet>& applets,
                                               const std::string& target, std::string& error);

}  // namespace tarvel::platform
