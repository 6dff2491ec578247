#include "platform/Files.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "platform/common/WriteAll.h"

namespace tarvel::platform {

namespace {

// The characters mkostemp puts in place of "XXXXXX".
constexpr std::size_t kUniqueLength = 6;

std::string folderOf(const std::string& path) {
  auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string nameOf(const std::string& path) {
  auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string temporaryPrefixOf(const std::string& path) {
  return "." + nameOf(path) + ".";
}

// The file the path finally names: symbolic links are followed (a relative target is read
// from the link's folder); a dangling link names the file a write creates.
std::string finalTarget(const std::string& path) {
  std::string current = path;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat info {};
    if (::lstat(current.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return current;
    char target[4096];
    const ssize_t length = ::readlink(current.c_str(), target, sizeof target - 1);
    if (length <= 0) return current;
    std::string next(target, static_cast<std::size_t>(length));
    current = next[0] == '/' ? next : folderOf(current) + "/" + next;
  }
  return current;  // a loop of links: the rename then fails as the path's own would
}

// The process's file-creation mask, read without changing it (umask() would, and is not
// thread-safe to restore).
mode_t currentUmask() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("Umask:", 0) == 0)
      return static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8));
  }
  return 022;
}

bool syncFolder(const std::string& folder) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = ::fsync(fd) == 0;
  ::close(fd);
  return ok;
}

// A new temporary file beside `target`, locked for as long as it is open, so that the
// clean-up of a later start can tell it from the leftover of a write that died. -1 on
// failure.
int openLockedTemporary(const std::string& target, std::string& temporary) {
  for (int attempt = 0; attempt < 3; ++attempt) {
    temporary = folderOf(target) + "/" + temporaryPrefixOf(target) + "XXXXXX";
    int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat info {};
    // A clean-up may have taken the file between its creation and the lock: try again.
    if (::flock(fd, LOCK_EX) == 0 && ::fstat(fd, &info) == 0 && info.st_nlink > 0) return fd;
    ::close(fd);
  }
  errno = EAGAIN;
  return -1;
}

bool fail(std::string* why, const std::string& what) {
  const int error = errno;
  if (why) *why = what + ": " + std::strerror(error);
  errno = error;
  return false;
}

}  // namespace

bool fileHolds(const std::string& path, std::string_view bytes) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat info {};
  bool same = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
              static_cast<std::size_t>(info.st_size) == bytes.size();
  char buffer[65536];
  std::size_t offset = 0;
  while (same) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      same = n == 0 && offset == bytes.size();
      break;
    }
    const auto count = static_cast<std::size_t>(n);
    same = count <= bytes.size() - offset && bytes.compare(offset, count, {buffer, count}) == 0;
    offset += count;
  }
  ::close(fd);
  return same;
}

bool writeFileAtomically(const std::string& path, std::string_view bytes, std::string* why) {
  if (path.empty() || path.back() == '/') {
    errno = EISDIR;
    return fail(why, "not a file name");
  }
  const std::string target = finalTarget(path);
  const std::string folder = folderOf(target);
  std::string temporary;
  int fd = openLockedTemporary(target, temporary);
  if (fd < 0) return fail(why, "cannot create a file in " + folder);

  // An existing file keeps its permission bits; a new one gets those of an ordinary
  // create (0666 less the umask) rather than mkstemp's 0600.
  struct stat existing {};
  mode_t mode = ::stat(target.c_str(), &existing) == 0 ? (existing.st_mode & 07777)
                                                       : (0666 & ~currentUmask());
  const char* step = nullptr;
  if (::fchmod(fd, mode) != 0)
    step = "cannot set the file mode";
  else if (!writeAll(fd, bytes))
    step = "cannot write";
  else if (::fsync(fd) != 0)
    step = "cannot flush to disk";
  else if (::rename(temporary.c_str(), target.c_str()) != 0)
    step = "cannot replace the file";
  // The lock lasts until the rename: closing first would let a clean-up take the file.
  if (step) {
    const int error = errno;
    ::unlink(temporary.c_str());
    ::close(fd);
    errno = error;
    return fail(why, step);
  }
  ::close(fd);
  // The rename is durable only once the folder itself is on disk. The data is already in
  // place, so a failing folder sync does not make the write a failure.
  syncFolder(folder);
  return true;
}

void removeLeftoverTemporaryFiles(const std::string& path) {
  const std::string target = finalTarget(path);
  const std::string prefix = temporaryPrefixOf(target);
  const std::string folder = folderOf(target);
  DIR* entries = ::opendir(folder.c_str());
  if (!entries) return;
  while (const dirent* entry = ::readdir(entries)) {
    const std::string_view name = entry->d_name;
    if (name.size() != prefix.size() + kUniqueLength || name.substr(0, prefix.size()) != prefix)
      continue;
    const std::string leftover = folder + "/" + std::string(name);
    int fd = ::open(leftover.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat info {};
    // A running write holds its lock; a write that died holds none.
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0)
      ::unlink(leftover.c_str());
    ::close(fd);
  }
  ::closedir(entries);
}

}  // namespace tarvel::platform
