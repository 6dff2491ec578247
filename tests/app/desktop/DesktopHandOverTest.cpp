#include <fstream>
#include <sstream>
#include <string>

#include "app/desktop/DesktopAppletFixture.h"

namespace tarvel::test {
namespace {

using DesktopHandOver = DesktopApplet;

// Two desktop runs of one applet: the second (the tarvel command, and the program that runs
// applets started directly) hands its files and URLs to the first over the session bus and
// ends at once; the first keeps running and is the only applet on the bus.
TEST_F(DesktopHandOver, ASecondDesktopRunHandsItsArgumentsToTheFirstAndEnds) {
  STEP(startWatcher());
  std::ofstream(bundle_ / "Contents/Info.plist")
      << "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>CFBundleIdentifier</key>"
         "<string>org.example.DesktopProbe</string></dict></plist>";
  STEP(startApplet(R"(
    function doinit() tarvel.NSLog("up") return {menubaritemtitle = "Probe"} end
    function doopenfile(paths) tarvel.NSLog("files " .. table.concat(paths, ",")) end
    function doopenurl(url) tarvel.NSLog("url " .. url) end
    function doreopen() tarvel.NSLog("reopen") end
  )"));
  ASSERT_TRUE(waitForLog("up", 20)) << log();

  // A hand-over that failed would run a second applet: `timeout` ends it.
  int status = -1;
  std::string said = output({"timeout", "20", std::string(TARVEL_BINARY_DIR) + "/bin/tarvel",
                             bundle_.string(), "/etc/hostname", "probe:first"},
                            &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(said, "");
  said = output({"timeout", "20", std::string(TARVEL_BINARY_DIR) + "/lib/tarvel/tarvel",
                 bundle_.string(), "probe:second"},
                &status);
  EXPECT_EQ(status, 0);
  said = output({"timeout", "20", std::string(TARVEL_BINARY_DIR) + "/bin/tarvel", bundle_.string()},
                &status);
  EXPECT_EQ(status, 0);
  ASSERT_TRUE(waitForLog("reopen")) << log();
  std::string lines = log();
  EXPECT_NE(lines.find("up\nfiles /etc/hostname\nurl probe:first\nurl probe:second\nreopen\n"),
            std::string::npos)
      << lines;
  EXPECT_EQ(logCount("up"), 1) << "no second applet started";
  EXPECT_TRUE(applet_->running());

  std::string listed = output({std::string(TARVEL_BINARY_DIR) + "/bin/tarvel", "--list"}, &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(listed, "Probe\torg.example.DesktopProbe\t" + std::to_string(applet_->pid()) + "\t" +
                        bundle_.string() + "\n");
}

}  // namespace
}  // namespace tarvel::test
