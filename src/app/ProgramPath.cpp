#include "app/ProgramPath.h"

#include <filesystem>

namespace tarvel {

std::string currentProgramPath() {
  std::error_code error;
  std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", error);
  return error || path.empty() ? std::string("tarvel") : path.string();
}

}  // namespace tarvel
