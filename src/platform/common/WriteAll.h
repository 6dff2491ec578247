#pragma once

#include <string_view>

namespace tarvel::platform {

// Writes every byte to the file descriptor, going on after short writes and interrupted
// calls; false when a write fails.
bool writeAll(int fd, std::string_view bytes);

}  // namespace tarvel::platform
