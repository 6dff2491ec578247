#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <string>
#include <vector>

namespace tarvel::test {

// True when a display is set and GTK opened it (once per process).
bool desktopAvailable();
// True when a program can be found on PATH.
bool haveProgram(const std::string& name);
// Iterates the default main context until the condition holds or the time runs out.
bool waitUntil(const std::function<bool()>& condition, double seconds = 5.0);
// Runs a program to its end, returning its exit status (-1 when it cannot start), with
// its standard output in `output` when given.
int runProgram(const std::vector<std::string>& argv, std::string* output = nullptr);

}  // namespace tarvel::test

// Skips a test that needs a desktop when there is none.
#define SKIP_WITHOUT_DESKTOP()                                             \
  do {                                                                     \
    if (!tarvel::test::desktopAvailable()) GTEST_SKIP() << "no X display"; \
  } while (0)
