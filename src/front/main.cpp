// tarvel, the command: serves what only talks to running applets over the session bus
// (--send, --run-handler, --list, --service, and a second run of an applet whose instance
// owns its bus name) with GLib alone, and hands every other command line to the program
// that runs applets, which loads the desktop, the script engine and the rest.
#include <algorithm>
#include <csignal>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "core/Bundle.h"
#include "front/AppletBusName.h"
#include "front/AppletCommandClient.h"
#include "front/FullProgram.h"
#include "front/HandOver.h"
#include "front/OpenArguments.h"
#include "front/RunCommandLine.h"
#include "front/ServiceClient.h"

namespace {

// Writes nothing: the full program reports a command line that is wrong.
class Discarding : public std::streambuf {
 protected:
  int overflow(int c) override { return traits_type::not_eof(c); }
};

// A second run of an applet whose instance is on the bus: the arguments go to it. No value
// when the full program must run: it runs the applet, reports a wrong command line, or
// finds the bus gone.
std::optional<int> handOverIfRunning(int argc, char** argv) {
  const tarvel::RunCommandLine line = tarvel::readRunCommandLine(argc, argv);
  Discarding nothing;
  std::ostream quiet(&nothing);
  if (tarvel::reportRunCommandLine(line, quiet, quiet) || !tarvel::runClaimsBusName(line))
    return std::nullopt;
  GDBusConnection* connection = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!connection) return std::nullopt;
  const std::string busName = tarvel::busNameOfBundle(tarvel::loadBundleFacts(line.bundlePath));
  std::string error;
  tarvel::HandOver outcome = tarvel::handOverToInstance(
      connection, busName, tarvel::urisOfArguments(line.openArguments), error);
  g_object_unref(connection);
  if (outcome == tarvel::HandOver::NoInstance) return std::nullopt;
  return tarvel::exitStatusOfHandOver(outcome, busName, error);
}

}  // namespace

int main(int argc, char** argv) {
  // As in the full program: a closed output or pipe is a failed write to handle, not the end
  // of the process (the setting also holds across the exec).
  std::signal(SIGPIPE, SIG_IGN);
  const std::string mode = argc > 1 ? argv[1] : "";
  const std::vector<std::string> arguments(argv + std::min(argc, 2), argv + argc);
  if (mode == "--send") return tarvel::runSendClient(arguments);
  if (mode == "--run-handler") return tarvel::runRunHandlerClient(arguments);
  if (mode == "--list") return tarvel::runListClient(arguments);
  if (mode == "--service") return tarvel::runServiceCommand(arguments, tarvel::fullProgramPath());
  if (auto status = handOverIfRunning(argc, argv)) return *status;
  return tarvel::runFullProgram(argv);
}
