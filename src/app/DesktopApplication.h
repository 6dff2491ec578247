#pragma once

#include <string>

#include "app/AppletInstance.h"

namespace tarvel {

// Runs an applet on the Linux desktop: GTK3 on GLib's main loop, the status item in the
// tray (StatusNotifierItem or XEmbed), screens, input state and running applications
// from the X server. GTK must have been initialised on a display. Returns the exit
// status. The run's files and URLs are opened after launch.
int runDesktop(const std::string& bundlePath, const AppletRun& run = {});

}  // namespace tarvel
