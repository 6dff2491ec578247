#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tarvel {

// One problem found in a script file, at a line counted from 1 (1 when the problem is
// the file's as a whole).
struct ScriptProblem {
  int line = 1;
  std::string message;
};

// Checks the bytes of a stored script as a load would read them: the author's source
// must compile as Lua text (never as precompiled bytecode), and a trailing saved
// properties block must read back. Nothing of the script runs, not even its chunk, so
// a check has no effects.
std::vector<ScriptProblem> checkStoredScript(std::string_view file);

}  // namespace tarvel
