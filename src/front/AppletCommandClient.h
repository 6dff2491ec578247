#pragma once

#include <string>
#include <vector>

namespace tarvel {

// The command line that reaches running applets over the session bus. Each returns the
// exit status: 0 when the applet answered, 1 when no applet answers or it refused the
// call (a message on standard error says why), 2 for a wrong command line.

// `--send TARGET CLASS ID [JSON]`: prints the reply as one JSON line, `null` without one.
int runSendClient(const std::vector<std::string>& arguments);
// `--run-handler TARGET NAME [JSON]`: prints the handler's result as one JSON line.
int runRunHandlerClient(const std::vector<std::string>& arguments);
// `--list`: one line per running applet: name, identifier, pid, bundle path (tabs between).
int runListClient(const std::vector<std::string>& arguments);

}  // namespace tarvel
