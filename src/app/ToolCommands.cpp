/*
 * Chooses a command-line mode from the first argument and passes the remaining ones to its client,
 * whose result becomes the exit status. An unknown first word gives no value, and main then goes
 * on to an ordinary run.
 */
#include "app/ToolCommands.h"

#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "app/AppletCheck.h"
#include "app/ProgramPath.h"
#include "front/AppletCommandClient.h"
#include "front/ServiceClient.h"

namespace tarvel {

namespace {

int runCheck(const std::vector<std::string>& arguments) {
  if (arguments.empty()) {
    std::cerr << "usage: tarvel --check PATH/Name.app...\n";
    return 2;
  }
  int status = 0;
  // A failing bundle sets status 1 without ending the loop, so later bundles are still checked.
  for (const auto& bundle : arguments)
    if (checkApplet(bundle, std::cout) != 0) status = 1;
  std::cout.flush();
  return status;
}

}  // namespace

std::optional<int> runToolCommand(int argc, char** argv) {
  if (argc < 2) return std::nullopt;
  const std::string mode = argv[1];
  std::vector<std::string> arguments(argv + 2, argv + argc);
  if (mode == "--check") return runCheck(arguments);
  if (mode == "--send") return runSendClient(arguments);
  if (mode == "--run-handler") return runRunHandlerClient(arguments);
  if (mode == "--list") return runListClient(arguments);
  if (mode == "--service") return runServiceCommand(arguments, currentProgramPath());
  return std::nullopt;
}

}  // namespace tarvel
