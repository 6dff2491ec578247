#pragma once

#include <string>
#include <string_view>

namespace tarvel::platform {

// Writes the bytes to a temporary file beside the path, flushes it to disk and renames it
// over the path, so that a crash never leaves a truncated file. False on failure.
bool writeFileAtomically(const std::string& path, std::string_view bytes);

}  // namespace tarvel::platform
