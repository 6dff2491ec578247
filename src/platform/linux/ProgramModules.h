#pragma once

#include <string>
#include <vector>

namespace tarvel::platform {

// The folders the program's own modules are looked for in: beside the program, then
// `../lib/tarvel/` from it (the build tree and the installation).
std::vector<std::string> programModuleFolders();

// Opens the module `fileName` from the first of `folders` that holds one that loads. On
// failure none is open and `error` says why (the loader's last message).
void* openProgramModule(const std::string& fileName, const std::vector<std::string>& folders,
                        int flags, std::string& error);

}  // namespace tarvel::platform
