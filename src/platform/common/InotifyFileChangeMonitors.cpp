/*
 * Reports whether a file may have changed by watching its folder with inotify, so that a save that
 * renames a new file over the old one is still seen. monitorFile resolves the path and gives each
 * monitor its own inotify descriptor, which the monitor closes. Each mayHaveChanged call drains
 * the queued events without blocking, so a change is reported once, unless the watch has failed.
 */
#include "platform/common/InotifyFileChangeMonitors.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace tarvel::platform {

namespace {

class InotifyFileChangeMonitor : public FileChangeMonitor {
 public:
  InotifyFileChangeMonitor(int fd, std::string name) : fd_(fd), name_(std::move(name)) {}
  ~InotifyFileChangeMonitor() override { ::close(fd_); }

  bool mayHaveChanged() override {
    // Once the watch is unreliable the answer stays true for the life of the monitor.
    if (broken_) return true;
    bool changed = false;
    alignas(inotify_event) char buffer[8192];
    while (true) {
      ssize_t n = ::read(fd_, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        // Nothing queued (EAGAIN) is the usual answer; any other failure means unsure.
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) broken_ = true;
        break;
      }
      for (ssize_t offset = 0; offset < n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
        // Records vary in length: a fixed header followed by len bytes of name, padded with null
        // bytes.
        offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        if (event->mask &
            (IN_Q_OVERFLOW | IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT)) {
          broken_ = true;  // the folder is gone or events were lost: ask the file system
          changed = true;
          continue;
        }
        if (event->len > 0 && name_ == event->name) changed = true;
      }
    }
    return changed || broken_;
  }

 private:
  int fd_;
  std::string name_;
  bool broken_ = false;
};

}  // namespace

std::unique_ptr<FileChangeMonitor> InotifyFileChangeMonitors::monitorFile(
    const std::string& given) {
  // Edits of a linked script land in its target's folder.
  std::string path = given;
  // realpath fails for a file that does not exist; the path is then used as given.
  if (char* resolved = ::realpath(given.c_str(), nullptr)) {
    path = resolved;
    std::free(resolved);
  }
  auto slash = path.rfind('/');
  // A bare name without a folder, or a path ending in "/", gets no monitor.
  if (slash == std::string::npos || slash + 1 >= path.size()) return nullptr;
  std::string folder = slash == 0 ? "/" : path.substr(0, slash);
  int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd < 0) return nullptr;
  const std::uint32_t events = IN_MODIFY | IN_CLOSE_WRITE | IN_CREATE | IN_DELETE | IN_MOVED_FROM |
                               IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
  if (::inotify_add_watch(fd, folder.c_str(), events) < 0) {
    ::close(fd);
    return nullptr;
  }
  return std::make_unique<InotifyFileChangeMonitor>(fd, path.substr(slash + 1));
}

}  // namespace tarvel::platform
