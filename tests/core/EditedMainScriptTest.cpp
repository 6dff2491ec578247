// The loaded main script follows its file however the file is edited: through a symbolic
// link, through a hard link, keeping its size, or within one tick of the file clock.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "support/AppletFixture.h"

namespace tarvel::testing {
namespace {

namespace fs = std::filesystem;

void writeText(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

std::string readText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Sets the file's modification date back to `date`, as a file clock that did not move
// between two writes (or a copy that keeps dates) leaves it.
void setModificationDate(const fs::path& path, const timespec& date) {
  const timespec times[2] = {date, date};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

timespec modificationDateOf(const fs::path& path) {
  struct stat info {};
  ::stat(path.c_str(), &info);
  return info.st_mtim;
}

const char* const kVersionOne = "function doping() tarvel.NSLog('one') end\n";
const char* const kVersionTwo = "function doping() tarvel.NSLog('two') end\n";  // same size

class EditedMainScript : public ::testing::Test {
 protected:
  void ping() { applet.delegate().doAppleScriptWithFunction("doping", {}); }
  std::string lastLine() { return applet.logLines().empty() ? "" : applet.logLines().back(); }

  AppletFixture applet{kVersionOne};
};

TEST_F(EditedMainScript, AnEditThatKeepsSizeAndDateIsSeenAtTheNextCall) {
  applet.writeMainScript(kVersionOne);
  applet.launch();
  ping();
  EXPECT_EQ(lastLine(), "one");
  const timespec date = modificationDateOf(applet.mainScriptPath());
  writeText(applet.mainScriptPath(), kVersionTwo);
  setModificationDate(applet.mainScriptPath(), date);
  ping();
  EXPECT_EQ(lastLine(), "two");
}

// Long after the file last changed the monitor is no longer asked at every call; an edit
// still is seen, as writing moves the change time, and a change of the mode alone still
// loads nothing again.
TEST_F(EditedMainScript, LongAfterTheLastChangeAnEditThatKeepsSizeAndDateIsStillSeen) {
  const std::string one = "tarvel.NSLog('loaded') function doping() tarvel.NSLog('one') end\n";
  const std::string two = "tarvel.NSLog('loaded') function doping() tarvel.NSLog('two') end\n";
  applet.writeMainScript(one);
  applet.launch();
  ping();
  std::this_thread::sleep_for(std::chrono::milliseconds(4200));
  ping();
  ping();
  EXPECT_EQ(lastLine(), "one");
  fs::permissions(applet.mainScriptPath(), fs::perms::owner_exec, fs::perm_options::add);
  ping();
  const auto loads = [&] {
    const std::vector<std::string> lines = applet.logLines();
    return std::count(lines.begin(), lines.end(), "loaded");
  };
  EXPECT_EQ(loads(), 1) << "a change of the mode is no edit";

  const timespec date = modificationDateOf(applet.mainScriptPath());
  writeText(applet.mainScriptPath(), two);
  setModificationDate(applet.mainScriptPath(), date);
  ping();
  EXPECT_EQ(lastLine(), "two");
  EXPECT_EQ(loads(), 2);
  ping();
  EXPECT_EQ(loads(), 2) << "one edit, one load";
}

TEST_F(EditedMainScript, AnEditWithinTheSameSecondIsSeen) {
  applet.writeMainScript(kVersionOne);
  applet.launch();
  const timespec date = modificationDateOf(applet.mainScriptPath());
  ping();
  // A new date in the same second as the old one.
  writeText(applet.mainScriptPath(), kVersionTwo);
  timespec sameSecond = date;
  sameSecond.tv_nsec = date.tv_nsec == 0 ? 1 : 0;
  setModificationDate(applet.mainScriptPath(), sameSecond);
  ping();
  EXPECT_EQ(lastLine(), "two");
}

TEST_F(EditedMainScript, AnEditOfASymbolicLinksTargetIsSeenAndQuitWritesThroughTheLink) {
  const fs::path elsewhere = applet.bundlePath().parent_path() / "sources";
  fs::create_directories(elsewhere);
  const fs::path target = elsewhere / "clock.lua";
  writeText(target, std::string("properties = {n = 1}\n") + kVersionOne);
  fs::remove(applet.mainScriptPath());
  fs::create_symlink(target, applet.mainScriptPath());
  applet.launch();
  ping();
  EXPECT_EQ(lastLine(), "one");

  // The edit lands in the target's folder, which is not the link's.
  const timespec date = modificationDateOf(target);
  writeText(target, std::string("properties = {n = 1}\n") + kVersionTwo);
  setModificationDate(target, date);
  ping();
  EXPECT_EQ(lastLine(), "two");

  applet.delegate().quit();
  EXPECT_TRUE(fs::is_symlink(applet.mainScriptPath())) << "the link stays a link";
  EXPECT_EQ(fs::read_symlink(applet.mainScriptPath()), target);
  const std::string saved = readText(target);
  EXPECT_EQ(saved.rfind(std::string("properties = {n = 1}\n") + kVersionTwo, 0), 0u) << saved;
  for (const auto& entry : fs::directory_iterator(applet.mainScriptPath().parent_path()))
    EXPECT_EQ(entry.path().filename().string().rfind(".main.scpt.", 0), std::string::npos)
        << "no temporary file is left beside the link";
}

TEST_F(EditedMainScript, ARelativeLinkIsWrittenThroughToItsTarget) {
  const fs::path scripts = applet.mainScriptPath().parent_path();
  writeText(scripts / "real.lua", kVersionOne);
  fs::remove(applet.mainScriptPath());
  fs::create_symlink("real.lua", applet.mainScriptPath());
  applet.launch();
  ping();
  applet.delegate().quit();
  EXPECT_TRUE(fs::is_symlink(applet.mainScriptPath()));
  EXPECT_EQ(readText(scripts / "real.lua"), kVersionOne);
}

TEST_F(EditedMainScript, AnEditThroughAHardLinkInAnotherFolderIsSeenAndNotOverwritten) {
  const fs::path elsewhere = applet.bundlePath().parent_path() / "work";
  fs::create_directories(elsewhere);
  const fs::path other = elsewhere / "main.lua";
  applet.writeMainScript(std::string("properties = {n = 1}\n") + kVersionOne);
  fs::create_hard_link(applet.mainScriptPath(), other);
  applet.launch();
  ping();
  EXPECT_EQ(lastLine(), "one");

  const timespec date = modificationDateOf(other);
  {
    // Written in place, as editors that keep hard links do.
    std::fstream file(other, std::ios::in | std::ios::out | std::ios::binary);
    file << "properties = {n = 1}\n" << kVersionTwo;
  }
  timespec later = date;
  later.tv_nsec = (date.tv_nsec + 1000) % 1000000000;
  setModificationDate(other, later);
  ping();
  EXPECT_EQ(lastLine(), "two");

  const std::string edit =
      std::string("properties = {n = 1}\n") + "function doping() tarvel.NSLog('six') end\n";
  {
    std::fstream file(other, std::ios::in | std::ios::out | std::ios::binary);
    file << edit;
  }
  setModificationDate(other, date);
  applet.delegate().quit();
  // The quit event loads the edited copy, and that copy is what is saved.
  EXPECT_EQ(readText(applet.mainScriptPath()).rfind(edit, 0), 0u)
      << "the edit made after the last call is kept";
}

TEST(MainScriptLoading, AHandlerCallFromTheScriptsTopLevelRunsNothing) {
  AppletFixture applet(R"(
    tarvel.runHandler{handler = "Early"}
    tarvel.NSLog("loaded")
    function dohandlerearly() tarvel.NSLog("early ran") end
    function dorun() tarvel.runHandler{handler = "Early"} end
  )");
  applet.launch();
  EXPECT_EQ(applet.logLines(), (std::vector<std::string>{"loaded", "early ran"}))
      << "the call made while loading finds no script; the one from dorun runs";
}

}  // namespace
}  // namespace tarvel::testing
