#pragma once

#include <string>

namespace tarvel {

// Runs an applet on the simulated desktop, driven by the headless protocol on standard
// input. With `virtualTime` the clock moves only through `advance`. Returns the exit
// status.
int runHeadless(const std::string& bundlePath, bool virtualTime);

}  // namespace tarvel
