#pragma once

#include <string>

#include "app/AppletInstance.h"

namespace tarvel {

// Runs an applet on the simulated desktop, driven by the headless protocol on standard
// input. With `virtualTime` the clock moves only through `advance`. Returns the exit
// status. The run's files and URLs are opened after launch.
int runHeadless(const std::string& bundlePath, bool virtualTime, const AppletRun& run = {});

}  // namespace tarvel
