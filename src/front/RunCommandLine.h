#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace tarvel {

// The command line of a run: `tarvel [--headless [--virtual-time] [--bus]] PATH/Name.app
// [FILE|URL ...]`, read by the program that runs the applet and by the front that may hand
// the run over to an instance already running.
struct RunCommandLine {
  bool headless = false;
  bool virtualTime = false;
  bool onBus = false;
  bool help = false;
  std::string unknownOption;  // the first argument that looks like an unknown option
  std::string bundlePath;     // from the arguments, else from a program inside a bundle
  std::vector<std::string> openArguments;
};

RunCommandLine readRunCommandLine(int argc, char** argv);

void printUsage(std::ostream& out);

// What is wrong with the command line: the usage text (help goes to `out`, status 0), an
// unknown option, a missing bundle or main script, options that do not go together; the
// message is written and the exit status returned. No value when the run can go ahead.
std::optional<int> reportRunCommandLine(const RunCommandLine& line, std::ostream& out,
                                        std::ostream& errors);

// Whether the run is its applet's one instance on the session bus: a desktop run (a
// display is named) or a headless one with --bus. Such a run hands its arguments to the
// instance that owns the name already.
bool runClaimsBusName(const RunCommandLine& line);

}  // namespace tarvel
