#include <fstream>
#include <memory>
#include <string>

#include "app/desktop/DesktopAppletFixture.h"

namespace tarvel::test {
namespace {

using DesktopProgramInput = DesktopApplet;

// On the desktop a started program shares Tarvel's standard input.
TEST_F(DesktopProgramInput, ProgramsShareTarvelsStandardInput) {
  std::ofstream(bundle_ / "Contents/Resources/Scripts/main.scpt") << R"(
    function doinit() tarvel.doCommand{commandpath = "/bin/cat", handler = "Cat"} end
    function docommandresultcat(out)
      tarvel.NSLog("cat read [" .. out .. "]")
      return {quit = 1}
    end
  )";
  applet_ = std::make_unique<ChildProgram>(
      std::vector<std::string>{"/bin/sh", "-c",
                               "echo given to tarvel | exec '" + std::string(TARVEL_BINARY_DIR) +
                                   "/bin/tarvel' '" + bundle_.string() + "'"},
      logFile_);
  ASSERT_TRUE(eventually([this] { return !applet_->running(); }, 10)) << log();
  // The log line goes on over the line the program read.
  EXPECT_NE(fileText(logFile_).find("cat read [given to tarvel\n]"), std::string::npos) << log();
}

}  // namespace
}  // namespace tarvel::test
