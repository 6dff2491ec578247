#pragma once

#include <string>

namespace tarvel {

// The program that runs applets (Lua, the desktop, the simulated desktop) lives beside its
// helpers in <prefix>/lib/tarvel/, and the `tarvel` command in <prefix>/bin/ is a small
// front: it serves what only talks to running applets over the session bus and hands
// everything else to the full program.

// Where the full program is for the front at `frontPath` (symbolic links resolved):
// PREFIX/lib/tarvel/tarvel for PREFIX/bin/tarvel.
std::string fullProgramBeside(const std::string& frontPath);

// The command in bin/ for the full program at `programPath` (symbolic links resolved), when
// the program is PREFIX/lib/tarvel/tarvel and PREFIX/bin/tarvel can be run; else none.
std::string frontBeside(const std::string& programPath);

// The full program for this front (located from /proc/self/exe).
std::string fullProgramPath();

// Replaces this process with the full program, with the same arguments and environment,
// so that its process id, signals, input, output and exit status are the program's own.
// Returns only when that fails: the exit status then (127 when the program is missing,
// 126 when it cannot be run), after a message on standard error.
int runFullProgram(char** argv);

}  // namespace tarvel
