/*
 * Loops over write() until nothing is left, retrying when a signal interrupts it.
 */
#include "platform/common/WriteAll.h"

#include <errno.h>
#include <unistd.h>

namespace tarvel::platform {

bool writeAll(int fd, std::string_view bytes) {
  const char* data = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    ssize_t written = ::write(fd, data, left);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // After 3 of 10 bytes, the next turn offers the remaining 7.
    data += written;
    left -= static_cast<std::size_t>(written);
  }
  return true;
}

}  // namespace tarvel::platform
