// tarvel: runs one applet bundle (Name.app) whose Lua script drives a menu-bar item.
#include <sys/stat.h>

#include <clocale>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "app/AppletInstance.h"
#include "app/HeadlessApplication.h"
#include "app/ToolCommands.h"
#include "core/Bundle.h"

#ifdef TARVEL_LINUX_DESKTOP
#include <gtk/gtk.h>

#include "app/DesktopApplication.h"
#endif

namespace {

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
  auto marker = path.rfind(".app/Contents/MacOS/");
  if (marker == std::string::npos) return {};
  return path.substr(0, marker + 4);
}

#ifdef TARVEL_LINUX_DESKTOP
// Opens the display. GDK would otherwise set up OpenGL just to choose its visuals, which
// loads the GL driver (with Mesa's software renderer, LLVM: some 50 MB) that a tray item
// never draws with. The setting is dropped again at once, so that the programs an applet
// starts get the environment it was given.
bool openDisplay() {
  const bool chosenByUser = std::getenv("GDK_GL") != nullptr;
  if (!chosenByUser) ::setenv("GDK_GL", "disable", 1);
  const bool opened = gtk_init_check(nullptr, nullptr);
  if (!chosenByUser) ::unsetenv("GDK_GL");
  // GTK has set every locale category from the environment, even when the display did not
  // open. Numbers are read and written with a decimal point whatever the user's language
  // (scripts, stored values, printf forms, logs); texts, sorting and messages keep it.
  std::setlocale(LC_NUMERIC, "C");
  return opened;
}
#endif

}  // namespace

int main(int argc, char** argv) {
  // A closed output or pipe is a failed write to handle, not the end of the process.
  std::signal(SIGPIPE, SIG_IGN);
  if (auto status = tarvel::runToolCommand(argc, argv)) return *status;
  bool headless = false;
  bool virtualTime = false;
  bool onBus = false;
  bool optionsEnded = false;
  std::string bundlePath;
  std::vector<std::string> openArguments;
  for (int i = 1; i < argc; ++i) {
    std::string argument = argv[i];
    if (optionsEnded) {
      (bundlePath.empty() ? bundlePath : openArguments.emplace_back()) = argument;
    } else if (argument == "--") {
      optionsEnded = true;
    } else if (argument == "--headless") {
      headless = true;
    } else if (argument == "--virtual-time") {
      virtualTime = true;
    } else if (argument == "--bus") {
      onBus = true;

    } else if (argument == "--help" || argument == "-h") {
      printUsage(std::cout);
      return 0;
    } else if (!argument.empty() && argument[0] == '-') {
      std::cerr << "tarvel: unknown option " << argument << "\n";
      printUsage(std::cerr);
      return 2;
    } else if (bundlePath.empty()) {
      bundlePath = argument;
    } else {
      openArguments.push_back(argument);
    }
  }
  if (bundlePath.empty()) bundlePath = bundleOfExecutable(argv[0]);
  if (bundlePath.empty()) {
    printUsage(std::cerr);
    return 2;
  }
  if (virtualTime && !headless) {
    std::cerr << "tarvel: --virtual-time needs --headless\n";
    return 2;
  }
  if (onBus && !headless) {
    std::cerr << "tarvel: --bus needs --headless (a desktop run is always on the bus)\n";
    return 2;
  }
  if (onBus && virtualTime) {
    // Bus calls are served by the real-time loop.
    std::cerr << "tarvel: --bus needs real time (leave out --virtual-time)\n";
    return 2;
  }

  if (!isDirectory(bundlePath)) {
    std::cerr << "tarvel: no applet bundle at " << bundlePath << "\n";
    return 2;
  }
  if (!isFile(bundlePath + "/Contents/Resources/Scripts/main.scpt")) {
    std::cerr << "tarvel: " << bundlePath
              << " has no main script (Contents/Resources/Scripts/main.scpt)\n";
    return 2;
  }
  // A desktop run (and a headless one with --bus) is the one instance of its applet: a
  // second hands its arguments to the first before GTK or Lua start.
  std::vector<std::string> uris = tarvel::urisOfArguments(openArguments);
  tarvel::AppletRun run;
  run.open = tarvel::openRequestOfUris(uris);
  tarvel::InstanceStart instance;
  bool desktop = false;
#ifdef TARVEL_LINUX_DESKTOP
  desktop = !headless && std::getenv("DISPLAY") && *std::getenv("DISPLAY");
#endif
  if (desktop || onBus) {
    instance = tarvel::startInstance(tarvel::loadBundleFacts(bundlePath), uris);
    if (instance.exitStatus) return *instance.exitStatus;
    run.presence = instance.presence.get();
  }
  if (!headless) {
#ifdef TARVEL_LINUX_DESKTOP
    if (openDisplay()) return tarvel::runDesktop(bundlePath, run);
#endif
    std::cerr << "tarvel: no display; running headless\n";
  }
  return tarvel::runHeadless(bundlePath, virtualTime, run);
}
