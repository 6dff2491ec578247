/*
 * Runs the tarvel program on a private session bus and reaches it the way other programs do,
 * through gapplication, gdbus and further tarvel processes. startApplet() spawns the applet with a
 * pipe as its input and a file as its output, and returns once the bus name has an owner. The
 * tests then issue commands with shell() and read the applet's log back from that file. Closing
 * the pipe ends the applet and yields its exit status. Child processes find the bus through the
 * environment that g_test_dbus_up() changes, so the bus must be up before an applet starts.
 */
#include <fcntl.h>
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "app/JsonValues.h"
#include "platform/common/AppletBusClient.h"

extern char** environ;

namespace tarvel {
namespace {

namespace fs = std::filesystem;

constexpr const char* kTarvel = TARVEL_BINARY_DIR "/bin/tarvel";
constexpr const char* kName = "org.example.Probe";
constexpr const char* kPath = "/org/example/Probe";

// Each handler except doinit logs a line with its own prefix, so the log shows which handler ran,
// with what and in which order. The text service returns a replacement and the file service
// returns none, which lets a test see whether an earlier replacement lasts.
const char* kScript = R"(
  function doinit() end
  function doopenfile(paths) tarvel.NSLog("files " .. table.concat(paths, ",")) end
  function doopenurl(url) tarvel.NSLog("url " .. url) end
  function dotextservice(t) tarvel.NSLog("text " .. t) return {replacestring = "[" .. t .. "]"} end
  function dofileservice(paths) tarvel.NSLog("fileservice " .. table.concat(paths, ",")) end
  function doreopen() tarvel.NSLog("reopen") end
)";

// The applet runs headless on a private session bus; other programs reach it there.
class AppletOnTheBus : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    bus_ = g_test_dbus_new(G_TEST_DBUS_NONE);
    g_test_dbus_up(bus_);
  }
  static void TearDownTestSuite() {
    g_test_dbus_down(bus_);
    g_object_unref(bus_);
  }

  void SetUp() override {
    // mkdtemp() writes the final name over the X characters, so the pattern must be a writable
    // array and not a literal.
    char pattern[] = "/tmp/tarvel-bus-XXXXXX";
    root = mkdtemp(pattern);
    bundle = root / "Probe.app";
    fs::create_directories(bundle / "Contents/Resources/Scripts");
    std::ofstream(bundle / "Contents/Resources/Scripts/main.scpt") << kScript;
    // The identifier must equal kName: it becomes the applet's bus name, and startApplet() waits
    // for kName.
    std::ofstream(bundle / "Contents/Info.plist")
        << "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>CFBundleIdentifier</key>"
           "<string>org.example.Probe</string></dict></plist>";
    ::setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
  }
  void TearDown() override {
    // Must come before the folder is removed, as a running applet still writes its output there.
    // After a test's own stopApplet() this call does nothing.
    stopApplet();
    fs::remove_all(root);
  }

  // Starts `tarvel --headless --bus` with the arguments; its input stays open until
  // stopApplet().
  void startApplet(const std::vector<std::string>& extra) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child gets the read end as standard input. Its copy of the write end has to be closed,
    // or the applet would hold its own input open and not see it end.
    posix_spawn_file_actions_adddup2(&actions, fds[0], 0);
    posix_spawn_file_actions_addclose(&actions, fds[1]);
    posix_spawn_file_actions_addopen(&actions, 1, (root / "out").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<std::string> words = {kTarvel, "--headless", "--bus", bundle.string()};
    words.insert(words.end(), extra.begin(), extra.end());
    // The pointers lead into the strings of words, so that list must be complete before this and
    // stay unchanged until the spawn.
    std::vector<char*> argv;
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    ASSERT_EQ(posix_spawn(&pid, kTarvel, &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[0]);
    input = fds[1];
    GDBusConnection* connection = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    ASSERT_TRUE(connection);
    platform::AppletBusClient client(connection, kName);
    g_object_unref(connection);
    // Without this wait a following command could run before the name is owned, and a second
    // tarvel would then become the applet instead of handing over to it.
    ASSERT_TRUE(client.waitForOwner(10)) << "the applet owns its name";
  }

  // Ends the applet by closing its input; its exit status.
  int stopApplet() {
    // Covers both an applet that was not started and one already stopped, so the descriptor is not
    // closed twice.
    if (pid <= 0) return -1;
    ::close(input);
    int status = 0;
    ::waitpid(pid, &status, 0);
    pid = 0;
    // An applet ended by a signal has no exit status and gives -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  std::vector<std::string> logLines() {
    std::vector<std::string> lines;
    std::ifstream out(root / "out");
    for (std::string line; std::getline(out, line);) {
      // The applet may be halfway through writing a line. Parsing without exceptions turns such a
      // piece into a discarded value, which is skipped now and read whole next time.
      Json json = Json::parse(line, nullptr, false);
      if (json.is_object() && json.contains("log")) lines.push_back(json["log"]);
    }
    return lines;
  }

  // Waits until the applet has logged `count` lines (at most five seconds).
  std::vector<std::string> waitForLines(std::size_t count) {
    // After the deadline the lines found so far are returned, so the caller's comparison shows
    // what is missing. More than count lines may come back too.
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    std::vector<std::string> lines = logLines();
    while (lines.size() < count && std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      lines = logLines();
    }
    return lines;
  }

  struct Run {
    int status = -1;
    std::string output, errors;
  };
  // Runs a shell command line (another program) and collects what it wrote.
  Run shell(const std::string& command) {
    // In a pipeline the redirections apply to the last command, and the exit status is that
    // command's as well. In printf ... | tarvel, both therefore belong to tarvel.
    std::string line = command + " > '" + (root / "cmd.out").string() + "' 2> '" +
                       (root / "cmd.err").string() + "'";
    int raw = std::system(line.c_str());
    Run run;
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    std::stringstream out, err;
    out << std::ifstream(root / "cmd.out").rdbuf();
    err << std::ifstream(root / "cmd.err").rdbuf();
    run.output = out.str();
    run.errors = err.str();
    return run;
  }

  std::string tarvel() const { return std::string("'") + kTarvel + "'"; }
  std::string quotedBundle() const { return "'" + bundle.string() + "'"; }

  static GTestDBus* bus_;
  fs::path root, bundle;
  pid_t pid = 0;
  int input = -1;
};
GTestDBus* AppletOnTheBus::bus_ = nullptr;

TEST_F(AppletOnTheBus, OpensItsArgumentsThenTakesFilesAndUrlsFromOtherPrograms) {
  std::string file = (root / "note.txt").string();
  std::ofstream(file) << "x";
  // The three arguments mix a path, a URL and a file: URL, yet two log lines are expected because
  // the files are gathered into one call.
  startApplet({file, "probe:go?x=1", "file://" + (root / "Probe.app").string()});
  EXPECT_EQ(waitForLines(2),
            (std::vector<std::string>{"files " + file + "," + bundle.string(), "url probe:go?x=1"}))
      << "the files (a file: URL among them) in one doOpenFile, then each URL";

  Run launch = shell("gapplication launch org.example.Probe '" + root.string() + "' probe:again");
  EXPECT_EQ(launch.status, 0) << launch.errors;
  Run call = shell(
      "gdbus call --session --dest org.example.Probe --object-path "
      "/org/example/Probe --method org.tarvel.Applet.OpenURL 'tarvel:x?y=1'");
  EXPECT_EQ(call.status, 0) << call.errors;
  // A relative path has no meaning to an applet with another working directory; the call is
  // refused and leaves no log line.
  Run relative = shell(
      "gdbus call --session --dest org.example.Probe --object-path "
      "/org/example/Probe --method org.tarvel.Applet.OpenFiles \"['rel/x']\"");
  EXPECT_NE(relative.status, 0);
  EXPECT_NE(relative.errors.find("InvalidArgs"), std::string::npos) << relative.errors;
  EXPECT_NE(relative.errors.find("not an absolute path"), std::string::npos);

  Run second = shell(tarvel() + " --headless --bus " + quotedBundle() + " /etc/hostname");
  EXPECT_EQ(second.status, 0) << second.errors;
  EXPECT_EQ(second.output, "") << "the second instance runs no applet of its own";
  Run again = shell(tarvel() + " --headless --bus " + quotedBundle() + " < /dev/null");
  EXPECT_EQ(again.status, 0) << again.errors;

  // Two lines from the start, two from gapplication, one from OpenURL, one from the second
  // instance's file and one reopen from the instance without arguments make seven. The folder
  // passed through gapplication arrives with a closing slash, unlike the one given as a file: URL
  // at the start.
  std::vector<std::string> lines = waitForLines(7);
  EXPECT_EQ(lines,
            (std::vector<std::string>{"files " + file + "," + bundle.string(), "url probe:go?x=1",
                                      "files " + root.string() + "/", "url probe:again",
                                      "url tarvel:x?y=1", "files /etc/hostname", "reopen"}));
  EXPECT_EQ(stopApplet(), 0);
}

TEST_F(AppletOnTheBus, ServiceRequestsPrintTheReplacementOrTheInput) {
  startApplet({});
  Run text = shell("printf 'some text' | " + tarvel() + " --service " + quotedBundle());
  EXPECT_EQ(text.status, 0) << text.errors;
  EXPECT_EQ(text.output, "[some text]");
  // dofileservice returns nothing, so what is printed here is still the replacement of the text
  // request before it.
  Run files = shell(tarvel() + " --service " + quotedBundle() + " /etc/hostname /tmp");
  EXPECT_EQ(files.status, 0) << files.errors;
  EXPECT_EQ(files.output, "[some text]") << "the replacement stays in force";
  Run replyType = shell(
      "gdbus call --session --dest org.example.Probe --object-path "
      "/org/example/Probe --method org.tarvel.Applet.ServiceURL 'x:y'");
  EXPECT_EQ(replyType.output, "(true, '[some text]')\n");
  // The shell's printf turns \351 into the single byte 0xE9, which in UTF-8 opens a three-byte
  // sequence; the input ends before the other two.
  Run notUtf8 = shell("printf 'caf\\351' | " + tarvel() + " --service " + quotedBundle());
  EXPECT_EQ(notUtf8.status, 2);
  EXPECT_NE(notUtf8.errors.find("not UTF-8"), std::string::npos) << notUtf8.errors;
  // Files and URLs cannot share one service request, and status 2 marks the refusal.
  Run mixed = shell(tarvel() + " --service " + quotedBundle() + " /tmp a:b");
  EXPECT_EQ(mixed.status, 2);
  // Both refused requests have ended by now, so three lines show that neither reached the applet.
  EXPECT_EQ(waitForLines(3), (std::vector<std::string>{
                                 "text some text", "fileservice /etc/hostname,/tmp/", "url x:y"}));
}

TEST_F(AppletOnTheBus, WithoutAReplacementTheInputComesBackUnchanged) {
  // Replaces the script from SetUp(), which must happen before the applet starts and reads it.
  std::ofstream(bundle / "Contents/Resources/Scripts/main.scpt")
      << "function doinit() end\nfunction dotextservice(t) end\n";
  startApplet({});
  Run text =
      shell("printf 'line one\\nline two\\n' | " + tarvel() + " --service " + quotedBundle());
  EXPECT_EQ(text.status, 0) << text.errors;
  // The line break at the end is kept too, so a filter built on this returns its input byte for
  // byte.
  EXPECT_EQ(text.output, "line one\nline two\n");
}

TEST_F(AppletOnTheBus, WithoutASessionBusTheAppletRunsAloneAndSaysSoOnce) {
  // The assignment in front holds for this one command; the bus of the suite stays in use for the
  // others.
  Run alone = shell("DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/bus " + tarvel() +
                    " --headless --bus " + quotedBundle() + " /etc/hostname < /dev/null");
  EXPECT_EQ(alone.status, 0);
  EXPECT_NE(alone.output.find("files /etc/hostname"), std::string::npos) << alone.output;
  std::size_t first = alone.errors.find("no session bus");
  ASSERT_NE(first, std::string::npos) << alone.errors;
  // Searching on from just past the first hit proves that the message appears once.
  EXPECT_EQ(alone.errors.find("no session bus", first + 1), std::string::npos);
  EXPECT_NE(alone.errors.find("running alone"), std::string::npos);

  Run virtualTime =
      shell(tarvel() + " --headless --virtual-time --bus " + quotedBundle() + " < /dev/null");
  EXPECT_EQ(virtualTime.status, 2);
  EXPECT_NE(virtualTime.errors.find("--bus needs real time"), std::string::npos);
}

}  // namespace
}  // namespace tarvel
