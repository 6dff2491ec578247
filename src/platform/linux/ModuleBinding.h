#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tarvel::platform {

// How a large module (WebKit and the hundred libraries it brings) is best bound when it is
// loaded into the running program.
//
// By default each symbol a new library needs is looked up in the program and the ~90
// libraries it already has before the module's own dependencies: WebKit's ~80,000 such
// references make that walk some 40 ms of a window's start. With RTLD_DEEPBIND the
// module's own dependencies are searched first. That order changes nothing while no
// definition is interposed, and breaks when one is:
//   - a preloaded library (LD_PRELOAD or /etc/ld.so.preload, e.g. a malloc replacement
//     the module would bypass);
//   - a sanitizer runtime (it refuses RTLD_DEEPBIND);
//   - a variable of a library copied into the program (a copy relocation): the library
//     then uses the program's copy, while the module would bind to the original, which
//     may be stale (`environ` is null there). Copies of constant data (vtables, type
//     information, `g_ascii_table`) and of the standard stream pointers, which are never
//     reassigned, are harmless.
// The module therefore binds deep only when none of these holds.

// The names of the variables copied into the main program by copy relocations, read from
// its dynamic section. No value when they cannot be read (an architecture not known here).
std::optional<std::vector<std::string>> copiedVariablesOfProgram();

// True when a program with these copied variables may load a module with RTLD_DEEPBIND.
bool copiesAllowDeepBinding(const std::vector<std::string>& copied);

// What decides the binding, as this process finds it.
struct BindingFacts {
  std::string preload;                             // LD_PRELOAD
  bool systemPreload = false;                      // a non-empty /etc/ld.so.preload
  bool sanitized = false;                          // built with a sanitizer runtime
  std::optional<std::vector<std::string>> copied;  // copiedVariablesOfProgram()
};

// The dlopen flags for the module: RTLD_NOW | RTLD_LOCAL, plus RTLD_DEEPBIND when safe.
int moduleOpenFlagsFor(const BindingFacts& facts);
int moduleOpenFlags();

}  // namespace tarvel::platform
