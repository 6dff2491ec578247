/*
 * Starts an applet whose idle handler loops forever, sends it SIGTERM and expects it to end by
 * itself with status 0 after running its quit handler.
 */
#include <signal.h>
#include <sys/wait.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "app/desktop/DesktopAppletFixture.h"

namespace tarvel::test {
namespace {

using DesktopQuitSignal = DesktopApplet;

// On the desktop too, SIGTERM stops a handler that never ends; the quit sequence runs
// and saves.
TEST_F(DesktopQuitSignal, SigtermStopsAStuckHandlerAndTheQuitSequenceSaves) {
  STEP(startWatcher());
  STEP(startApplet(R"(
    properties = properties or {}
    function doinit() return {menubaritemtitle = "Stuck", idlesec = 0.2} end
    function doidle()
      properties.stuck = true
      tarvel.NSLog("looping")
      while true do end
    end
    function doquit() tarvel.NSLog("quit ran") end
  )"));
  // The signal must arrive while the handler is stuck; this line is logged just before the endless
  // loop.
  ASSERT_TRUE(waitForLog("looping")) << log();
  // A kill after 10 seconds, or death by the signal itself, would return -1.
  EXPECT_EQ(applet_->stop(10), 0) << "ended by the quit sequence, not killed";
  EXPECT_TRUE(waitForLog("quit ran", 1)) << log();
  std::ifstream saved(bundle_ / "Contents/Resources/Scripts/main.scpt");
  const std::string text((std::istreambuf_iterator<char>(saved)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("stuck = true"), std::string::npos) << text;
}

}  // namespace
}  // namespace tarvel::test
