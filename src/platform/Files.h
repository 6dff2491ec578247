#pragma once

#include <string>
#include <string_view>

namespace tarvel::platform {

// Writes the bytes to a temporary file beside the path, flushes it to disk and renames it
// over the path, so that a crash never leaves a truncated file. A path that is a symbolic
// link is written through it: the file it names is replaced and the link stays. False on
// failure, with errno and `why` (when given) telling the reason.
bool writeFileAtomically(const std::string& path, std::string_view bytes,
                         std::string* why = nullptr);

// True when the path (through symbolic links) is a regular file holding exactly the bytes:
// writing them again would change nothing on disk but its dates.
bool fileHolds(const std::string& path, std::string_view bytes);

// Removes the temporary files that interrupted writes of the path left behind: those no
// running write holds (each write locks its temporary file while it lasts).
void removeLeftoverTemporaryFiles(const std::string& path);

}  // namespace tarvel::platform
