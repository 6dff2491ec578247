/*
 * Checks an inotify-based folder watcher against real files: shell commands change a temporary
 * tree, the run loop turns for a while, and the batches of folder paths that came back are
 * compared. Each batch is one entry in deliveries, so the tests can count batches as well as read
 * them. The waits are set against the stream's latency, 0.3 s unless a test passes another. Kernel
 * limits are imitated by replacing a single call in InotifyKernelCalls.
 */
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/TempFolder.h"
#include "platform/common/GlibRunLoop.h"
#include "platform/linux/InotifyFolderStreams.h"

namespace tarvel::platform {
namespace {

namespace fs = std::filesystem;
using testing_support::TempFolder;

class InotifyFolderStreamsTest : public ::testing::Test {
 protected:
  std::unique_ptr<FolderStream> watch(const std::vector<std::string>& folders,
                                      double latency = 0.3) {
    return watchWith(streams, folders, latency);
  }
  // The callback writes to this fixture, so a test keeps the returned stream in a local, which
  // ends before the fixture does.
  std::unique_ptr<FolderStream> watchWith(FolderStreams& from,
                                          const std::vector<std::string>& folders,
                                          double latency = 0.3) {
    return from.createStream(folders, latency, [this](const std::vector<std::string>& paths) {
      deliveries.push_back(paths);
    });
  }
  // Runs the main loop for that long.
  void runFor(double seconds) {
    loop.addTimer(seconds, false, [this] { loop.quit(); });
    loop.run();
  }
  // Runs a bash command line (brace expansion included).
  static void shell(const std::string& command) {
    std::string quoted;
    // The command goes in single quotes through the outer sh, where a quote inside it has to
    // become '\'' (close, escaped quote, reopen). Brace expansion needs bash, which sh may not be.
    for (char c : command) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    ASSERT_EQ(std::system(("bash -c '" + quoted + "'").c_str()), 0) << command;
  }
  std::vector<std::string> allDelivered() const {
    std::vector<std::string> all;
    for (const auto& d : deliveries) all.insert(all.end(), d.begin(), d.end());
    return all;
  }

  TempFolder temp;
  GlibRunLoop loop;
  InotifyFolderStreams streams{loop};
  std::vector<std::vector<std::string>> deliveries;
};

TEST_F(InotifyFolderStreamsTest, ChangesBelowTheWatchedFolderAsGivenEndingInSlash) {
  std::string root = temp.path() + "/w";
  fs::create_directories(root + "/old/deeper");
  auto stream = watch({root});
  shell("touch '" + root + "/a' '" + root + "/old/deeper/b'");
  runFor(0.6);
  // Both changes fall within one latency of 0.3 s, so they come as one batch, and running for 0.6
  // s leaves room for it.
  ASSERT_EQ(deliveries.size(), 1u);
  EXPECT_EQ(deliveries[0], (std::vector<std::string>{root + "/", root + "/old/deeper/"}));
}

TEST_F(InotifyFolderStreamsTest, NewFoldersAreWatchedAndWhatIsInThemCounts) {
  std::string root = temp.path() + "/w";
  fs::create_directories(root);
  // The slash at the end of the given folder must not be doubled in the reports.
  auto stream = watch({root + "/"});
  shell("mkdir -p '" + root + "/n/m' && touch '" + root + "/n/m/f'");
  runFor(0.6);
  shell("touch '" + root + "/n/m/g'");
  runFor(0.6);
  ASSERT_EQ(deliveries.size(), 2u);
  auto first = deliveries[0];
  // The file f may exist before n/m has a watch, in which case no event tells of it; the folder
  // must be reported all the same.
  EXPECT_NE(std::find(first.begin(), first.end(), root + "/n/m/"), first.end());
  EXPECT_EQ(first[0], root + "/");
  EXPECT_EQ(deliveries[1], (std::vector<std::string>{root + "/n/m/"}));
}

TEST_F(InotifyFolderStreamsTest, SymbolicLinksAreNotFollowedAndMissingFoldersAreHarmless) {
  std::string root = temp.path() + "/w", outside = temp.path() + "/outside";
  fs::create_directories(root);
  fs::create_directories(outside);
  fs::create_directory_symlink(outside, root + "/link");
  auto stream = watch({root, temp.path() + "/missing"});
  shell("touch '" + outside + "/x'");
  runFor(0.6);
  EXPECT_TRUE(deliveries.empty());
  // The watched folder itself goes away: no crash, the removal is reported.
  fs::remove_all(root);
  runFor(0.6);
  ASSERT_EQ(deliveries.size(), 1u);
  EXPECT_EQ(deliveries[0][0], root + "/");
}

TEST_F(InotifyFolderStreamsTest, ABlockedMainThreadLosesNothingOfATouchBurst) {
  std::string root = temp.path() + "/w";
  fs::create_directories(root);
  auto stream = watch({root}, 1.0);
  // 10,000 files in 100 new folders while the main thread is busy for 3 s (a long
  // handler): 30,000 events, more than the kernel queues.
  shell("cd '" + root + "' && mkdir d{001..100} && touch d{001..100}/f{001..100} f{00001..10000}");
  std::this_thread::sleep_for(std::chrono::seconds(3));
  runFor(1.5);
  ASSERT_GE(deliveries.size(), 1u);
  // One or two batches both pass; what counts is that the root and each new folder appear in some
  // batch.
  EXPECT_LE(deliveries.size(), 2u);
  std::vector<std::string> all = allDelivered();
  EXPECT_NE(std::find(all.begin(), all.end(), root + "/"), all.end());
  for (int i = 1; i <= 100; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "d%03d/", i);
    EXPECT_NE(std::find(all.begin(), all.end(), root + "/" + name), all.end()) << name;
  }
}

TEST_F(InotifyFolderStreamsTest, EndingTheStreamDropsWhatWasNotDelivered) {
  std::string root = temp.path() + "/w";
  fs::create_directories(root);
  auto stream = watch({root});
  shell("touch '" + root + "/a'");
  // This is shorter than the latency of 0.3 s, so the change is still waiting for its delivery
  // when the stream ends.
  runFor(0.1);
  stream.reset();
  runFor(0.5);
  EXPECT_TRUE(deliveries.empty());
}

// The kernel's watch limit (fs.inotify.max_user_watches) is shared by the whole machine,
// so a stand-in for inotify_add_watch answers ENOSPC for the folders a test names.
TEST_F(InotifyFolderStreamsTest, AFolderPastTheWatchLimitIsSkippedAndTheRestIsWatched) {
  std::string root = temp.path() + "/w";
  for (const char* folder : {"/a", "/b/inner", "/c"}) fs::create_directories(root + folder);
  InotifyKernelCalls calls;
  calls.addWatch = [root](int fd, const char* path, std::uint32_t mask) {
    std::string folder = path;
    // The watcher passes folders with a slash at the end, so the names compared here have one too.
    if (folder == root + "/b/" || folder == root + "/late/") {
      errno = ENOSPC;
      return -1;
    }
    return ::inotify_add_watch(fd, path, mask);
  };
  InotifyFolderStreams limited(loop, calls);
  auto stream = watchWith(limited, {root});
  shell("cd '" + root + "' && touch a/x b/x b/inner/x c/x");
  runFor(0.6);
  ASSERT_EQ(deliveries.size(), 1u);
  EXPECT_EQ(deliveries[0], (std::vector<std::string>{root + "/a/", root + "/c/"}));
  // A folder made later past the limit: its parent still reports, new folders still count.
  shell("cd '" + root + "' && mkdir late d && touch late/x d/x");
  runFor(0.6);
  ASSERT_EQ(deliveries.size(), 2u);
  // Making late and d changes the root, and d/x is reported under d/, while late/ is refused and
  // stays out.
  EXPECT_EQ(deliveries[1], (std::vector<std::string>{root + "/", root + "/d/"}));
  shell("touch '" + root + "/d/y' '" + root + "/a/y'");
  runFor(0.6);
  ASSERT_EQ(deliveries.size(), 3u);
  EXPECT_EQ(deliveries[2], (std::vector<std::string>{root + "/d/", root + "/a/"}));
}

// The kernel's queue overflows only past fs.inotify.max_queued_events for everyone, so a
// stand-in for read() replaces what one read got by the kernel's overflow event.
TEST_F(InotifyFolderStreamsTest, AnOverflowReportsTheWatchedFoldersAndWatchesFoldersMadeMeanwhile) {
  std::string root = temp.path() + "/w", other = temp.path() + "/other";
  fs::create_directories(root + "/a");
  fs::create_directories(other);
  // Shared, because calls holds a copy of the lambda and the test must still reach the same flag.
  auto overflowNext = std::make_shared<std::atomic<bool>>(false);
  InotifyKernelCalls calls;
  calls.read = [overflowNext](int fd, void* buffer, std::size_t size) -> ssize_t {
    ssize_t n = ::read(fd, buffer, size);
    // The flag is cleared only by a read that returned events, so an empty or failed read does not
    // use up the overflow.
    if (n <= 0 || !overflowNext->exchange(false)) return n;
    inotify_event overflow{};
    overflow.wd = -1;
    overflow.mask = IN_Q_OVERFLOW;
    std::memcpy(buffer, &overflow, sizeof overflow);
    return sizeof overflow;
  };
  InotifyFolderStreams streamsLosingEvents(loop, calls);
  auto stream = watchWith(streamsLosingEvents, {root, other});
  *overflowNext = true;
  shell("mkdir '" + root + "/a/new'");  // its event is among the lost ones
  runFor(0.6);
  ASSERT_EQ(deliveries.size(), 1u);
  // The change was in a/, but after an overflow its place is unknown, so both watched folders are
  // reported, in the order they were given.
  EXPECT_EQ(deliveries[0], (std::vector<std::string>{root + "/", other + "/"}));
  shell("touch '" + root + "/a/new/f'");
  runFor(0.6);
  ASSERT_EQ(deliveries.size(), 2u);
  // The event for a/new was lost, so this delivery shows that the folder got its watch after the
  // overflow.
  EXPECT_EQ(deliveries[1], (std::vector<std::string>{root + "/a/new/"}));
}

}  // namespace
}  // namespace tarvel::platform
