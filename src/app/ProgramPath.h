#pragma once

#include <string>

namespace tarvel {

// The absolute path of the running program, so that a login item starts this very
// program even when it is not on the search path; "tarvel" when it cannot be found.
std::string currentProgramPath();

}  // namespace tarvel
