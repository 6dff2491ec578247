/*
 * Carries one service request from the command line to an applet and its answer back to standard
 * output. The input is read and checked in full before the bus is contacted, so bad input never
 * starts an applet. If nobody owns the bus name, the applet is started as a child and watched
 * until it owns the name or ends. Only then is the request sent, as text, files or one URL, and
 * either the replacement or the saved input is written.
 */
#include "front/ServiceClient.h"

#include <glib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <iterator>
#include <optional>

#include "core/Bundle.h"
#include "front/AppletBusName.h"
#include "front/OpenArguments.h"
#include "platform/common/AppletBusClient.h"

namespace tarvel {

namespace {

// The timeout message in runServiceClient spells out this number, so the two must change together.
constexpr double kStartTimeoutSeconds = 10;

// Each failure of a service request ends with status 2, which callers can return directly.
int failed(const std::string& message) {
  std::cerr << "tarvel: " << message << "\n";
  return 2;
}

// Loops because write may take only part of the text, as it can on a pipe. An interrupted call is
// repeated; any other error, or no progress, gives up. Empty text succeeds without a write.
bool writeAll(const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(STDOUT_FILENO, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Whether this program can start the applet: only a desktop run owns the applet's bus
// name, and a desktop run needs a display.
bool displayNamed() {
#ifdef TARVEL_LINUX_DESKTOP
  const char* display = std::getenv("DISPLAY");
  return display && *display;
#else
  return false;
#endif
}

// Starts the applet as its own process, detached from this one's input and output (so a
// pipe that reads this program's output is not held open by the applet). The process is
// this one's child, so that its end is seen while waiting for it.
bool startApplet(const std::string& programPath, const std::string& bundlePath, GPid& child,
                 std::string& error) {
  // Only the bundle path is passed on. The files or text of the request go over the bus later, so
  // the new applet does not get them twice.
  gchar* argv[] = {const_cast<gchar*>(programPath.c_str()), const_cast<gchar*>(bundlePath.c_str()),
                   nullptr};
  GError* failure = nullptr;
  // DO_NOT_REAP_CHILD leaves the exit status for endOfChild to collect; without it GLib would
  // detach the process and waitpid could not report on it. The null folder and environment mean
  // that both are inherited.
  bool started = g_spawn_async(
      nullptr, argv, nullptr,
      static_cast<GSpawnFlags>(G_SPAWN_STDIN_FROM_DEV_NULL | G_SPAWN_STDOUT_TO_DEV_NULL |
                               G_SPAWN_STDERR_TO_DEV_NULL | G_SPAWN_DO_NOT_REAP_CHILD),
      nullptr, nullptr, &child, &failure);
  if (!started) error = failure ? failure->message : "it could not be started";
  g_clear_error(&failure);
  return started;
}

// How the started applet ended, when it has: "exit status N" or "signal N".
std::optional<std::string> endOfChild(GPid child) {
  int status = 0;
  // WNOHANG returns 0 while the child still runs. Success also reaps it, so the end is reported
  // just once and the caller has to keep the text.
  pid_t done = ::waitpid(child, &status, WNOHANG);
  if (done != child) return std::nullopt;
  if (WIFSIGNALED(status)) return "signal " + std::to_string(WTERMSIG(status));
  return "exit status " + std::to_string(WEXITSTATUS(status));
}

}  // namespace

int runServiceClient(const std::string& bundlePath, const std::vector<std::string>& arguments,
                     const std::string& programPath) {
  if (!g_file_test(bundlePath.c_str(), G_FILE_TEST_IS_DIR))
    return failed("no applet bundle at " + bundlePath);
  BundleFacts bundle = loadBundleFacts(bundlePath);
  OpenRequest request;
  std::string text, echo;
  const bool isText = arguments.empty();
  if (isText) {
    // Reads up to the end of the input, so a service fed from a pipe waits until the writer closes
    // it.
    text.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
    if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr))
      return failed("the service input is not UTF-8 text");
    if (text.find('\0') != std::string::npos)
      return failed("the service input holds a NUL character, which the bus cannot carry");
    echo = text;
  } else {
    // The same conversion as for opening files: relative paths become absolute, because the applet
    // may have another current folder, and a local file: URI counts as a file.
    request = openRequestOfUris(urisOfArguments(arguments));
    // One URL alone is allowed. Two URLs, or a URL together with a file, are turned away before
    // anything is started.
    if (!request.urls.empty() && (request.urls.size() > 1 || !request.files.empty()))
      return failed("--service takes files, or one URL");
    // Without a replacement the arguments are printed back as typed, not as converted: a.txt and
    // b.txt give two lines with those names.
    for (const auto& argument : arguments) echo += argument + "\n";
  }

  GError* failure = nullptr;
  GDBusConnection* connection = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &failure);
  if (!connection) {
    std::string why = failure ? failure->message : "no session bus";
    g_clear_error(&failure);
    return failed("no session bus: " + why);
  }
  platform::AppletBusClient applet(connection, busNameOfBundle(bundle));
  g_object_unref(connection);

  std::string error;
  if (!applet.hasOwner()) {
    // Checked before the start so that the user learns the reason at once instead of waiting for
    // an applet that could not claim its name.
    if (!displayNamed())
      return failed("no instance of " + bundle.bundlePath +
                    " runs, and without a display it cannot be started (tarvel --headless "
                    "--bus runs an applet without one)");
    GPid child = 0;
    if (!startApplet(programPath, bundle.bundlePath, child, error))
      return failed("could not start " + bundle.bundlePath + ": " + error);
    std::optional<std::string> ended;
    // The predicate turns false once the child has ended, so an applet that fails early need not
    // use up the whole timeout.
    const bool up = applet.waitForOwner(kStartTimeoutSeconds, [&] {
      ended = endOfChild(child);
      return !ended;
    });
    // Tested before `up` so that an applet which ended is reported with its exit status or signal,
    // not as a timeout.
    if (ended)
      return failed(bundle.bundlePath + " ended (" + *ended +
                    ") before it came up on the session bus");
    if (!up)
      return failed(bundle.bundlePath + " did not come up on the session bus within 10 seconds");
  }

  // Three results are possible: no outer value means that the request failed, an outer value
  // without an inner one means that the applet has no replacement, and both together give the
  // text.
  std::optional<platform::AppletBusClient::Replacement> replacement =
      isText                 ? applet.serviceText(text, error)
      : request.urls.empty() ? applet.serviceFiles(request.files, error)
                             : applet.serviceURL(request.urls.front(), error);
  if (!replacement) return failed("the service request failed: " + error);
  // An empty replacement is still a replacement and prints nothing; only a missing one brings back
  // the input.
  if (!writeAll(replacement->has_value() ? **replacement : echo))
    return failed("could not write the answer");
  return 0;
}

int runServiceCommand(const std::vector<std::string>& arguments, const std::string& programPath) {
  if (arguments.empty()) {
    std::cerr << "usage: tarvel --service PATH/Name.app [FILE ...|URL]\n";
    return 2;
  }
  // The first word is the bundle. If nothing follows it, the empty list makes runServiceClient
  // read standard input.
  return runServiceClient(arguments[0], {arguments.begin() + 1, arguments.end()}, programPath);
}

}  // namespace tarvel
