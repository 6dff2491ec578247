#include <gtest/gtest.h>
#include <unistd.h>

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
    return streams.createStream(folders, latency, [this](const std::vector<std::string>& paths) {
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
  ASSERT_EQ(deliveries.size(), 1u);
  EXPECT_EQ(deliveries[0], (std::vector<std::string>{root + "/", root + "/old/deeper/"}));
}

TEST_F(InotifyFolderStreamsTest, NewFoldersAreWatchedAndWhatIsInThemCounts) {
  std::string root = temp.path() + "/w";
  fs::create_directories(root);
  auto stream = watch({root + "/"});
  shell("mkdir -p '" + root + "/n/m' && touch '" + root + "/n/m/f'");
  runFor(0.6);
  shell("touch '" + root + "/n/m/g'");
  runFor(0.6);
  ASSERT_EQ(deliveries.size(), 2u);
  auto first = deliveries[0];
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
  runFor(0.1);
  stream.reset();
  runFor(0.5);
  EXPECT_TRUE(deliveries.empty());
}

}  // namespace
}  // namespace tarvel::platform
