// Saving never loses what was saved before, and a save that fails says why.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>

#include "support/AppletFixture.h"

namespace tarvel::testing {
namespace {

namespace fs = std::filesystem;

// Compares the beginning only, because the reason at the end of a message varies. rfind with
// position 0 tries no later position.
bool loggedStartingWith(const AppletFixture& applet, const std::string& start) {
  for (const auto& line : applet.logLines())
    if (line.rfind(start, 0) == 0) return true;
  return false;
}

TEST(Saving, AMainScriptThatCannotBeWrittenIsLoggedWithTheReason) {
  // The script is a link into a folder that goes away while the applet runs.
  AppletFixture applet("");
  const fs::path sources = applet.bundlePath().parent_path() / "sources";
  fs::create_directories(sources);
  std::ofstream(sources / "main.lua") << "properties = {n = 1}\nfunction doinit() end\n";
  // The fixture has already put a script file there, and a symbolic link cannot be created over an
  // existing path.
  fs::remove(applet.mainScriptPath());
  fs::create_symlink(sources / "main.lua", applet.mainScriptPath());
  applet.launch();
  // The folder goes after launch, so the script is already loaded and the failure can come only
  // from the save.
  fs::remove_all(sources);
  applet.delegate().quit();
  // The message names the link as the script but the link's target folder as the place of failure:
  // saving follows the link and creates its new file beside the real one.
  const std::string expected = "Cannot save " + applet.mainScriptPath().string() +
                               ": cannot create a file in " + sources.string() +
                               ": No such file or directory";
  EXPECT_TRUE(applet.logged(expected)) << ::testing::PrintToString(applet.logLines());
}

TEST(Saving, AStoreThatCannotBeWrittenIsLoggedWithTheReason) {
  AppletFixture applet("function doinit() return {savedict = 1} end\n");
  // Makes the store report a full disk. The handler's savedict result is what makes the quit save
  // the store, and the count of 1 shows that a failed save is not tried again.
  applet.defaults().failWithError = ENOSPC;
  applet.launch();
  applet.delegate().quit();
  EXPECT_EQ(applet.defaults().synchronizeCount, 1);
  EXPECT_TRUE(applet.logged("Cannot save the user defaults: No space left on device"))
      << ::testing::PrintToString(applet.logLines());
}

TEST(Saving, TemporaryFilesOfInterruptedSavesAreRemovedAtStart) {
  AppletFixture applet("function doinit() end\n");
  const fs::path scripts = applet.mainScriptPath().parent_path();
  // The names have the form of a dot, the file name, a dot and six characters. The two made from
  // main.scpt and init.scpt must go, while the one from notes.txt has the same form but belongs to
  // no script and must stay.
  for (const char* name : {".main.scpt.Xy12Ab", ".init.scpt.q9W8e7", ".notes.txt.Xy12Ab"})
    std::ofstream(scripts / name) << "half written";
  applet.awake();
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(scripts))
    left.push_back(entry.path().filename().string());
  // Directory order is unspecified, so the names are sorted before the comparison.
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{".notes.txt.Xy12Ab", "main.scpt"}));
}

TEST(Saving, ASuccessfulQuitLogsNothing) {
  // A changed store and properties make both kinds of save take part, so silence covers each of
  // them.
  AppletFixture applet("properties = {n = 1}\nfunction doinit() return {savedict = 1} end\n");
  applet.launch();
  applet.delegate().quit();
  EXPECT_FALSE(loggedStartingWith(applet, "Cannot save"));
  EXPECT_NE(applet.readMainScript().find("n = 1"), std::string::npos);
}

TEST(Saving, AQuitThatChangesNothingLeavesTheScriptFileAlone) {
  // No properties, or properties the script leaves as they were saved: the file on disk
  // already holds what the quit would write, so it is not replaced (same inode, date and
  // hard link).
  for (const char* source :
       {"function doinit() end\n", "properties = properties or {n = 1}\nfunction doinit() end\n"}) {
    // This first applet only prepares the text. With properties, its quit writes the saved block,
    // so that the second applet starts from a file that is already up to date.
    AppletFixture applet(source);
    if (std::string(source).find("properties") != std::string::npos) {
      applet.launch();
      applet.delegate().quit();  // the first quit adds the saved block
    }
    AppletFixture again(applet.readMainScript());
    const fs::path script = again.mainScriptPath();
    // The second name for the file lies outside the scripts folder. Replacing the script would
    // leave this name on the old inode and drop the script's link count from 2 to 1.
    const fs::path link = script.parent_path().parent_path() / "linked.scpt";
    fs::create_hard_link(script, link);
    // A date 400 days back makes even a rewrite in place visible, which the inode and link count
    // would not show.
    const auto old = fs::file_time_type::clock::now() - std::chrono::hours(24 * 400);
    fs::last_write_time(script, old);
    struct stat before {};
    ASSERT_EQ(::stat(script.c_str(), &before), 0);
    again.launch();
    again.delegate().quit();
    struct stat after {};
    ASSERT_EQ(::stat(script.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << source;
    EXPECT_EQ(after.st_nlink, 2u) << source;
    EXPECT_EQ(fs::last_write_time(script), old) << source;
    EXPECT_FALSE(loggedStartingWith(again, "Cannot save")) << source;
  }
}

}  // namespace
}  // namespace tarvel::testing
