/*
 * Runs the applet as a separate process and watches it from outside, through the shared log file,
 * gdbus calls and a dbus-monitor record. SetUp lays out a temporary bundle, and startApplet writes
 * the script into it and launches the program. The bus queries build on itemName(), which comes
 * from the pid of applet_, so they need a started applet; startMonitor also needs it to own its
 * bus name already. TearDown stops the processes before it deletes the folder they write to.
 */
#include "app/desktop/DesktopAppletFixture.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>

namespace tarvel::test {

namespace fs = std::filesystem;

void DesktopApplet::SetUp() {
  // A skip here keeps the test body from running, but TearDown still runs, with root_ and logFile_
  // empty.
  if (!haveDisplay())
    GTEST_SKIP() << "no X display and session bus (run tests/platform/linux/run-desktop-tests.sh)";
  for (const char* tool : {"gdbus", "xdotool"})
    if (!haveProgram(tool)) GTEST_SKIP() << tool << " missing";
  const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
  // Pid and test name keep parallel test processes apart: pid 4242 running test Foo gets
  // "tarvel-desktop-4242-Foo".
  root_ = fs::temp_directory_path() /
          ("tarvel-desktop-" + std::to_string(::getpid()) + "-" + info->name());
  // Pids get reused, so an earlier run that was cut short may have left a folder of this name.
  fs::remove_all(root_);
  bundle_ = root_ / "Probe.app";
  fs::create_directories(bundle_ / "Contents/Resources/Scripts");
  logFile_ = root_ / "programs.log";
  // The applet's defaults go to a private folder.
  ::setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
}

void DesktopApplet::TearDown() {
  // Destroying a ChildProgram stops it and waits for its end, so the log has the programs' last
  // output before it is printed below. The applet goes before the tray and the watcher and so
  // never sees its hosts vanish.
  monitor_.reset();
  applet_.reset();
  tray_.reset();
  watcher_.reset();
  if (HasFailure() && !logFile_.empty())
    std::cerr << "--- programs' output:\n" << fileText(logFile_);
  // An empty root_ means SetUp skipped before it made a folder.
  if (!root_.empty()) fs::remove_all(root_);
  // Last set, first restored: a variable set twice gets its first value back.
  for (auto it = savedEnvironment_.rbegin(); it != savedEnvironment_.rend(); ++it)
    it->second ? ::setenv(it->first.c_str(), it->second->c_str(), 1)
               : ::unsetenv(it->first.c_str());
  savedEnvironment_.clear();
}

void DesktopApplet::setEnvironment(const std::string& name, const std::string& value) {
  const char* old = std::getenv(name.c_str());
  // The old value is copied before setenv, which may invalidate the pointer from getenv. nullopt
  // marks a variable that was not set, as distinct from one set to an empty string.
  savedEnvironment_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
  ::setenv(name.c_str(), value.c_str(), 1);
}

void DesktopApplet::startWatcher() {
  // GTEST_SKIP returns from this function only; the test itself goes on unless the call is wrapped
  // in STEP.
  if (!haveProgram("status-notifier-watcher")) GTEST_SKIP() << "status-notifier-watcher missing";
  watcher_ =
      std::make_unique<ChildProgram>(std::vector<std::string>{"status-notifier-watcher"}, logFile_);
  // A running process is not enough: an applet started before the name is owned would find no
  // watcher to register with.
  ASSERT_TRUE(eventually([] { return sessionNameOwned("org.kde.StatusNotifierWatcher"); }))
      << "the watcher never took its name";
}

void DesktopApplet::stopWatcher() {
  if (watcher_) watcher_->stop();
  watcher_.reset();
}

void DesktopApplet::startTray() {
  if (!haveProgram("trayer")) GTEST_SKIP() << "trayer missing";
  tray_ = std::make_unique<ChildProgram>(
      std::vector<std::string>{"trayer", "--edge", "top", "--align", "right", "--widthtype",
                               "request", "--height", "24", "--transparent", "false", "--tint",
                               "0x406080"},
      logFile_);
  // The tray is ready once it owns the system tray selection; xdotool finds its window.
  ASSERT_TRUE(eventually([] {
    int status = 0;
    // xdotool search exits with a failure while no window matches, so the exit status alone
    // answers the question.
    output({"xdotool", "search", "--class", "trayer"}, &status);
    return status == 0;
  })) << "trayer never showed";
}

void DesktopApplet::startApplet(const std::string& script) {
  // The stream is a temporary, closed at the end of this statement, so the whole script is on disk
  // before the program starts.
  std::ofstream(bundle_ / "Contents/Resources/Scripts/main.scpt") << script;
  applet_ = std::make_unique<ChildProgram>(
      std::vector<std::string>{std::string(TARVEL_BINARY_DIR) + "/bin/tarvel", bundle_.string()},
      logFile_);
}

std::string DesktopApplet::itemName() const {
  // With pid 4242 this gives "org.kde.StatusNotifierItem-4242-1". Without an applet the pid part
  // is 0.
  return "org.kde.StatusNotifierItem-" + std::to_string(applet_ ? applet_->pid() : 0) + "-1";
}

bool DesktopApplet::watcherListsItem() {
  std::string items =
      output({"gdbus", "call", "--session", "-d", "org.kde.StatusNotifierWatcher", "-o",
              "/StatusNotifierWatcher", "-m", "org.freedesktop.DBus.Properties.Get",
              "org.kde.StatusNotifierWatcher", "RegisteredStatusNotifierItems"});
  // The item may be listed as the bare name or as the name followed by an object path. The opening
  // quote and the closing quote or slash make the match exact, so "-42-1" is not found inside
  // "-42-10".
  if (items.find("'" + itemName() + "'") != std::string::npos ||
      items.find("'" + itemName() + "/") != std::string::npos)
    return true;
  // Registered by object path: listed under the unique name (GNOME Shell: "name@path").
  std::string owner =
      output({"gdbus", "call", "--session", "-d", "org.freedesktop.DBus", "-o",
              "/org/freedesktop/DBus", "-m", "org.freedesktop.DBus.GetNameOwner", itemName()});
  std::smatch match;
  // gdbus prints the owner as (':1.42',), which yields ":1.42". If nobody owns the name the call
  // fails, the text is empty and the item counts as not listed.
  if (!std::regex_search(owner, match, std::regex("'(:[0-9.]+)'"))) return false;
  return items.find("'" + match[1].str() + "@/StatusNotifierItem'") != std::string::npos;
}

std::string DesktopApplet::callItem(const std::string& path, const std::string& method,
                                    const std::vector<std::string>& args) {
  // "--" ends gdbus's options, so that negative numbers pass as arguments.
  std::vector<std::string> argv = {"gdbus", "call", "--session", "-d",   itemName(),
                                   "-o",    path,   "-m",        method, "--"};
  argv.insert(argv.end(), args.begin(), args.end());
  int status = 0;
  std::string text = output(argv, &status);
  // Output of a failed call is dropped, so callers that search the text simply find nothing;
  // menuEntryId then answers -1.
  return status == 0 ? text : std::string();
}

int DesktopApplet::menuEntryId(const std::string& label) {
  // Asks for the tree from the root (0), at unlimited depth (-1), with all properties (an empty
  // list). The "@as" gives the empty list its type, which gdbus could not infer.
  std::string layout =
      callItem("/MenuBar", "com.canonical.dbusmenu.GetLayout", {"0", "-1", "@as []"});
  std::smatch match;
  // In "(2, {'label': <'Close'>" the captured id is 2. Because [^}]* cannot leave the braces, the
  // id and the label belong to the same entry.
  std::regex entry("\\((\\d+), \\{[^}]*'label': <'" + label + "'>");
  if (!std::regex_search(layout, match, entry)) return -1;
  return std::stoi(match[1]);
}

std::string DesktopApplet::itemProperties() {
  return callItem("/StatusNotifierItem", "org.freedesktop.DBus.Properties.GetAll",
                  {"org.kde.StatusNotifierItem"});
}

void DesktopApplet::startMonitor() {
  if (!haveProgram("dbus-monitor")) GTEST_SKIP() << "dbus-monitor missing";
  // Messages on the bus carry the sender's unique name, so the well-known name is resolved first
  // and the monitor filters on that.
  std::string owner =
      output({"gdbus", "call", "--session", "-d", "org.freedesktop.DBus", "-o",
              "/org/freedesktop/DBus", "-m", "org.freedesktop.DBus.GetNameOwner", itemName()});
  std::smatch match;
  ASSERT_TRUE(std::regex_search(owner, match, std::regex("'(:[0-9.]+)'"))) << owner;
  monitorFile_ = root_ / "monitor.txt";
  monitor_ = std::make_unique<ChildProgram>(
      std::vector<std::string>{"dbus-monitor", "--session", "sender='" + match[1].str() + "'"},
      monitorFile_);
  // dbus-monitor reports its own NameAcquired once it listens.
  ASSERT_TRUE(eventually(
      [this] { return fileText(monitorFile_).find("NameAcquired") != std::string::npos; }));
}

std::string DesktopApplet::monitorText() const {
  return monitorFile_.empty() ? std::string() : fileText(monitorFile_);
}

std::vector<std::string> DesktopApplet::monitoredMessages() const {
  std::istringstream lines(monitorText());
  std::vector<std::string> messages;
  // rfind with position 0 tests for a prefix. Message bodies are indented and so fall out, while
  // "method " takes in both calls and returns. The bus daemon's own messages are left out as well.
  for (std::string line; std::getline(lines, line);)
    if ((line.rfind("signal ", 0) == 0 || line.rfind("method ", 0) == 0) &&
        line.find("member=NameAcquired") == std::string::npos &&
        line.find("sender=org.freedesktop.DBus") == std::string::npos)
      messages.push_back(line);
  return messages;
}

std::string DesktopApplet::log() const {
  // Log lines: "DATE TIME tarvel[PID:TID] message".
  std::istringstream lines(fileText(logFile_));
  std::string messages, line;
  while (std::getline(lines, line)) {
    // Cuts at the first "] ", so a message that contains "] " itself stays whole: "DATE TIME
    // tarvel[7:7] a] b" gives "a] b". Lines without the " tarvel[" mark, such as those of the
    // tray, are skipped.
    std::size_t mark = line.find("] ");
    if (line.find(" tarvel[") != std::string::npos && mark != std::string::npos)
      messages += line.substr(mark + 2) + "\n";
  }
  return messages;
}

bool DesktopApplet::waitForLog(const std::string& message, double seconds) const {
  // Each poll reads the log from its start, so a message logged before this call counts too.
  return eventually([&] { return logCount(message) > 0; }, seconds);
}

int DesktopApplet::logCount(const std::string& message) const {
  std::istringstream lines(log());
  int count = 0;
  // Compares whole lines: "click" does not count "double click".
  for (std::string line; std::getline(lines, line);) count += line == message;
  return count;
}

}  // namespace tarvel::test
