#pragma once

#include <string>

namespace tarvel {

// The absolute path of the `tarvel` command that started this program (the one in bin/
// beside its lib/tarvel/), else of this program itself, so that a login item or a desktop
// entry starts this very installation even when it is not on the search path; "tarvel"
// when neither can be found.
std::string currentProgramPath();

}  // namespace tarvel
