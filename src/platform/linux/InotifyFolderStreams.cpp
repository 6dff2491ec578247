/*
 * Reports changed folders in whole trees, using one inotify descriptor and one worker thread per
 * stream. The constructor sets a watch on every folder it can reach and then starts the worker,
 * which turns kernel events into folder names, watches new folders as they appear and collects
 * names without repeats. Batches pass through a mutex-guarded Handover to a call deferred on the
 * run loop, which feeds them to the FolderChangeWindow. The Handover is shared with those deferred
 * calls and outlives the stream if one is still queued.
 */
#include "platform/linux/InotifyFolderStreams.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "platform/common/FolderChangeWindow.h"

namespace tarvel::platform {

namespace {

// IN_ONLYDIR makes the watch fail on anything but a folder; IN_EXCL_UNLINK ends the events for
// entries that are deleted but still held open.
constexpr std::uint32_t kWatchMask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_ATTRIB |
                                     IN_CLOSE_WRITE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF |
                                     IN_MOVE_SELF | IN_ONLYDIR | IN_DONT_FOLLOW | IN_EXCL_UNLINK;

// Some file systems leave the type unknown, and only then is lstat asked. Symbolic links do not
// count as folders either way, so a link back to a parent cannot make the walk endless.
bool isFolderEntry(const std::string& parent, const dirent* entry) {
  if (entry->d_type == DT_DIR) return true;
  if (entry->d_type != DT_UNKNOWN) return false;
  struct stat info;
  std::string path = parent + entry->d_name;
  return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Changed folders handed from the worker to the main thread.
struct Handover {
  // Guards the two members below; the window pointer is left to the main thread and needs no lock.
  std::mutex mutex;
  std::vector<std::string> folders;
  std::set<std::string> seen;
  FolderChangeWindow* window = nullptr;  // main thread only; null once the stream ended
};

class InotifyFolderStream : public FolderStream {
 public:
  InotifyFolderStream(RunLoop& loop, const InotifyKernelCalls& calls,
                      const std::vector<std::string>& folders, double latency,
                      FolderStreams::Callback callback)
      : loop_(loop), calls_(calls), window_(loop, latency, std::move(callback)) {
    handover_->window = &window_;
    inotify_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    stop_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    // Without both descriptors no worker starts and the stream stays silent; the destructor allows
    // for this.
    if (inotify_ < 0 || stop_ < 0) return;
    for (const auto& folder : folders) {
      std::string top = folderWithSlash(folder);
      watched_.push_back(top);
      // Folders found by the first walk are not changes, so their names are dropped.
      std::vector<std::string> ignored;
      watchTree(top, ignored);
    }
    // Started last: from here on the worker alone uses folders_, which the walk above filled
    // without a lock.
    worker_ = std::thread([this] { drain(); });
  }

  ~InotifyFolderStream() override {
    // Deferred calls may still run after this stream is gone; they find null here and do nothing.
    handover_->window = nullptr;
    if (worker_.joinable()) {
      // The write makes poll return in the worker. It must be joined before the descriptors it
      // uses are closed.
      std::uint64_t one = 1;
      (void)!::write(stop_, &one, sizeof one);
      worker_.join();
    }
    if (inotify_ >= 0) ::close(inotify_);
    if (stop_ >= 0) ::close(stop_);
  }

 private:
  // Watches the folder and every folder below it; the folders found are added to `found`.
  void watchTree(const std::string& root, std::vector<std::string>& found) {
    std::vector<std::string> pending{root};
    while (!pending.empty()) {
      std::string folder = std::move(pending.back());
      pending.pop_back();
      // The watch comes before the listing, so a folder made in between shows up in the listing,
      // as an event, or both. Finding it twice does no harm, since inotify gives the same
      // descriptor for a folder already watched.
      int wd = calls_.addWatch(inotify_, folder.c_str(), kWatchMask);
      if (wd < 0) continue;  // gone, not a folder, or past the watch limit
      folders_[wd] = folder;
      found.push_back(folder);
      DIR* dir = ::opendir(folder.c_str());
      if (!dir) continue;
      while (const dirent* entry = ::readdir(dir)) {
        std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        if (isFolderEntry(folder, entry)) pending.push_back(folder + name + "/");
      }
      ::closedir(dir);
    }
  }

  // Reads the kernel's events as they come, pausing a moment after each read so that a
  // burst is read in large chunks, and hands the changed folders over at most every 50 ms.
  void drain() {
    using Clock = std::chrono::steady_clock;
    constexpr auto kHandOverPeriod = std::chrono::milliseconds(50);
    // Aligned because the events are read in place; a single read can return many of them.
    alignas(inotify_event) char buffer[64 * 1024];
    pollfd fds[2] = {{inotify_, POLLIN, 0}, {stop_, POLLIN, 0}};
    std::vector<std::string> changed;
    std::set<std::string> seen;
    // Set one period back, so that the first change is handed over without waiting.
    Clock::time_point lastHandOver = Clock::now() - kHandOverPeriod;
    while (true) {
      int timeout = -1;
      // With nothing collected the wait has no end. Otherwise it lasts for the rest of the period,
      // rounded up: 20.4 ms after the last hand-over, 29.6 ms are left and poll waits 30. Rounding
      // down would wake it too early.
      if (!changed.empty()) {
        auto left = kHandOverPeriod - (Clock::now() - lastHandOver);
        timeout = static_cast<int>(
            std::max<long long>(0, std::chrono::ceil<std::chrono::milliseconds>(left).count()));
      }
      int ready = ::poll(fds, 2, timeout);
      if (ready < 0 && errno != EINTR) return;
      if (fds[1].revents) return;
      bool read = false;
      while (ready > 0) {
        ssize_t n = calls_.read(inotify_, buffer, sizeof buffer);
        if (n <= 0) break;
        read = true;
        for (char* at = buffer; at < buffer + n;) {
          auto* event = reinterpret_cast<inotify_event*>(at);
          // Events vary in length: len counts the name with its padding and is 0 when there is
          // none.
          at += sizeof(inotify_event) + event->len;
          handle(*event, changed, seen);
        }
      }
      if (!changed.empty() && Clock::now() - lastHandOver >= kHandOverPeriod) {
        handOver(changed);
        changed.clear();
        seen.clear();
        lastHandOver = Clock::now();
      }
      if (read) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

  void handle(const inotify_event& event, std::vector<std::string>& changed,
              std::set<std::string>& seen) {
    auto add = [&](const std::string& folder) {
      if (seen.insert(folder).second) changed.push_back(folder);
    };
    // This event carries the descriptor -1, which is in no entry of folders_, so it has to be
    // handled before the lookup.
    if (event.mask & IN_Q_OVERFLOW) {
      // The lost events may have made folders: they are watched now (a folder watched
      // already keeps its watch), and the handler hears of every watched folder.
      for (const auto& folder : watched_) {
        add(folder);
        std::vector<std::string> found;
        watchTree(folder, found);
      }
      return;
    }
    auto it = folders_.find(event.wd);
    if (it == folders_.end()) return;
    const std::string folder = it->second;
    // The kernel sends this once a watch has ended, for instance because the folder was deleted;
    // the entry goes, as the descriptor is no longer valid.
    if (event.mask & IN_IGNORED) {
      folders_.erase(it);
      return;
    }
    add(folder);
    if ((event.mask & IN_ISDIR) && (event.mask & (IN_CREATE | IN_MOVED_TO)) && event.len) {
      // A new folder: watched at once, and what is already inside it counts as changed.
      std::vector<std::string> found;
      // If a/b/c is made quickly in a watched folder, only the event for a may arrive; the walk
      // then finds a, a/b and a/b/c, and each is reported.
      watchTree(folder + event.name + "/", found);
      for (const auto& inner : found) add(inner);
    }
  }

  void handOver(const std::vector<std::string>& changed) {
    bool first;
    {
      std::lock_guard<std::mutex> lock(handover_->mutex);
      // A list that is not empty means a deferred call has yet to take it, and that call will
      // bring these names along.
      first = handover_->folders.empty();
      for (const auto& folder : changed)
        if (handover_->seen.insert(folder).second) handover_->folders.push_back(folder);
    }
    if (!first) return;  // a hand-over is already on its way
    std::shared_ptr<Handover> handover = handover_;
    loop_.defer([handover] {
      std::vector<std::string> folders;
      {
        std::lock_guard<std::mutex> lock(handover->mutex);
        // Taken out under the lock and reported without it, so the worker never waits for a
        // callback. Clearing the seen names as well lets a folder that changes again be queued
        // again.
        folders.swap(handover->folders);
        handover->seen.clear();
      }
      // The window is checked anew for each folder, since the stream may end while an earlier one
      // is being reported.
      for (const auto& folder : folders)
        if (handover->window) handover->window->folderChanged(folder);
    });
  }

  RunLoop& loop_;
  InotifyKernelCalls calls_;
  FolderChangeWindow window_;
  std::shared_ptr<Handover> handover_ = std::make_shared<Handover>();
  std::vector<std::string> watched_;
  std::map<int, std::string> folders_;  // worker thread only, once it runs
  int inotify_ = -1;
  int stop_ = -1;
  std::thread worker_;
};

}  // namespace

std::unique_ptr<FolderStream> InotifyFolderStreams::createStream(
    const std::vector<std::string>& folders, double latencySeconds, Callback callback) {
  return std::make_unique<InotifyFolderStream>(loop_, calls_, folders, latencySeconds,
                                               std::move(callback));
}

}  // namespace tarvel::platform
