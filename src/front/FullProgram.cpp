/*
 * Maps between the two programs of one installation by path alone, then replaces the process with
 * the larger one. Both directions resolve symbolic links first, so a link to a program placed
 * elsewhere still leads to the real prefix.
 */
#include "front/FullProgram.h"

#include <errno.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace tarvel {

namespace {

std::string folderOf(const std::string& path) {
  auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

std::string fullProgramBeside(const std::string& frontPath) {
  char resolved[PATH_MAX];
  std::string front = ::realpath(frontPath.c_str(), resolved) ? resolved : frontPath;
  // Two steps up give the prefix: /usr/bin/tarvel gives /usr/bin, then /usr. For /bin/tarvel the
  // prefix is "/", which is written as nothing below to avoid a double slash.
  std::string prefix = folderOf(folderOf(front));
  return (prefix == "/" ? "" : prefix) + "/lib/tarvel/tarvel";
}

std::string frontBeside(const std::string& programPath) {
  char resolved[PATH_MAX];
  if (!::realpath(programPath.c_str(), resolved)) return {};
  const std::string program = resolved;
  const std::string tail = "/lib/tarvel/tarvel";
  // The size test comes first because the subtraction would wrap around for a path shorter than
  // the tail.
  if (program.size() <= tail.size() ||
      program.compare(program.size() - tail.size(), tail.size(), tail) != 0)
    return {};
  const std::string front = program.substr(0, program.size() - tail.size()) + "/bin/tarvel";
  return ::access(front.c_str(), X_OK) == 0 ? front : std::string();
}

std::string fullProgramPath() {
  return fullProgramBeside("/proc/self/exe");
}

int runFullProgram(char** argv) {
  const std::string program = fullProgramPath();
  ::execv(program.c_str(), argv);
  // Saved at once, since printing the message may change errno. execv returns only on failure.
  const int failure = errno;
  std::fprintf(stderr, "tarvel: cannot run the applet host %s: %s\n", program.c_str(),
               ::strerror(failure));
  return failure == ENOENT || failure == ENOTDIR ? 127 : 126;
}

}  // namespace tarvel
