/*
 * Follows the /proc/self/exe link to the running executable, then prefers the path frontBeside()
 * gives, if it is not empty.
 */
#include "app/ProgramPath.h"

#include <filesystem>

#include "front/FullProgram.h"

namespace tarvel {

std::string currentProgramPath() {
  std::error_code error;
  std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error || path.empty()) return "tarvel";
  std::string front = frontBeside(path.string());
  return front.empty() ? path.string() : front;
}

}  // namespace tarvel
