#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/desktop/DesktopProcesses.h"

// Runs a set-up step of a test and leaves the test when the step skipped it or failed.
#define STEP(call)                                \
  do {                                            \
    call;                                         \
    if (IsSkipped() || HasFatalFailure()) return; \
  } while (0)

namespace tarvel::test {

// An applet run by the tarvel program on the desktop of the test harness (Xvfb, openbox,
// a private session bus), with the tray hosts a test asks for. Every program's output
// goes to one log file per test; the applet's log lines are read from there.
class DesktopApplet : public testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Starts the StatusNotifierWatcher (a Debian tool we did not write) and waits until it
  // owns its name.
  void startWatcher();
  void stopWatcher();
  // Starts trayer, an XEmbed tray at the top right corner.
  void startTray();
  // Writes the applet's script and starts tarvel on it.
  void startApplet(const std::string& script);

  // The applet's bus name as a StatusNotifierItem.
  std::string itemName() const;
  bool watcherListsItem();
  // A gdbus call on the item; answers its output (empty when the call failed).
  std::string callItem(const std::string& path, const std::string& method,
                       const std::vector<std::string>& args);
  // The dbusmenu id of the entry with this label, -1 when there is none.
  int menuEntryId(const std::string& label);
  // The item's properties as gdbus prints them (GetAll).
  std::string itemProperties();

  // Records every message the applet's connection sends from now on (dbus-monitor).
  void startMonitor();
  // The recorded messages' first lines ("signal ... member=NewIcon"), one per message,
  // and the whole record with the bodies.
  std::vector<std::string> monitoredMessages() const;
  std::string monitorText() const;

  // The applet's log lines so far (the messages only) and waiting for one.
  std::string log() const;
  bool waitForLog(const std::string& message, double seconds = 5.0) const;
  // How often a message is in the log.
  int logCount(const std::string& message) const;

  // Sets a variable for this test's programs only: TearDown gives the tests after this one
  // the harness's environment back (a variable that was not set is unset again).
  void setEnvironment(const std::string& name, const std::string& value);

  std::filesystem::path root_;
  std::filesystem::path bundle_;
  std::filesystem::path logFile_;
  std::unique_ptr<ChildProgram> watcher_;
  std::unique_ptr<ChildProgram> tray_;
  std::unique_ptr<ChildProgram> applet_;
  std::unique_ptr<ChildProgram> monitor_;
  std::filesystem::path monitorFile_;

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> savedEnvironment_;
};

}  // namespace tarvel::test
