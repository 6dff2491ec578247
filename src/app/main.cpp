// tarvel: runs one applet bundle (Name.app) whose Lua script drives a menu-bar item.
#include <sys/stat.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

#include "app/HeadlessApplication.h"
#include "app/ToolCommands.h"

#ifdef TARVEL_LINUX_DESKTOP
#include <gtk/gtk.h>

#include "app/DesktopApplication.h"
#endif

namespace {

void printUsage(std::ostream& out) {
  out << "usage: tarvel [--headless [--virtual-time]] PATH/Name.app\n"
         "       tarvel --check PATH/Name.app...\n"
         "  --headless      run on the simulated desktop, driven on standard input\n"
         "  --virtual-time  with --headless: the clock moves only through 'advance'\n"
         "  --check         compile the bundle's scripts and report problems, run nothing\n";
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
  if (auto status = tarvel::runToolCommand(argc, argv)) return *status;
  bool headless = false;
  bool virtualTime = false;
  std::string bundlePath;
  for (int i = 1; i < argc; ++i) {
    std::string argument = argv[i];
    if (argument == "--headless") {
      headless = true;
    } else if (argument == "--virtual-time") {
      virtualTime = true;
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
      std::cerr << "tarvel: more than one applet given\n";
      return 2;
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
  if (!isDirectory(bundlePath)) {
    std::cerr << "tarvel: no applet bundle at " << bundlePath << "\n";
    return 2;
  }
  if (!isFile(bundlePath + "/Contents/Resources/Scripts/main.scpt")) {
    std::cerr << "tarvel: " << bundlePath
              << " has no main script (Contents/Resources/Scripts/main.scpt)\n";
    return 2;
  }
  if (!headless) {
#ifdef TARVEL_LINUX_DESKTOP
    if (openDisplay()) return tarvel::runDesktop(bundlePath);
#endif
    std::cerr << "tarvel: no display; running headless\n";
  }
  return tarvel::runHeadless(bundlePath, virtualTime);
}
