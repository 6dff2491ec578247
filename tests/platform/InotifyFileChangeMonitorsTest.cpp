/*
 * Checks, on real files in a fresh folder under /tmp, what a monitor reports after different
 * changes to the disk. The fixture makes the folder, the file and then the monitor, and the tests
 * change something and ask mayHaveChanged(). A yes normally uses up the change, so the order and
 * number of questions matter.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "platform/common/InotifyFileChangeMonitors.h"

namespace tarvel::platform {
namespace {

namespace fs = std::filesystem;

class InotifyFileChangeMonitorsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/tarvel-inotify-XXXXXX";
    // mkdtemp fills in the X's in place, so the pattern has to be a writable array.
    folder = mkdtemp(pattern);
    file = folder / "main.scpt";
    // The temporary stream closes with this statement, so the file is complete before the monitor
    // starts.
    std::ofstream(file) << "one";
    monitor = InotifyFileChangeMonitors().monitorFile(file.string());
    ASSERT_TRUE(monitor);
  }
  void TearDown() override { fs::remove_all(folder); }

  fs::path folder, file;
  std::unique_ptr<FileChangeMonitor> monitor;
};

TEST_F(InotifyFileChangeMonitorsTest, QuietUntilTheFileItselfChanges) {
  EXPECT_FALSE(monitor->mayHaveChanged());
  std::ofstream(folder / "other.txt") << "x";
  EXPECT_FALSE(monitor->mayHaveChanged()) << "another file in the folder";
  fs::permissions(file, fs::perms::owner_all);
  EXPECT_FALSE(monitor->mayHaveChanged()) << "a new mode";
  fs::last_write_time(file, fs::last_write_time(file) + std::chrono::seconds(3));
  EXPECT_TRUE(monitor->mayHaveChanged()) << "touched";
  EXPECT_FALSE(monitor->mayHaveChanged()) << "the change was reported once";
  std::ofstream(file, std::ios::app) << "two";
  EXPECT_TRUE(monitor->mayHaveChanged()) << "written";
  // The path now names a different file, so watching the old file alone would not be enough.
  fs::rename(folder / "other.txt", file);
  EXPECT_TRUE(monitor->mayHaveChanged()) << "replaced by a rename";
  fs::remove(file);
  EXPECT_TRUE(monitor->mayHaveChanged()) << "removed";
}

TEST_F(InotifyFileChangeMonitorsTest, ASymbolicLinkIsFollowedToItsTargetsFolder) {
  fs::create_directories(folder / "links");
  const fs::path link = folder / "links" / "main.scpt";
  // The relative target is resolved from the link's own folder: links/../main.scpt is the
  // fixture's file.
  fs::create_symlink("../main.scpt", link);
  auto linked = InotifyFileChangeMonitors().monitorFile(link.string());
  ASSERT_TRUE(linked);
  EXPECT_FALSE(linked->mayHaveChanged());
  std::ofstream(file, std::ios::app) << "two";
  EXPECT_TRUE(linked->mayHaveChanged()) << "the target, in another folder, was written";
}

TEST_F(InotifyFileChangeMonitorsTest, AGoneFolderMakesItUnsureForever) {
  fs::remove_all(folder);
  // Unlike an ordinary change, a lost folder is not used up by the first question: the second
  // still gets a yes.
  EXPECT_TRUE(monitor->mayHaveChanged());
  EXPECT_TRUE(monitor->mayHaveChanged());
  fs::create_directories(folder);
}

TEST(InotifyFileChangeMonitors, NoMonitorForAPathWithoutAFolder) {
  EXPECT_FALSE(InotifyFileChangeMonitors().monitorFile("main.scpt"));
  EXPECT_FALSE(InotifyFileChangeMonitors().monitorFile("/no/such/folder/main.scpt"));
}

}  // namespace
}  // namespace tarvel::platform
