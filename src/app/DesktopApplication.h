#pragma once

#include <string>

namespace tarvel {

// Runs an applet on the Linux desktop: GTK3 on GLib's main loop, the status item in the
// tray (StatusNotifierItem or XEmbed), screens, input state and running applications
// from the X server. GTK must have been initialised on a display. Returns the exit
// status.
int runDesktop(const std::string& bundlePath);

}  // namespace tarvel
