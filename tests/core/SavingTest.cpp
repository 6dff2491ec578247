// Saving never loses what was saved before, and a save that fails says why.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>

#include "support/AppletFixture.h"

namespace tarvel::testing {
namespace {

namespace fs = std::filesystem;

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
  fs::remove(applet.mainScriptPath());
  fs::create_symlink(sources / "main.lua", applet.mainScriptPath());
  applet.launch();
  fs::remove_all(sources);
  applet.delegate().quit();
  const std::string expected = "Cannot save " + applet.mainScriptPath().string() +
                               ": cannot create a file in " + sources.string() +
                               ": No such file or directory";
  EXPECT_TRUE(applet.logged(expected)) << ::testing::PrintToString(applet.logLines());
}

TEST(Saving, AStoreThatCannotBeWrittenIsLoggedWithTheReason) {
  AppletFixture applet("function doinit() return {savedict = 1} end\n");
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
  for (const char* name : {".main.scpt.Xy12Ab", ".init.scpt.q9W8e7", ".notes.txt.Xy12Ab"})
    std::ofstream(scripts / name) << "half written";
  applet.awake();
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(scripts))
    left.push_back(entry.path().filename().string());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{".notes.txt.Xy12Ab", "main.scpt"}));
}

TEST(Saving, ASuccessfulQuitLogsNothing) {
  AppletFixture applet("properties = {n = 1}\nfunction doinit() return {savedict = 1} end\n");
  applet.launch();
  applet.delegate().quit();
  EXPECT_FALSE(loggedStartingWith(applet, "Cannot save"));
  EXPECT_NE(applet.readMainScript().find("n = 1"), std::string::npos);
}

}  // namespace
}  // namespace tarvel::testing
