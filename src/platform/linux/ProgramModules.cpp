/*
 * Derives the module folders from the running executable's path and loads a module from the first
 * folder where dlopen succeeds.
 */
#include "platform/linux/ProgramModules.h"

#include <dlfcn.h>
#include <unistd.h>

namespace tarvel::platform {

std::vector<std::string> programModuleFolders() {
  char path[4096];
  // readlink adds no terminating zero, so the string is built from the returned length.
  ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return {};
  std::string program(path, static_cast<std::size_t>(n));
  std::string folder = program.substr(0, program.rfind('/'));
  return {folder, folder + "/../lib/tarvel"};
}

void* openProgramModule(const std::string& fileName, const std::vector<std::string>& folders,
                        int flags, std::string& error) {
  error = "no folder to look in";
  for (const std::string& folder : folders) {
    void* module = ::dlopen((folder + "/" + fileName).c_str(), flags);
    if (module) return module;
    // Each failure overwrites the previous message, so the last folder's reason remains.
    if (const char* message = ::dlerror()) error = message;
  }
  return nullptr;
}

}  // namespace tarvel::platform
