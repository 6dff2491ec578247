/*
 * Runs applets that post notices, play sounds and declare URL schemes, and checks the outcome from
 * outside: in D-Bus traffic, in the sound server's stream list and in the desktop files written.
 * The fixtures build on one another, and each stops its own helper programs before handing over to
 * its base's teardown. Environment variables and bundle files have to be in place before the
 * applet starts, since it is launched with them. The scripts log a line at each step, which the
 * tests use to know when to look.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "app/desktop/DesktopAppletFixture.h"
#include "support/WavFiles.h"

namespace tarvel::test {
namespace {

namespace fs = std::filesystem;

// Notices on dunst (a notification server we did not write), sounds on a PulseAudio
// null sink, URL schemes through gio and xdg-open.
class DesktopNotices : public DesktopApplet {
 protected:
  // The notification server goes first and the monitor after it, both before the base class tears
  // down.
  void TearDown() override {
    dunst_.reset();
    noticeMonitor_.reset();
    DesktopApplet::TearDown();
  }

  // dunst with a left click that runs the default action, and a stand-in for dmenu that
  // picks the line of the notice's "action" action in `dunstctl context`.
  void startDunst() {
    for (const char* tool : {"dunst", "dunstctl", "dbus-monitor"})
      if (!haveProgram(tool)) GTEST_SKIP() << tool << " missing";
    fs::path picker = root_ / "pick-action.sh";
    // dunst pipes its menu lines into this script and acts on the line that comes back. tee keeps
    // a copy of the menu for the failure message, and grep picks the line whose action key is
    // "action", not the one for "default".
    std::ofstream(picker) << "#!/bin/sh\ntee '" << (root_ / "context.txt").string()
                          << "' | grep -F ',action]' | head -n 1\n";
    // dunst runs the script as a program, so it needs the execute permission.
    fs::permissions(picker, fs::perms::owner_all);
    fs::path config = root_ / "dunstrc";
    std::ofstream(config) << "[global]\n  mouse_left_click = do_action, close_current\n"
                             "  geometry = \"300x5-0+0\"\n  dmenu = "
                          << picker.string() << "\n";
    noticeMonitorFile_ = root_ / "notices.txt";
    // The monitor is launched ahead of dunst and the applet, to record the calls that follow. With
    // exec the shell is replaced by dbus-monitor, so stopping the child stops the monitor itself
    // and leaves no orphan behind.
    noticeMonitor_ = std::make_unique<ChildProgram>(
        std::vector<std::string>{"sh", "-c",
                                 "exec dbus-monitor --session "
                                 "\"interface='org.freedesktop.Notifications'\" > '" +
                                     noticeMonitorFile_.string() + "'"},
        logFile_);
    dunst_ = std::make_unique<ChildProgram>(
        std::vector<std::string>{"dunst", "-conf", config.string()}, logFile_);
    // A notice posted before the name is owned could fail or start another server, so the test
    // goes on only once a server holds it.
    ASSERT_TRUE(eventually([] { return sessionNameOwned("org.freedesktop.Notifications"); }))
        << "dunst never took its name";
  }
  std::string notices() const { return fileText(noticeMonitorFile_); }
  int notifyCount() const {
    std::string text = notices();
    int count = 0;
    // Each Notify call has one header line with this text. "member=NotificationClosed" does not
    // match, as it differs from the sixth letter of the name on, so closing signals are not
    // counted as notices.
    for (std::size_t at = 0; (at = text.find("member=Notify", at)) != std::string::npos; ++at)
      ++count;
    return count;
  }

  std::unique_ptr<ChildProgram> dunst_, noticeMonitor_;
  fs::path noticeMonitorFile_;
};

// Posts a notice soon after launch; a click on it (or its button) posts the next one.
const char* kNoticeScript = R"(
  count = 0
  function doinit() return {menuBarItemTitle = "N", doAfterSec = {handler = "post", sec = 0.3}} end
  function doaftersecpost()
    count = count + 1
    tarvel.postNotification{title = "Hello <b> " .. count, subtitle = "Sub",
                            informativeText = "Body & more", handler = "clicked",
                            actionButtonTitle = "Reply", soundName = "", n = count}
  end
  function donotificationclicked(n)
    tarvel.NSLog("clicked " .. n.n)
    return {doAfterSec = {handler = "post", sec = 0.1}}
  end
)";

// The applet posts notice 1, and each click handler schedules the next post, so the number in the
// log says which notice was clicked. The default action is tried on notice 1 and the button on
// notice 2.
TEST_F(DesktopNotices, DunstShowsTheNoticeAndBothClicksRunTheHandler) {
  STEP(startDunst());
  STEP(startApplet(kNoticeScript));
  ASSERT_TRUE(eventually([&] { return notifyCount() >= 1; })) << notices();
  std::string first = notices();
  // The "<b>" in the title has to arrive as typed, which shows that the summary is sent as plain
  // text.
  EXPECT_NE(first.find("string \"Hello <b> 1\""), std::string::npos) << first;
  EXPECT_NE(first.find("string \"Sub\nBody & more\""), std::string::npos)
      << "subtitle and text on two lines (dunst has no body-markup: no escaping)";
  EXPECT_NE(first.find("string \"default\""), std::string::npos);
  EXPECT_NE(first.find("string \"action\""), std::string::npos);
  EXPECT_NE(first.find("string \"Reply\""), std::string::npos);
  EXPECT_NE(first.find("suppress-sound"), std::string::npos);

  // A left click on dunst's window: the default action.
  std::string window;
  // xdotool can find the window only after dunst has drawn it, which is later than the Notify call
  // seen above.
  ASSERT_TRUE(eventually([&] {
    window = output({"xdotool", "search", "--onlyvisible", "--class", "Dunst"});
    return !window.empty();
  })) << "dunst shows a window";
  window = window.substr(0, window.find('\n'));
  // The position is relative to dunst's window, 10 pixels in from its corner. The configuration
  // maps this left click to the default action and then closes the notice.
  output({"xdotool", "mousemove", "--window", window, "10", "10", "click", "1"});
  ASSERT_TRUE(waitForLog("clicked 1"));
  ASSERT_TRUE(eventually([&] { return notifyCount() >= 2; })) << notices();
  EXPECT_NE(notices().find("member=CloseNotification"), std::string::npos)
      << "the clicked notice is closed";

  // The action button, picked in dunst's context menu by the dmenu stand-in.
  // (Until dunst shows the new notice its context menu is empty: asked again then.)
  ASSERT_TRUE(eventually([&] {
    output({"dunstctl", "context"});
    // The wait is kept to 0.3 s so that an empty menu is soon followed by another request instead
    // of using up the whole time.
    return waitForLog("clicked 2", 0.3);
  })) << notices()
      << "\ncontext menu: " << fileText(root_ / "context.txt");
  // Still one: the menu's action went to the new notice and did not run the first one's handler
  // again.
  EXPECT_EQ(logCount("clicked 1"), 1);
}

TEST_F(DesktopNotices, WithoutANotificationServerEachNoticeLogsOneLine) {
  // No dunst: the call fails (the harness's bus may start one by activation, which is a
  // server too; then the notice simply shows).
  STEP(startApplet(R"(
    function doinit() return {doAfterSec = {handler = "post", sec = 0.1}} end
    function doaftersecpost() tarvel.postNotification{title = "Lonely"} end
  )"));
  bool logged = waitForLog("No notification server: notice 'Lonely' not shown", 3);
  // NameHasOwner is answered by the bus itself and does not start a server, so asking cannot
  // change the answer.
  bool activated = output({"gdbus", "call", "--session", "-d", "org.freedesktop.DBus", "-o",
                           "/org/freedesktop/DBus", "-m", "org.freedesktop.DBus.NameHasOwner",
                           "org.freedesktop.Notifications"})
                       .find("true") != std::string::npos;
  // Either outcome is accepted, since it depends on the services installed; the count below
  // matters only when the line was logged, and then it must not be repeated.
  EXPECT_TRUE(logged || activated);
  if (logged) {
    EXPECT_EQ(logCount("No notification server: notice 'Lonely' not shown"), 1);
  }
}

// python3-dbusmock's notification server (run by Debian's own Python), which keeps every
// call it gets; its clicks are signals it emits when asked. It runs with the applet on a
// session bus of this test's own, since the harness's bus may have started a server that
// holds the name.
class MockNotificationServer : public DesktopNotices {
 protected:
  void TearDown() override {
    // Applet and mock are both clients of this test's bus, so they end before the bus does.
    applet_.reset();
    mock_.reset();
    // The daemon forked itself away and is no ChildProgram, so it is ended by its pid. The check
    // matters: while `busPid_` is -1, kill would send the signal to every process the user may
    // signal.
    if (busPid_ > 0) ::kill(busPid_, SIGTERM);
    DesktopNotices::TearDown();
  }
  void startMock() {
    if (output({"/usr/bin/python3", "-c", "import dbusmock; print('ok')"}).find("ok") ==
        std::string::npos)
      GTEST_SKIP() << "python3-dbusmock missing";
    // The daemon prints its address and then its pid, each on a line of its own, and returns once
    // it has forked, so the output can be read to its end.
    std::istringstream bus(
        output({"dbus-daemon", "--session", "--fork", "--print-address=1", "--print-pid=1"}));
    std::string address, pid;
    std::getline(bus, address);
    std::getline(bus, pid);
    // Checked before std::stoi, which throws on an empty string.
    ASSERT_FALSE(address.empty() || pid.empty()) << "no bus of its own";
    busPid_ = std::stoi(pid);
    // Set before the mock, the applet and the gdbus calls are started, because they find the
    // session bus through this variable.
    setEnvironment("DBUS_SESSION_BUS_ADDRESS", address);
    // The declared capabilities decide what a client may send: with "actions" the notices can
    // carry a click action, and with "body" a text.
    mock_ = std::make_unique<ChildProgram>(
        std::vector<std::string>{"/usr/bin/python3", "-m", "dbusmock", "--session", "--template",
                                 "notification_daemon", "-p",
                                 "{\"capabilities\": \"actions body\"}"},
        logFile_);
    // Asked of the bus, not of the name: a call to the name would start a server by
    // activation before the mock takes it.
    ASSERT_TRUE(eventually([] { return sessionNameOwned("org.freedesktop.Notifications"); }))
        << "the mock server never took its name";
  }
  // The calls the server got, as gdbus prints them.
  static std::string calls() {
    return output({"gdbus", "call", "--session", "-d", "org.freedesktop.Notifications", "-o",
                   "/org/freedesktop/Notifications", "-m", "org.freedesktop.DBus.Mock.GetCalls"});
  }
  static int count(const std::string& text, const std::string& part) {
    int n = 0;
    // The search resumes behind each match, so overlapping matches count once. `part` must not be
    // empty, or the position would never advance.
    for (std::size_t at = 0; (at = text.find(part, at)) != std::string::npos; at += part.size())
      ++n;
    return n;
  }
  // The mock itself emits the signal when told to, so it comes from the connection that owns the
  // server's name. The signature "us" stands for the notice's id and the action key.
  static void click(unsigned id) {
    output({"gdbus", "call", "--session", "-d", "org.freedesktop.Notifications", "-o",
            "/org/freedesktop/Notifications", "-m", "org.freedesktop.DBus.Mock.EmitSignal",
            "org.freedesktop.Notifications", "ActionInvoked", "us",
            "[<uint32 " + std::to_string(id) + ">, <'default'>]"});
  }
  std::unique_ptr<ChildProgram> mock_;
  int busPid_ = -1;
};

// Two notices share the identifier "job", and the second is posted 0.7 s after the first. The
// recorded calls are then cut in two at the second Notify, so that each is checked by itself.
TEST_F(MockNotificationServer, TheGrowlFormReachesTheServerAndItsClickRunsTheHandler) {
  STEP(startMock());
  std::string picture = (root_ / "pic.ppm").string();
  // A picture two pixels wide and one high, red then blue, three bytes each. The length 6 is given
  // because the data contains zero bytes, at which a plain C string would end.
  std::ofstream(picture, std::ios::binary) << "P6\n2 1\n255\n"
                                           << std::string("\xff\x00\x00\x00\x00\xff", 6);
  STEP(startApplet(R"(
    function doinit() return {menuBarItemTitle = "G", doAfterSec = {handler = "post", sec = 0.3}} end
    function doaftersecpost()
      tarvel.postNotification{postNotificationType = "Growl", title = "Build", subtitle = "Sub",
                              informativeText = "Done", identifier = "job", sticky = 1,
                              image = ")" +
                   picture + R"(", handler = "Clicked", tag = "first"}
      return {doAfterSec = {handler = "again", sec = 0.7}}
    end
    function doaftersecagain()
      tarvel.postNotification{postNotificationType = "Growl", title = "Build 2",
                              description = "Whole", identifier = "job", handler = "Clicked",
                              tag = "second"}
      tarvel.NSLog("posted again")
    end
    function donotificationclicked(record) tarvel.NSLog("clicked " .. record.tag) end
  )"));
  ASSERT_TRUE(waitForLog("posted again")) << log();
  ASSERT_TRUE(eventually([&] { return count(calls(), "'Notify'") >= 2; })) << calls();
  std::string text = calls();
  // The quotes are part of the search, as gdbus prints the method name as a quoted string. The
  // second search starts one character behind the first match; everything before its result
  // belongs to the first notice.
  std::size_t second = text.find("'Notify'", text.find("'Notify'") + 1);
  std::string first = text.substr(0, second);
  // The 0 after the application name is the id to replace, here none. The line break appears as a
  // backslash and an n in gdbus's output, hence the doubled backslash.
  EXPECT_NE(first.find("<'Probe'>, <uint32 0>, <''>, <'Build'>, <'Sub\\nDone'>, "
                       "<['default', 'Build']>"),
            std::string::npos)
      << "app name, no notice replaced, summary, the built description, the click action\n"
      << first;
  // The fields are width 2, height 1, row length 8, alpha, 8 bits per sample and 4 channels. The
  // row length is 2 pixels of 4 bytes, as each RGB pixel gains an alpha byte of 0xff.
  EXPECT_NE(first.find("'image-data': <(2, 1, 8, true, 8, 4, [byte 0xff, 0x00, 0x00, 0xff, "
                       "0x00, 0x00, 0xff, 0xff])>"),
            std::string::npos)
      << "the picture as image data (RGBA rows)\n"
      << first;
  EXPECT_NE(first.find(", <0>]"), std::string::npos) << "sticky: expire timeout 0\n" << first;
  std::string again = text.substr(second);
  // The mock gave the first notice id 1, and the second call names it as the one to replace.
  // "Whole" shows that a description is used as the body by itself.
  EXPECT_NE(again.find("<'Probe'>, <uint32 1>, <''>, <'Build 2'>, <'Whole'>"), std::string::npos)
      << "the same identifier replaces the shown notice\n"
      << again;
  // A timeout of -1 leaves the time on screen to the server, while 0 keeps the notice until it is
  // closed.
  EXPECT_NE(again.find(", <-1>]"), std::string::npos) << "not sticky\n" << again;

  // Another client posing as the server clicks nothing.
  output({"gdbus", "emit", "--session", "-o", "/org/freedesktop/Notifications", "-s",
          "org.freedesktop.Notifications.ActionInvoked", "uint32 1", "'default'"});
  // The forged signal carries the right id and action but comes from gdbus's own connection. Had
  // it been accepted, the handler would have logged this line within the half second.
  EXPECT_FALSE(waitForLog("clicked second", 0.5)) << log();
  // The server's click runs the handler of the notice now shown, which is then closed.
  click(1);
  ASSERT_TRUE(waitForLog("clicked second")) << log();
  EXPECT_EQ(logCount("clicked second"), 1);
  // Both notices had id 1 on the server, so the click must find the record of the replacement and
  // not that of the notice it replaced.
  EXPECT_EQ(logCount("clicked first"), 0);
  EXPECT_TRUE(eventually([&] { return count(calls(), "'CloseNotification'") == 1; })) << calls();
}

// Sounds and URLs are driven through the applet's bus object (OpenURL).
const char* kSoundScript = R"lua(
  function doinit() return {menuBarItemTitle = "S"} end
  function doopenurl(url)
    local command = url:match("^sound:(%a+)")
    if command then
      tarvel.NSLog(command .. " " .. tostring(tarvel.playSound{sound = "tone", command = command, loops = 1}))
    else
      tarvel.NSLog("url " .. url)
    end
  end
)lua";

// Three seconds of a quiet tone (every sample byte 0x10): long enough to be seen playing.
void writeTone(const fs::path& path) {
  tarvel::testing::writeWav(path, 3, '\x10');
}

class DesktopSounds : public DesktopNotices {
 protected:
  void TearDown() override {
    pulse_.reset();
    DesktopNotices::TearDown();
  }
  void startPulse() {
    for (const char* tool : {"pulseaudio", "pactl"})
      if (!haveProgram(tool)) GTEST_SKIP() << tool << " missing";
    // A runtime directory of the test's own keeps this server and its clients apart from a sound
    // server the user may be running. Its standard demands access for the owner alone.
    fs::path runtime = root_ / "runtime";
    fs::create_directories(runtime);
    fs::permissions(runtime, fs::perms::owner_all);
    setEnvironment("XDG_RUNTIME_DIR", runtime.string());
    // -n skips the default configuration, so the two modules named here are what it loads: a sink
    // that discards the sound and the socket clients connect to. The idle time of -1 keeps the
    // server up while no client is connected.
    pulse_ = std::make_unique<ChildProgram>(
        std::vector<std::string>{"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "-L",
                                 "module-null-sink", "-L", "module-native-protocol-unix"},
        logFile_);
    ASSERT_TRUE(eventually([] {
      // pactl exits with 0 only when the server answered it, which shows that the socket is ready
      // and not merely that the process exists.
      int status = 0;
      output({"pactl", "info"}, &status);
      return status == 0;
    })) << "pulseaudio never answered";
  }
  // The URL arrives as a method call on the applet's bus object, and the script takes the command
  // out of it: "sound:pause" gives "pause".
  void send(const std::string& url) {
    output({"gdbus", "call", "--session", "-d", "org.example.SoundProbe", "-o",
            "/org/example/SoundProbe", "-m", "org.tarvel.Applet.OpenURL", url});
  }
  // The sound applet with a three-second tone, started and on the bus, through whose name
  // the sounds are driven.
  void startSoundProbe() {
    // Tone and Info.plist are written before the start. The script plays the file by its bare name
    // "tone", and the bundle identifier is the bus name that is waited for below and that `send`
    // calls.
    writeTone(bundle_ / "Contents/Resources/tone.wav");
    std::ofstream(bundle_ / "Contents/Info.plist")
        << "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>CFBundleIdentifier</key>"
           "<string>org.example.SoundProbe</string></dict></plist>";
    STEP(startApplet(kSoundScript));
    ASSERT_TRUE(eventually([] { return sessionNameOwned("org.example.SoundProbe"); }));
  }
  std::unique_ptr<ChildProgram> pulse_;
};

TEST_F(DesktopSounds, APlayingSoundIsAStreamOnTheSoundServerCorkedWhilePaused) {
  STEP(startPulse());
  STEP(startSoundProbe());
  send("sound:play");
  ASSERT_TRUE(waitForLog("play true"));
  auto inputs = [] { return output({"pactl", "list", "sink-inputs"}); };
  // "Corked" is PulseAudio's word for a paused stream. The list is polled, as the log line can
  // come before the server's state has changed.
  ASSERT_TRUE(eventually([&] { return inputs().find("Corked: no") != std::string::npos; }))
      << inputs();
  // The stream's process id ties it to the applet, not to some helper program.
  EXPECT_NE(inputs().find("application.process.id = \"" + std::to_string(applet_->pid())),
            std::string::npos);
  send("sound:pause");
  ASSERT_TRUE(waitForLog("pause true"));
  EXPECT_TRUE(eventually([&] { return inputs().find("Corked: yes") != std::string::npos; }))
      << inputs();
  send("sound:resume");
  ASSERT_TRUE(waitForLog("resume true"));
  EXPECT_TRUE(eventually([&] { return inputs().find("Corked: no") != std::string::npos; }));
  send("sound:stop");
  ASSERT_TRUE(waitForLog("stop true"));
  EXPECT_TRUE(eventually([&] { return inputs().find("Corked: yes") != std::string::npos; }))
      << "stopped is paused at the start";
}

// Reads the list of files mapped into the process. When the process is gone the file cannot be
// read and the result is empty.
std::string mapsOf(pid_t pid) {
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  std::stringstream text;
  text << maps.rdbuf();
  return text.str();
}

// The sound libraries come in a module loaded at the first sound: an applet that plays none
// never maps them. Without a sound server the sound plays on GStreamer's fallback sink.
TEST_F(DesktopSounds, TheSoundLibrariesAreMappedOnlyFromTheFirstSound) {
  STEP(startSoundProbe());
  std::string before = mapsOf(applet_->pid());
  // This guards the checks below: an empty text, or that of a shell still starting the applet,
  // would contain none of the sound libraries and let them pass.
  ASSERT_NE(before.find("libgtk-3"), std::string::npos) << "not the applet's maps";
  for (const char* library : {"libtarvel-media", "libgstreamer-1.0", "libcanberra"})
    EXPECT_EQ(before.find(library), std::string::npos) << library << " mapped before any sound";
  send("sound:play");
  ASSERT_TRUE(waitForLog("play true")) << log();
  std::string after = mapsOf(applet_->pid());
  EXPECT_NE(after.find("libtarvel-media.so"), std::string::npos);
  EXPECT_NE(after.find("libgstreamer-1.0"), std::string::npos);
  send("sound:stop");
  EXPECT_TRUE(waitForLog("stop true")) << log();
}

TEST_F(DesktopSounds, NoticeSoundsPlayOnTheSoundServerAsDesktopEvents) {
  STEP(startPulse());
  // A private sound theme whose default notice sound lasts long enough to be seen playing.
  fs::path theme = root_ / "data/sounds/freedesktop";
  fs::create_directories(theme / "stereo");
  // The lookup goes by this index: it names the directory "stereo", where the sound file for the
  // event is placed next.
  std::ofstream(theme / "index.theme")
      << "[Sound Theme]\nName=Probe\nDirectories=stereo\n\n[stereo]\nOutputProfile=stereo\n";
  writeTone(theme / "stereo/message-new-instant.wav");
  // The applet inherits this variable at its start and so finds the sound theme under the test's
  // data directory.
  setEnvironment("XDG_DATA_HOME", (root_ / "data").string());
  // The space in the name checks that a path is passed on whole.
  fs::path file = root_ / "own sound.wav";
  writeTone(file);
  fs::path bell = bundle_ / "Contents/Resources/bell.wav";
  writeTone(bell);
  const std::string script = R"(
    function doinit() return {menuBarItemTitle = "S", doAfterSec = {handler = "post", sec = 0.3}} end
    function doaftersecpost()
      tarvel.postNotification{title = "Default sound", deliveryAfterSec = 0}
      tarvel.postNotification{title = "Silent", soundName = "", deliveryAfterSec = 0}
      tarvel.postNotification{title = "A file", soundName = "FILE", deliveryAfterSec = 0}
      tarvel.postNotification{title = "The applet's", soundName = "bell", deliveryAfterSec = 0}
      tarvel.NSLog("posted")
    end
  )";
  // The path is known only at run time, so it replaces the word FILE. The match is case-sensitive
  // and leaves the title "A file" alone.
  STEP(startApplet(std::regex_replace(script, std::regex("FILE"), file.string())));
  ASSERT_TRUE(waitForLog("posted")) << log();
  auto inputs = [] { return output({"pactl", "list", "sink-inputs"}); };
  // All three must be found in one snapshot. The tones last three seconds, so sounds posted
  // together overlap long enough to be seen side by side.
  ASSERT_TRUE(eventually([&] {
    std::string text = inputs();
    return text.find("event.id = \"message-new-instant\"") != std::string::npos &&
           text.find("media.filename = \"" + file.string() + "\"") != std::string::npos &&
           text.find("media.filename = \"" + bell.string() + "\"") != std::string::npos;
  })) << "the default sound by its event name; a path and the applet's own sound by their files\n"
      << inputs() << log();
  std::string text = inputs();
  int streams = 0;
  // pactl starts each stream's entry with this heading, so four notices giving three headings
  // means one of them made no stream.
  for (std::size_t at = 0; (at = text.find("Sink Input #", at)) != std::string::npos; ++at)
    ++streams;
  EXPECT_EQ(streams, 3) << "the silent notice plays nothing\n" << text;
  EXPECT_NE(text.find("application.name = \"Probe\""), std::string::npos) << text;
}

TEST_F(DesktopNotices, DeclaredUrlSchemesOpenInTheRunningApplet) {
  if (!haveProgram("gio") || !haveProgram("xdg-open")) GTEST_SKIP() << "gio or xdg-open missing";
  setEnvironment("XDG_DATA_HOME", (root_ / "data").string());
  // The identifier and the scheme "tarvelprobe" are declared before the start, and the applet
  // turns them into a desktop entry whose file name carries the identifier.
  std::ofstream(bundle_ / "Contents/Info.plist")
      << "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>CFBundleIdentifier</key>"
         "<string>org.example.UrlProbe</string><key>CFBundleURLTypes</key><array><dict>"
         "<key>CFBundleURLSchemes</key><array><string>tarvelprobe</string></array></dict>"
         "</array></dict></plist>";
  STEP(startApplet(kSoundScript));
  fs::path entry = root_ / "data/applications/tarvel-org.example.UrlProbe.desktop";
  ASSERT_TRUE(eventually([&] { return fs::exists(entry); }));
  std::string text = fileText(entry);
  EXPECT_NE(text.find("MimeType=x-scheme-handler/tarvelprobe;"), std::string::npos) << text;
  EXPECT_NE(text.find("NoDisplay=true"), std::string::npos);
  // The entry's command passes the bundle's path, and the opener puts the URL in place of %u.
  EXPECT_NE(text.find(" " + bundle_.string() + " %u"), std::string::npos) << text;
  // Written right after the entry: the scheme had no default, now it is this entry.
  EXPECT_TRUE(eventually([&] {
    return fileText(root_ / "config/mimeapps.list")
               .find("x-scheme-handler/tarvelprobe=tarvel-org.example.UrlProbe.desktop") !=
           std::string::npos;
  }));
  // Starts as a failure value, so that a status left unset cannot be taken for success.
  int status = -1;
  output({"gio", "open", "tarvelprobe:from-gio?x=1"}, &status);
  EXPECT_EQ(status, 0);
  // The scheme is not "sound:", so the script takes its other branch and logs the URL. Its query
  // has to come through unchanged.
  EXPECT_TRUE(waitForLog("url tarvelprobe:from-gio?x=1"));
  // xdg-open picks its opener by the desktop it detects, so it is checked separately from gio. The
  // different URL keeps the earlier log line from satisfying this check.
  output({"xdg-open", "tarvelprobe:from-xdg-open"}, &status);
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(waitForLog("url tarvelprobe:from-xdg-open"));
}

}  // namespace
}  // namespace tarvel::test
