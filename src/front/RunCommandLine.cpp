/*
 * Reads a run's arguments into a plain record, then judges that record in a separate step. Reading
 * never prints or fails: it stores the first unknown option and leaves the verdict to the report,
 * which checks the options before it looks at the disk. Whether the run claims a bus name is meant
 * to be asked after the report found nothing wrong, since it does not check again which options go
 * together.
 */
#include "front/RunCommandLine.h"

#include <sys/stat.h>

#include <cstdlib>

namespace tarvel {

namespace {

bool isDirectory(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool isFile(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// Started as Name.app/Contents/MacOS/<anything>, the surrounding bundle is the applet.
std::string bundleOfExecutable(const char* argv0) {
  std::string path = argv0 ? argv0 : "";
  // The last match wins, so a bundle nested in another gives the inner one. For
  // /apps/Foo.app/Contents/MacOS/run the marker is at 9, and adding the 4 characters of ".app"
  // gives /apps/Foo.app.
  auto marker = path.rfind(".app/Contents/MacOS/");
  if (marker == std::string::npos) return {};
  return path.substr(0, marker + 4);
}

}  // namespace

void printUsage(std::ostream& out) {
  out << "usage: tarvel [--headless [--virtual-time] [--bus]] PATH/Name.app [FILE|URL ...]\n"
         "       tarvel --check PATH/Name.app...\n"
         "       tarvel --service PATH/Name.app [FILE ...|URL]\n"
         "       tarvel --send TARGET CLASS ID [JSON]\n"
         "       tarvel --run-handler TARGET NAME [JSON]\n"
         "       tarvel --list\n"
         "  --headless      run on the simulated desktop, driven on standard input\n"
         "  --virtual-time  with --headless: the clock moves only through 'advance'\n"
         "  --bus           with --headless: own the applet's name on the session bus\n"
         "  --check         compile the bundle's scripts and report problems, run nothing\n"
         "  --service       hand standard input (or the files, or the URL) to the running\n"
         "                  applet as a service request; print its replacement text\n"
         "  --send          send a command to a running applet; print its reply as JSON\n"
         "  --run-handler   run doHandler<NAME> of a running applet; print its result\n"
         "  --list          list the running applets: name, identifier, pid, bundle path\n"
         "  TARGET is a running applet's bundle identifier, name or bundle path.\n";
}

// Options may stand before or after the path: "A.app x --headless" gives the bundle A.app, one
// open argument x and a headless run.
RunCommandLine readRunCommandLine(int argc, char** argv) {
  RunCommandLine line;
  bool optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    std::string argument = argv[i];
    // After "--" nothing is an option, so names that begin with a dash can be given. The first
    // word still fills an empty bundle path; emplace_back runs only when the path is already set.
    if (optionsEnded) {
      (line.bundlePath.empty() ? line.bundlePath : line.openArguments.emplace_back()) = argument;
    } else if (argument == "--") {
      optionsEnded = true;
    } else if (argument == "--headless") {
      line.headless = true;
    } else if (argument == "--virtual-time") {
      line.virtualTime = true;
    } else if (argument == "--bus") {
      line.onBus = true;
    } else if (argument == "--help" || argument == "-h") {
      // What comes after the help does not matter.
      line.help = true;
      // Stopping here also means that a later unknown option is not recorded, so the help request
      // wins. An unknown option that comes earlier wins over the help in the same way.
      break;
    } else if (!argument.empty() && argument[0] == '-') {
      line.unknownOption = argument;
      break;
    } else if (line.bundlePath.empty()) {
      line.bundlePath = argument;
    } else {
      line.openArguments.push_back(argument);
    }
  }
  // Only a fallback: a path on the command line takes precedence over the bundle the program was
  // started from.
  if (line.bundlePath.empty()) line.bundlePath = bundleOfExecutable(argc > 0 ? argv[0] : nullptr);
  return line;
}

// A status of 0 is also a value and means that the run must not go ahead, so callers have to test
// whether there is a value, not whether it is zero.
std::optional<int> reportRunCommandLine(const RunCommandLine& line, std::ostream& out,
                                        std::ostream& errors) {
  if (line.help) {
    printUsage(out);
    return 0;
  }
  if (!line.unknownOption.empty()) {
    errors << "tarvel: unknown option " << line.unknownOption << "\n";
    printUsage(errors);
    return 2;
  }
  // Must come after the help and unknown option cases, because both can stop the reading before a
  // path was seen.
  if (line.bundlePath.empty()) {
    printUsage(errors);
    return 2;
  }
  if (line.virtualTime && !line.headless) {
    errors << "tarvel: --virtual-time needs --headless\n";
    return 2;
  }
  if (line.onBus && !line.headless) {
    errors << "tarvel: --bus needs --headless (a desktop run is always on the bus)\n";
    return 2;
  }
  if (line.onBus && line.virtualTime) {
    // Bus calls are served by the real-time loop.
    errors << "tarvel: --bus needs real time (leave out --virtual-time)\n";
    return 2;
  }
  // The disk is examined last, once the options are known to fit together. stat follows symbolic
  // links, so a link to a bundle is accepted.
  if (!isDirectory(line.bundlePath)) {
    errors << "tarvel: no applet bundle at " << line.bundlePath << "\n";
    return 2;
  }
  if (!isFile(line.bundlePath + "/Contents/Resources/Scripts/main.scpt")) {
    errors << "tarvel: " << line.bundlePath
           << " has no main script (Contents/Resources/Scripts/main.scpt)\n";
    return 2;
  }
  return std::nullopt;
}

// An empty DISPLAY counts as no display. In a build without TARVEL_LINUX_DESKTOP only --bus can
// make this true.
bool runClaimsBusName(const RunCommandLine& line) {
  bool desktop = false;
#ifdef TARVEL_LINUX_DESKTOP
  const char* display = std::getenv("DISPLAY");
  desktop = !line.headless && display && *display;
#endif
  return desktop || line.onBus;
}

}  // namespace tarvel
