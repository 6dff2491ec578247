#pragma once

#include <string>
#include <vector>

namespace tarvel {

// `tarvel --service Name.app [PATH|URL ...]`: hands standard input (UTF-8 text), or the
// files or the one URL given, to the running instance of the applet as a service request
// (starting the applet with `programPath` when no instance runs, and waiting up to 10
// seconds for it), and prints the replacement text, or the input unchanged when the applet
// has none. An applet can only be started on a display: without one, and when the started
// program ends before it owns its name, the request fails at once. Returns the exit
// status: 0, or 2 with a message on standard error.
int runServiceClient(const std::string& bundlePath, const std::vector<std::string>& arguments,
                     const std::string& programPath);

// The same for the arguments after `--service` (a usage message when there are none).
int runServiceCommand(const std::vector<std::string>& arguments, const std::string& programPath);

}  // namespace tarvel
