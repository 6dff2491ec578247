// Harkwell: shows every notification broadcast on the desktop's buses, so that applet
// authors can find the names and user-information keys to subscribe to.
#include <gdk/gdk.h>
#include <glib-unix.h>
#include <gtk/gtk.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "monitor/HarkwellAppDelegate.h"
#include "platform/PropertyListFile.h"

namespace {

// The user default "dontPrintSameNotification" (true unless set otherwise); a file that
// is missing or no property list leaves the default.
bool dontPrintSameNotification() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  const char* home = std::getenv("HOME");
  std::string folder = config && *config ? config : std::string(home ? home : "") + "/.config";
  auto defaults =
      tarvel::platform::readPropertyListFile(folder + "/tarvel/org.tarvel.Harkwell.plist");
  if (!defaults || !defaults->isRecord()) return true;
  const tarvel::ScriptValue* value = defaults->record().find("dontPrintSameNotification");
  if (!value || !(value->isBoolean() || value->isNumber())) return true;
  return value->isReal() ? value->realValue() != 0 : value->integerValue() != 0;
}

struct Running {
  GMainLoop* loop;
  tarvel::monitor::HarkwellAppDelegate* delegate;
  bool window;
};

gboolean quitOnSignal(gpointer data) {
  auto* running = static_cast<Running*>(data);
  running->delegate->applicationWillTerminate();
  if (running->window)
    gtk_main_quit();
  else
    g_main_loop_quit(running->loop);
  return G_SOURCE_CONTINUE;
}

}  // namespace

int main(int argc, char** argv) {
  bool toStdout = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--stdout") == 0) {
      toStdout = true;
    } else {
      std::fprintf(stderr, "usage: harkwell [--stdout]\n");
      return 2;
    }
  }
  if (!toStdout) {
    // GTK is started only for the window; without a display the lines go to standard output.
    if (!gtk_init_check(&argc, &argv)) {
      std::fputs("harkwell: no display; writing JSON lines to standard output\n", stderr);
      toStdout = true;
    }
  }
  static char buffer[1 << 16];
  if (toStdout) std::setvbuf(stdout, buffer, _IOFBF, sizeof buffer);
  tarvel::monitor::HarkwellAppDelegate delegate(dontPrintSameNotification(),
                                                toStdout ? stdout : nullptr);
  if (!delegate.applicationDidFinishLaunching()) {
    std::fputs("harkwell: no message bus to listen to\n", stderr);
    return 1;
  }
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  Running running{loop, &delegate, !toStdout};
  int status = 0;
  // Nobody reads the lines any more: a closed pipe ends the program quietly, as it ends
  // dbus-monitor; any other failure (a full disk) is an error.
  delegate.outputFailed = [&status, loop](int error) {
    if (error != EPIPE) {
      std::fprintf(stderr, "harkwell: cannot write to standard output: %s\n", std::strerror(error));
      status = 1;
    }
    g_main_loop_quit(loop);
  };
  g_unix_signal_add(SIGINT, quitOnSignal, &running);
  g_unix_signal_add(SIGTERM, quitOnSignal, &running);
  std::signal(SIGPIPE, SIG_IGN);
  if (toStdout)
    g_main_loop_run(loop);
  else
    gtk_main();
  delegate.flush();
  delegate.outputFailed = nullptr;
  g_main_loop_unref(loop);
  return status;
}
