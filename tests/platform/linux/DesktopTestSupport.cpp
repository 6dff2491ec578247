/*
 * Gives the desktop tests their display check, program lookup, waiting loop and blocking program
 * run.
 */
#include "platform/linux/DesktopTestSupport.h"

#include <cstdlib>

namespace tarvel::test {

bool desktopAvailable() {
  // Set up once, so a failed first try stays the answer for the whole process.
  static const bool available = [] {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) return false;
    return gtk_init_check(nullptr, nullptr) != FALSE;
  }();
  return available;
}

bool haveProgram(const std::string& name) {
  g_autofree char* path = g_find_program_in_path(name.c_str());
  return path != nullptr;
}

bool waitUntil(const std::function<bool()>& condition, double seconds) {
  gint64 deadline = g_get_monotonic_time() + static_cast<gint64>(seconds * 1e6);
  // The condition is tested before the deadline, so it is seen at least once even with zero
  // seconds.
  while (!condition()) {
    if (g_get_monotonic_time() >= deadline) return false;
    // Wake at least every 10 ms so that conditions on the X server (not on the loop)
    // are seen promptly.
    GSource* tick = g_timeout_source_new(10);
    g_source_set_callback(
        tick, [](gpointer) { return G_SOURCE_REMOVE; }, nullptr, nullptr);
    g_source_attach(tick, nullptr);
    g_main_context_iteration(nullptr, TRUE);
    // Another source may have ended the iteration first; without this, unfired ticks would pile up
    // in the context.
    g_source_destroy(tick);
    g_source_unref(tick);
  }
  return true;
}

int runProgram(const std::vector<std::string>& argv, std::string* output) {
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  g_autofree char* out = nullptr;
  int status = 0;
  GError* error = nullptr;
  if (!g_spawn_sync(nullptr, args.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, &out,
                    nullptr, &status, &error)) {
    g_clear_error(&error);
    return -1;
  }
  if (output) *output = out ? out : "";
  // Any failing end gives 1: a program that exits with 3 is reported as 1.
  return g_spawn_check_wait_status(status, nullptr) ? 0 : 1;
}

}  // namespace tarvel::test
