#pragma once

#include <optional>

namespace tarvel {

// The command-line modes that run no applet of their own (`--check`, and those that
// reach running applets); no value when the arguments ask for none of them, else the
// exit status.
std::optional<int> runToolCommand(int argc, char** argv);

}  // namespace tarvel
