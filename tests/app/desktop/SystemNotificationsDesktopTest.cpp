/*
 * Raises real D-Bus, window, mount, network and file events and checks, through the lines the Lua
 * handlers log, which of them reach a script and in what form. Whatever the applet needs at its
 * start (bus address, session id, namespace, watched folder) is prepared before it is launched,
 * since a child gets its environment then. The D-Bus and workspace tests wait for "ready" before
 * they raise anything, because a signal sent ahead of its subscription is lost. Where an event
 * must be ignored, a later one that must arrive is awaited first, and then the log is searched or
 * counted.
 */
#include <signal.h>
#include <sys/wait.h>

#include <fstream>
#include <sstream>

#include "app/desktop/DesktopAppletFixture.h"
#include "app/desktop/PrivateSystemBus.h"

namespace tarvel::test {
namespace {

// The applet logs what reaches it; "ready" once its subscriptions are in place.
const char* kListener = R"(
  function doinit()
    return {nsdistributednotificationlist = {"com.example.note", "com.example.I.Ping",
              "org.freedesktop.login1.Manager.PrepareForSleep", "org.freedesktop.login1.Session.Lock"},
            doaftersec = {handler = "Ready", sec = 0.2}}
  end
  function doAfterSecReady() tarvel.NSLog("ready") end
  function docom_example_note(name, object, info)
    tarvel.NSLog("note " .. tostring(object) .. " " .. tostring(info.PersistentID) .. " " ..
                 tostring(info.k))
  end
  function docom_example_I_Ping(name, object, info)
    tarvel.NSLog("ping " .. object .. " " .. info.arg0 .. " " .. info.bus)
  end
  function doorg_freedesktop_login1_Session_Lock(name, object, info)
    tarvel.NSLog("lock " .. object .. " " .. info.sender)
  end
  function doorg_freedesktop_login1_Manager_PrepareForSleep(name, object, info)
    tarvel.NSLog("sleep " .. tostring(info.arg0) .. " " .. info.sender .. " " .. info.bus)
  end
)";

// Drops what the program prints and keeps its exit status. For an emitted signal, 0 means that it
// was sent, not that the applet received it; that shows only in the log.
int run(const std::vector<std::string>& argv) {
  int status = 0;
  output(argv, &status);
  return status;
}

class DistributedDesktop : public DesktopApplet {};

TEST_F(DistributedDesktop, PostsFromGdbusAndDbusSendAndForeignSignalsRunTheirHandlers) {
  STEP(startApplet(kListener));
  // "Ready" is logged 0.2 seconds after doinit hands over its lists.
  ASSERT_TRUE(waitForLog("ready")) << log();
  // gdbus reads its arguments as GVariant text, hence the inner quotes around strings and the
  // typed value in angle brackets.
  ASSERT_EQ(run({"gdbus", "emit", "--session", "-o", "/org/tarvel/DistributedNotifications", "-s",
                 "org.tarvel.DistributedNotifications1.Post", "'com.example.note'", "'obj'",
                 "{'PersistentID': <int64 1234>}"}),
            0);
  // The number arrives as 16 hexadecimal digits: 1234 = 4*256 + 13*16 + 2 = 0x4D2. No `k` was
  // sent, so the last field is nil.
  EXPECT_TRUE(waitForLog("note obj 00000000000004D2 nil")) << log();
  // dbus-send builds a dictionary of plain strings instead of variants, and this form must be
  // accepted too. The empty object reaches the script as "msng".
  ASSERT_EQ(run({"dbus-send", "--session", "--type=signal", "/org/tarvel/DistributedNotifications",
                 "org.tarvel.DistributedNotifications1.Post", "string:com.example.note",
                 "string:", "dict:string:string:k,v"}),
            0);
  EXPECT_TRUE(waitForLog("note msng nil v")) << log();
  // A name of another poster's form is not delivered; a foreign signal is.
  ASSERT_EQ(run({"gdbus", "emit", "--session", "-o", "/org/tarvel/DistributedNotifications", "-s",
                 "org.tarvel.DistributedNotifications1.Post", "'com.example.other'"}),
            0);
  // A foreign signal is matched by interface and member joined with a dot. Its object path becomes
  // the object and its first argument info.arg0.
  ASSERT_EQ(run({"gdbus", "emit", "--session", "-o", "/x", "-s", "com.example.I.Ping", "'hi'"}), 0);
  // The ping was sent after the unlisted post, so once it is logged the search for
  // com.example.other below is not merely too early.
  EXPECT_TRUE(waitForLog("ping /x hi session")) << log();
  EXPECT_EQ(logCount("note obj 00000000000004D2 nil"), 1);
  EXPECT_EQ(log().find("com.example.other"), std::string::npos);
}

// Applets with a private bus standing in for the system bus, logind's mock on it.
class SystemBusDesktop : public DesktopApplet {
 protected:
  // A skip inside the base SetUp only returns from that function, so IsSkipped() has to be asked
  // before going on.
  void SetUp() override {
    DesktopApplet::SetUp();
    if (IsSkipped()) return;
    bool skip = false;
    std::string problem = systemBus_.start(logFile_, skip);
    // `problem` is filled in both cases; testing `skip` first keeps a missing package from being
    // reported as a failure.
    if (skip) GTEST_SKIP() << problem;
    ASSERT_EQ(problem, "");
  }
  // The applet ends here, while its bus is still up: systemBus_ is destroyed later, together with
  // the fixture.
  void TearDown() override {
    applet_.reset();
    DesktopApplet::TearDown();
  }
  static int emitSleep(bool going) { return PrivateSystemBus::emitSleep(going); }
  // googletest builds a new fixture for each test, so each gets its own bus, and the destructor
  // unsets the address before the next one.
  PrivateSystemBus systemBus_;
};

// The true and false arguments keep the senders apart in the log: the mock sends true, the
// impostor false, then the mock false. One "sleep 0" line at the end means the impostor's was
// dropped.
TEST_F(SystemBusDesktop, SystemSignalsCountOnlyFromSendersWithAName) {
  STEP(startApplet(kListener));
  ASSERT_TRUE(waitForLog("ready")) << log();
  ASSERT_EQ(emitSleep(true), 0);
  // The boolean arrives as 1 or 0, and info.sender carries the well-known name rather than the
  // connection's unique one.
  EXPECT_TRUE(waitForLog("sleep 1 org.freedesktop.login1 system")) << log();
  // A connection without a name poses as logind: ignored.
  ASSERT_EQ(run({"gdbus", "emit", "--system", "-o", "/org/freedesktop/login1", "-s",
                 "org.freedesktop.login1.Manager.PrepareForSleep", "false"}),
            0);
  ASSERT_EQ(emitSleep(false), 0);
  EXPECT_TRUE(waitForLog("sleep 0 org.freedesktop.login1 system")) << log();
  EXPECT_EQ(logCount("sleep 0 org.freedesktop.login1 system"), 1);
  // The screen lock: the session's Lock signal.
  ASSERT_EQ(run({"gdbus", "call", "--system", "-d", "org.freedesktop.login1", "-o",
                 "/org/freedesktop/login1", "-m", "org.freedesktop.DBus.Mock.AddSession", "c9",
                 "seat0", "0", "root", "true"}),
            0);
  // Calling Lock on the mock's session makes it send the signal from that session's path, which
  // the handler gets as its object.
  ASSERT_EQ(
      run({"gdbus", "call", "--system", "-d", "org.freedesktop.login1", "-o",
           "/org/freedesktop/login1/session/c9", "-m", "org.freedesktop.login1.Session.Lock"}),
      0);
  EXPECT_TRUE(waitForLog("lock /org/freedesktop/login1/session/c9 org.freedesktop.login1"))
      << log();
  // Unique connection names begin with a colon, so a line like this would mean that a sender
  // without a well-known name got through.
  EXPECT_EQ(log().find("sleep 0 :"), std::string::npos) << log();
}

// The loop defines one global handler per name while the script loads, before doinit returns the
// list. "DidMount" gives doNSWorkspaceDidMountNotification, which logs the short name and three
// fields, "nil" for each one absent, as in "DidMount nil nil /media/x".
const char* kWorkspaceListener = R"(
  local names = {"DidLaunchApplication", "DidTerminateApplication", "DidActivateApplication",
                 "DidDeactivateApplication", "ActiveSpaceDidChange", "WillSleep", "DidWake",
                 "WillPowerOff", "SessionDidResignActive", "SessionDidBecomeActive", "DidMount",
                 "WillUnmount", "DidUnmount", "DidRenameVolume"}
  local list = {}
  for _, name in ipairs(names) do
    local full = "NSWorkspace" .. name .. "Notification"
    list[#list + 1] = full
    _G["do" .. full] = function(n, object, info)
      tarvel.NSLog(name .. " " .. tostring(info.processIdentifier) .. " " ..
                   tostring(info.localizedName) .. " " .. tostring(info.NSDevicePath))
    end
  end
  function doinit()
    return {nsworkspacenotificationlist = list, doaftersec = {handler = "Ready", sec = 0.2}}
  end
  function doAfterSecReady() tarvel.NSLog("ready") end
)";

class WorkspaceDesktop : public DesktopApplet {
 protected:
  // Lines that start so (the application's name depends on the desktop entries installed).
  int linesStartingWith(const std::string& prefix) const {
    std::istringstream lines(log());
    int count = 0;
    // rfind from position 0 can match only at the start of the line. Callers end the prefix with a
    // space after the pid, so that 12 does not also match 123.
    for (std::string line; std::getline(lines, line);) count += line.rfind(prefix, 0) == 0;
    return count;
  }
  bool waitForLineStartingWith(const std::string& prefix) const {
    return eventually([&] { return linesStartingWith(prefix) > 0; });
  }
};

TEST_F(WorkspaceDesktop, XtermLaunchingActivatingAndEndingAndDesktopSwitches) {
  if (!haveProgram("xterm")) GTEST_SKIP() << "xterm missing";
  STEP(startApplet(kWorkspaceListener));
  ASSERT_TRUE(waitForLog("ready")) << log();
  // The class is what xdotool searches for below. xterm lives as long as its `sleep 30`, so the
  // steps up to the reset have to fit into that time.
  auto xterm = std::make_unique<ChildProgram>(
      std::vector<std::string>{"xterm", "-class", "TarvelProbe", "-e", "sleep", "30"}, logFile_);
  // Copied now, since the pid is still needed after the reset has destroyed the ChildProgram.
  const std::string pid = std::to_string(xterm->pid());
  EXPECT_TRUE(waitForLineStartingWith("DidLaunchApplication " + pid + " ")) << log();
  std::string window;
  // xdotool prints nothing until the window exists, and then one id per line; the first is taken.
  ASSERT_TRUE(eventually([&] {
    window = output({"xdotool", "search", "--class", "TarvelProbe"});
    return !window.empty();
  }));
  window = window.substr(0, window.find('\n'));
  run({"xdotool", "windowactivate", "--sync", window});
  EXPECT_TRUE(waitForLineStartingWith("DidActivateApplication " + pid + " ")) << log();
  run({"xdotool", "set_desktop", "1"});
  EXPECT_TRUE(waitForLog("ActiveSpaceDidChange nil nil nil")) << log();
  run({"xdotool", "set_desktop", "0"});
  // Destroying the ChildProgram ends xterm, which is the termination awaited next.
  xterm.reset();
  EXPECT_TRUE(waitForLineStartingWith("DidTerminateApplication " + pid + " ")) << log();
  // Counted after xterm has ended, so a second launch report during the activation or the desktop
  // switches would show.
  EXPECT_EQ(linesStartingWith("DidLaunchApplication " + pid + " "), 1);
}

// This mounts on the machine itself, not in a namespace, so the process id in the path keeps runs
// side by side apart and each exit after the directory is made removes it again.
TEST_F(WorkspaceDesktop, ALoopMountedVolumeMountsAndUnmounts) {
  if (::geteuid() != 0 || !haveProgram("mke2fs")) GTEST_SKIP() << "needs root and mke2fs";
  std::filesystem::path image = root_ / "volume.img";
  std::string point = "/media/tarvel-test-" + std::to_string(::getpid());
  // -F lets mke2fs format a plain file instead of a block device.
  if (run({"mke2fs", "-q", "-F", image.string(), "8M"}) != 0) GTEST_SKIP() << "mke2fs failed";
  std::filesystem::create_directories(point);
  STEP(startApplet(kWorkspaceListener));
  ASSERT_TRUE(waitForLog("ready")) << log();
  // Being root is not enough where loop devices are missing, as in many containers; that is a
  // skip, not a failure.
  if (run({"mount", "-o", "loop", image.string(), point}) != 0) {
    std::filesystem::remove(point);
    GTEST_SKIP() << "no loop device";
  }
  // NSDevicePath holds the mount point, not the image or the loop device.
  EXPECT_TRUE(waitForLog("DidMount nil nil " + point)) << log();
  run({"umount", point});
  // remove() takes a directory only when it is empty and no longer a mount point, so it follows
  // umount.
  std::filesystem::remove(point);
  EXPECT_TRUE(waitForLog("DidUnmount nil nil " + point)) << log();
}

TEST_F(SystemBusDesktop, LogindSleepWakePowerOffAndTheSessionsActivity) {
  // The session must exist on the mock before an applet starts that is told to follow it. The last
  // argument makes it active, so the first change below has to be to "false".
  ASSERT_EQ(run({"gdbus", "call", "--system", "-d", "org.freedesktop.login1", "-o",
                 "/org/freedesktop/login1", "-m", "org.freedesktop.DBus.Mock.AddSession", "c7",
                 "seat0", "0", "root", "true"}),
            0);
  ::setenv("XDG_SESSION_ID", "c7", 1);
  // The applet inherits XDG_SESSION_ID=c7, the session just added. The variable is set only around
  // the start, so programs run later do not get it.
  STEP(startApplet(kWorkspaceListener));
  ::unsetenv("XDG_SESSION_ID");
  ASSERT_TRUE(waitForLog("ready")) << log();
  ASSERT_EQ(emitSleep(true), 0);
  EXPECT_TRUE(waitForLog("WillSleep nil nil nil")) << log();
  // Nobody else speaks for logind.
  run({"gdbus", "emit", "--system", "-o", "/org/freedesktop/login1", "-s",
       "org.freedesktop.login1.Manager.PrepareForShutdown", "true"});
  // PrepareForSleep with false is logind's word for waking up.
  ASSERT_EQ(emitSleep(false), 0);
  EXPECT_TRUE(waitForLog("DidWake nil nil nil")) << log();
  // UpdateProperties changes the mock's property and announces it with PropertiesChanged, the
  // signal by which an applet can notice a session's activity.
  auto session = [](const char* active) {
    return run({"gdbus", "call", "--system", "-d", "org.freedesktop.login1", "-o",
                "/org/freedesktop/login1/session/c7", "-m",
                "org.freedesktop.DBus.Mock.UpdateProperties", "org.freedesktop.login1.Session",
                std::string("{'Active': <") + active + ">}"});
  };
  ASSERT_EQ(session("false"), 0);
  EXPECT_TRUE(waitForLog("SessionDidResignActive nil nil nil")) << log();
  ASSERT_EQ(session("true"), 0);
  EXPECT_TRUE(waitForLog("SessionDidBecomeActive nil nil nil")) << log();
  ASSERT_EQ(run({"gdbus", "call", "--system", "-d", "org.freedesktop.login1", "-o",
                 "/org/freedesktop/login1", "-m", "org.freedesktop.DBus.Mock.EmitSignal",
                 "org.freedesktop.login1.Manager", "PrepareForShutdown", "b", "[<true>]"}),
            0);
  EXPECT_TRUE(waitForLog("WillPowerOff nil nil nil")) << log();
  // The impostor's signal would log the very same line as the real one, so the wait above cannot
  // tell them apart; the count can.
  EXPECT_EQ(logCount("WillPowerOff nil nil nil"), 1) << "the spoof was ignored";
}

// The applet runs in a network namespace of its own, which `ip` changes step by step.
class NetworkDesktop : public DesktopApplet {
 protected:
  void SetUp() override {
    DesktopApplet::SetUp();
    if (IsSkipped()) return;
    namespace_ = "tarvel-test-" + std::to_string(::getpid());
    // The root check comes first, so `ip` is not even tried without the rights for it.
    if (::geteuid() != 0 || run({"ip", "netns", "add", namespace_}) != 0)
      GTEST_SKIP() << "needs root and ip netns";
  }
  void TearDown() override {
    applet_.reset();
    // The name is empty when the base fixture skipped before one was chosen. The applet is stopped
    // first, so it no longer runs inside the namespace.
    if (!namespace_.empty()) run({"ip", "netns", "delete", namespace_});
    DesktopApplet::TearDown();
  }
  // Goes through a shell so that one string splits into words: ip("link set v1 up") runs `ip link
  // set v1 up` inside the namespace.
  int ip(const std::string& arguments) {
    return run({"bash", "-c", "ip netns exec " + namespace_ + " ip " + arguments});
  }
  std::string namespace_;
};

TEST_F(NetworkDesktop, VethAddressesAndADefaultRouteChangeTheirKeys) {
  // The script is written by hand because the applet is launched through `ip netns exec` here.
  // describe() sorts the keys, as pairs() has no fixed order and the expected lines are compared
  // as text; a list of one link prints as {Interfaces={1=lo}}.
  std::ofstream(bundle_ / "Contents/Resources/Scripts/main.scpt") << R"(
    local function describe(v)
      if v == tarvel.missing then return "missing" end
      if type(v) ~= "table" then return tostring(v) end
      local keys = {}
      for k in pairs(v) do keys[#keys + 1] = k end
      table.sort(keys, function(a, b) return tostring(a) < tostring(b) end)
      local parts = {}
      for _, k in ipairs(keys) do parts[#parts + 1] = tostring(k) .. "=" .. describe(v[k]) end
      return "{" .. table.concat(parts, ",") .. "}"
    end
    function doinit()
      return {scnotificationlist = {"State:/Network/Global/IPv4", "State:/Network/Interface",
                                    "State:/Network/Interface/v0/IPv4"},
              runscnotificationhandler = 1}
    end
    function doState__Network_Global_IPv4(v) tarvel.NSLog("ipv4 " .. describe(v)) end
    function doState__Network_Interface(v) tarvel.NSLog("links " .. describe(v)) end
    function doState__Network_Interface_v0_IPv4(v) tarvel.NSLog("v0 " .. describe(v)) end
  )";
  applet_ = std::make_unique<ChildProgram>(
      std::vector<std::string>{"ip", "netns", "exec", namespace_,
                               std::string(TARVEL_BINARY_DIR) + "/bin/tarvel", bundle_.string()},
      logFile_);
  // A new namespace has only the loopback link and no default route. Both values are logged before
  // anything changes.
  ASSERT_TRUE(waitForLog("links {Interfaces={1=lo}}")) << log();
  EXPECT_TRUE(waitForLog("ipv4 missing")) << log();
  // One command creates both ends, and either may be listed first. When the second order is the
  // real one, the first wait runs to its timeout before it is tried.
  ASSERT_EQ(ip("link add v0 type veth peer name v1"), 0);
  EXPECT_TRUE(waitForLog("links {Interfaces={1=lo,2=v1,3=v0}}") ||
              waitForLog("links {Interfaces={1=lo,2=v0,3=v1}}"))
      << log();
  // The /24 prefix is reported as the mask 255.255.255.0. The address shows although the link is
  // still down.
  ASSERT_EQ(ip("addr add 192.0.2.2/24 dev v0"), 0);
  EXPECT_TRUE(waitForLog("v0 {Addresses={1=192.0.2.2},SubnetMasks={1=255.255.255.0}}")) << log();
  ASSERT_EQ(ip("link set v1 up"), 0);
  ASSERT_EQ(ip("link set v0 up"), 0);
  ASSERT_EQ(ip("route add default via 192.0.2.1 dev v0"), 0);
  EXPECT_TRUE(waitForLog("ipv4 {PrimaryInterface=v0,Router=192.0.2.1}")) << log();
  ASSERT_EQ(ip("route del default"), 0);
  // The first "ipv4 missing" dates from the start, so the removed route has to bring the second.
  EXPECT_TRUE(eventually([&] { return logCount("ipv4 missing") == 2; })) << log();
  EXPECT_EQ(logCount("ipv4 {PrimaryInterface=v0,Router=192.0.2.1}"), 1) << log();
}

class FoldersDesktop : public DesktopApplet {};

// The example applet on the desktop, watching a folder that `touch` and `mkdir` change.
TEST_F(FoldersDesktop, FolderWatcherExampleSeesATouchBurst) {
  std::filesystem::path watched = root_ / "watched";
  std::filesystem::create_directories(watched);
  std::ifstream in(std::string(TARVEL_SOURCE_DIR) +
                   "/examples/FolderWatcher.app/Contents/Resources/Scripts/main.scpt");
  std::stringstream script;
  script << in.rdbuf();
  ::setenv("TARVEL_WATCH_FOLDER", watched.c_str(), 1);
  // The example takes its folder from TARVEL_WATCH_FOLDER, and the child keeps its own copy of the
  // environment after the variable is unset here.
  STEP(startApplet(script.str()));
  ::unsetenv("TARVEL_WATCH_FOLDER");
  // The watch starts with doInit: a file touched until its change shows.
  const std::string top = "changed: " + watched.string() + "/";
  // The touch sits inside the polled condition, so each try makes a fresh change and one made
  // before the watch was ready does no harm.
  ASSERT_TRUE(eventually(
      [&] {
        run({"touch", (watched / "probe").string()});
        return logCount(top) > 0;
      },
      10.0))
      << log();
  // Brace ranges are a bash feature that plain sh need not have. The subfolder is created in the
  // same burst as its 500 files, so the watch has to pick it up while they appear.
  ASSERT_EQ(run({"bash", "-c",
                 "cd '" + watched.string() + "' && mkdir -p sub && touch f{1..500} sub/g{1..500}"}),
            0);
  EXPECT_TRUE(waitForLog("changed: " + watched.string() + "/sub/")) << log();
  // The 500 files in the subfolder must be reported as one change of the folder, not one per file.
  EXPECT_EQ(logCount("changed: " + watched.string() + "/sub/"), 1) << log();
}

}  // namespace
}  // namespace tarvel::test
