// tarvel: runs one applet bundle (Name.app) whose Lua script drives a menu-bar item.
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
#include "front/RunCommandLine.h"

#ifdef TARVEL_LINUX_DESKTOP
#include <gtk/gtk.h>

#include "app/DesktopApplication.h"
#endif

namespace {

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
  const tarvel::RunCommandLine line = tarvel::readRunCommandLine(argc, argv);
  if (auto status = tarvel::reportRunCommandLine(line, std::cout, std::cerr)) return *status;
  const std::string& bundlePath = line.bundlePath;
  // A desktop run (and a headless one with --bus) is the one instance of its applet: a
  // second hands its arguments to the first before GTK or Lua start.
  std::vector<std::string> uris = tarvel::urisOfArguments(line.openArguments);
  tarvel::AppletRun run;
  run.open = tarvel::openRequestOfUris(uris);
  tarvel::InstanceStart instance;
  if (tarvel::runClaimsBusName(line)) {
    instance = tarvel::startInstance(tarvel::loadBundleFacts(bundlePath), uris);
    if (instance.exitStatus) return *instance.exitStatus;
    run.presence = instance.presence.get();
  }
  if (!line.headless) {
#ifdef TARVEL_LINUX_DESKTOP
    if (openDisplay()) return tarvel::runDesktop(bundlePath, run);
#endif
    std::cerr << "tarvel: no display; running headless\n";
  }
  return tarvel::runHeadless(bundlePath, line.virtualTime, run);
}
