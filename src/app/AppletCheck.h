#pragma once

#include <ostream>
#include <string>

namespace tarvel {

// `tarvel --check`: reads the bundle as a launch would (Contents/Info.plist, main.scpt,
// init.scpt), compiles the scripts without running anything and writes every problem as
// one "FILE:LINE: message" line. Writes no file. Returns the exit status: 0 when the
// bundle is clean, 1 otherwise.
int checkApplet(const std::string& bundlePath, std::ostream& out);

}  // namespace tarvel
