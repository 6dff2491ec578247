// Running applets reached over a real bus by clients we did not write (gdbus, dbus-send,
// a client of another Unix user) and by tarvel's own command line.
#include <fcntl.h>
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <list>
#include <memory>
#include <sstream>
#include <thread>

#include "app/JsonValues.h"

// POSIX leaves it to the program to declare this variable; environment() walks it up to its null
// end.
extern char** environ;

namespace tarvel {
namespace {

namespace fs = std::filesystem;

constexpr const char* kTarvel = TARVEL_BINARY_DIR "/bin/tarvel";

// The title handler returns the handler name it was called with, so a test sees that the word
// reached it. The slow handler spins on processor time for 0.6 seconds without giving control
// back, and its two log lines mark the span in which other calls have to wait.
const char* kScript = R"(
  function doinit() end
  function dohandlertitle(r)
    tarvel.handleResult{menuBarItemTitle = r.title}
    return {result = {shown = r.title, by = r.handler}}
  end
  function dohandlerslow(r)
    tarvel.NSLog("slow start")
    local t = os.clock() + 0.6
    while os.clock() < t do end
    tarvel.NSLog("slow end")
    return {result = "slow done"}
  end
)";

// A bus daemon of our own that lets every user connect (a session bus shared by mistake),
// listening on an abstract socket so another user can reach it.
class SharedBus {
 public:
  // Throws nothing when the daemon cannot be started: address_ then stays empty, and the fixture's
  // SetUp() tests for that.
  SharedBus() {
    char pattern[] = "/tmp/tarvel-sharedbus-XXXXXX";
    folder_ = mkdtemp(pattern);
    // The session bus's own configuration (its limits among it), open to every user.
    std::ofstream(folder_ / "bus.conf")
        << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
           "<busconfig><include>/usr/share/dbus-1/session.conf</include>"
           "<policy context=\"default\"><allow user=\"*\"/></policy></busconfig>\n";
    // With --fork the daemon goes into the background once it is ready, so the command ends and
    // its two lines can be read. The address is read first and the process number second.
    const std::string command = "dbus-daemon --config-file='" + (folder_ / "bus.conf").string() +
                                "' --fork --print-address=1 --print-pid=1";
    FILE* out = ::popen(command.c_str(), "r");
    char line[512];
    // fgets() keeps the line break. It is cut off below, as it would otherwise become part of the
    // address handed to clients.
    if (out && std::fgets(line, sizeof line, out)) address_ = line;
    if (out && std::fgets(line, sizeof line, out)) pid_ = std::atoi(line);
    // Waits for the command that launched the daemon, not for the daemon, which runs on.
    if (out) ::pclose(out);
    while (!address_.empty() && address_.back() == '\n') address_.pop_back();
  }
  ~SharedBus() {
    // The check matters because kill() with 0 would signal the test's own process group. The
    // daemon has detached itself and is no child of this process, so it is not waited for.
    if (pid_ > 0) ::kill(pid_, SIGTERM);
    // With an error code remove_all() reports a failure there instead of throwing out of the
    // destructor.
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }
  const std::string& address() const { return address_; }

 private:
  fs::path folder_;
  std::string address_;
  int pid_ = 0;
};

// A text argument for gdbus, which reads its arguments as GVariant text: the JSON as a
// single-quoted string, inside shell double quotes.
std::string gv(const std::string& json) {
  std::string quoted = "\"'";
  for (char c : json) {
    // Within double quotes the shell still acts on these four characters, so each gets a
    // backslash. {"k": 1} is written as "'{\"k\": 1}'" and reaches gdbus as '{"k": 1}'. The JSON
    // must hold no single quote, which would end the GVariant text early.
    if (c == '"' || c == '\\' || c == '$' || c == '`') quoted += '\\';
    quoted += c;
  }
  return quoted + "'\"";
}

struct CommandRun {
  int status = -1;
  std::string out;
  std::string err;
};

// Gives every test a fresh folder and the suite's shared bus. makeBundle() writes an applet,
// start() runs it, and shell() and tarvel() act as its clients. The bus address is not set in the
// test process; it is passed to children, by environment() for applets and by shell() for
// commands, and the two must agree or the clients would look on another bus.
class AppletCommandsOnTheBus : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { bus_ = new SharedBus(); }
  static void TearDownTestSuite() {
    delete bus_;
    bus_ = nullptr;
  }

  void SetUp() override {
    // A fatal failure here skips the test body, so no test waits for applets on a bus that does
    // not exist.
    ASSERT_FALSE(bus_->address().empty()) << "dbus-daemon started";
    char pattern[] = "/tmp/tarvel-commands-XXXXXX";
    root = mkdtemp(pattern);
  }
  void TearDown() override {
    // Applets that the test stopped itself have pid 0 and are passed over. The rest must end
    // before their folder is removed.
    for (auto& applet : applets) stop(applet);
    fs::remove_all(root);
  }

  // The identifier is the name the applet takes on the bus, and the name is the short form that
  // the command line accepts. Both go into the XML as they are, so they must not contain
  // characters such as & or <.
  fs::path makeBundle(const std::string& name, const std::string& identifier) {
    fs::path bundle = root / (name + ".app");
    fs::create_directories(bundle / "Contents/Resources/Scripts");
    std::ofstream(bundle / "Contents/Resources/Scripts/main.scpt") << kScript;
    std::ofstream(bundle / "Contents/Info.plist")
        << "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>CFBundleIdentifier</key>"
           "<string>"
        << identifier << "</string><key>CFBundleName</key><string>" << name
        << "</string></dict></plist>";
    return bundle;
  }

  // Copies this process's environment without the two variables and then adds them with the values
  // of the test. Leaving the old entries in would give the child two of the same name, and which
  // one counts would be open.
  std::vector<std::string> environment() {
    std::vector<std::string> words;
    // The lengths 25 and 16 include the equals sign, so a variable whose name merely begins the
    // same way is kept.
    for (char** e = environ; *e; ++e)
      if (std::strncmp(*e, "DBUS_SESSION_BUS_ADDRESS=", 25) != 0 &&
          std::strncmp(*e, "XDG_CONFIG_HOME=", 16) != 0)
        words.emplace_back(*e);
    words.push_back("DBUS_SESSION_BUS_ADDRESS=" + bus_->address());
    words.push_back("XDG_CONFIG_HOME=" + (root / "config").string());
    return words;
  }

  // pid is 0 before the start and again after stop(). input is the write end of the applet's
  // standard input, and closing it is what ends the applet.
  struct Applet {
    pid_t pid = 0;
    int input = -1;
    fs::path output;
  };

  // Starts `tarvel --headless --bus BUNDLE`; it runs until its input closes.
  Applet& start(const fs::path& bundle, const std::string& busName) {
    int fds[2];
    // EXPECT and not ASSERT, because ASSERT returns without a value and this function returns a
    // reference.
    EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);  // later applets must not hold this input open
    Applet& applet = applets.emplace_back();
    applet.output = root / (bundle.filename().string() + ".out");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The copy made at descriptor 0 does not inherit close-on-exec, so the applet keeps its input
    // while both original pipe ends close in it.
    posix_spawn_file_actions_adddup2(&actions, fds[0], 0);
    posix_spawn_file_actions_addclose(&actions, fds[1]);
    posix_spawn_file_actions_addopen(&actions, 1, applet.output.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, (applet.output.string() + ".err").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<std::string> words = {kTarvel, "--headless", "--bus", bundle.string()};
    // argv and envp point into the strings of words and env. Both lists have to stay alive and
    // unchanged until posix_spawn() has returned.
    std::vector<char*> argv;
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    std::vector<std::string> env = environment();
    std::vector<char*> envp;
    for (auto& word : env) envp.push_back(word.data());
    envp.push_back(nullptr);
    EXPECT_EQ(posix_spawn(&applet.pid, kTarvel, &actions, nullptr, argv.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[0]);
    applet.input = fds[1];
    // Owned once a property can be read.
    for (int i = 0; i < 500; ++i) {
      // Up to 500 tries with 20 ms between them, so at least ten seconds. If none succeeds the
      // applet is returned all the same, and the test's first call to it shows the trouble.
      if (shell("gdbus call --session -d " + busName + " -o /" + slashes(busName) +
                " -m org.freedesktop.DBus.Properties.Get org.tarvel.Applet Pid")
              .status == 0)
        break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return applet;
  }

  // Object paths allow neither dots nor hyphens, so org.example.Second-Applet becomes
  // org/example/Second_Applet. The caller puts the leading slash in front.
  static std::string slashes(std::string name) {
    for (char& c : name)
      if (c == '.')
        c = '/';
      else if (c == '-')
        c = '_';
    return name;
  }

  int stop(Applet& applet) {
    // Makes a second call harmless: the descriptor is closed once and the process waited for once.
    if (applet.pid <= 0) return -1;
    ::close(applet.input);
    int status = 0;
    ::waitpid(applet.pid, &status, 0);
    applet.pid = 0;
    // Tells a regular end from one by a signal, which gives -1 and so differs from the 0 the tests
    // expect.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  std::vector<std::string> logLines(const Applet& applet) {
    std::vector<std::string> lines;
    std::ifstream out(applet.output);
    for (std::string line; std::getline(out, line);) {
      // A line still being written does not parse; it is skipped without an exception and picked
      // up by a later reading.
      Json json = Json::parse(line, nullptr, false);
      if (json.is_object() && json.contains("log")) lines.push_back(json["log"]);
    }
    return lines;
  }

  std::vector<std::string> waitForLines(const Applet& applet, std::size_t count) {
    // Returns as soon as count lines are there, or after five seconds with what there is. Callers
    // compare the whole list, so missing and surplus lines both show.
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    std::vector<std::string> lines = logLines(applet);
    while (lines.size() < count && std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      lines = logLines(applet);
    }
    return lines;
  }

  // Runs a shell command with the shared bus as session bus.
  CommandRun shell(const std::string& command) {
    const std::string out = (root / "cmd.out").string(), err = (root / "cmd.err").string();
    // The variables stand in front of the command and so hold for it alone; setpriv and sh pass
    // them on to the programs they start. The redirections come last, so in a command with a
    // redirection of its own these take effect.
    const std::string full = "DBUS_SESSION_BUS_ADDRESS='" + bus_->address() +
                             "' XDG_CONFIG_HOME='" + (root / "config").string() + "' " + command +
                             " > '" + out + "' 2> '" + err + "'";
    CommandRun run;
    int raw = std::system(full.c_str());
    // The raw value is a wait status and has to be unpacked before it can be compared with an exit
    // status.
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    std::stringstream o, e;
    o << std::ifstream(out).rdbuf();
    e << std::ifstream(err).rdbuf();
    run.out = o.str();
    run.err = e.str();
    return run;
  }

  CommandRun tarvel(const std::string& arguments) {
    return shell(std::string("'") + kTarvel + "' " + arguments);
  }

  static SharedBus* bus_;
  fs::path root;
  std::list<Applet> applets;  // references to applets stay valid
};

SharedBus* AppletCommandsOnTheBus::bus_ = nullptr;

TEST_F(AppletCommandsOnTheBus, GdbusAndDbusSendCallSendRunHandlerAndReadTheProperties) {
  fs::path bundle = makeBundle("Probe", "org.example.Probe");
  Applet& applet = start(bundle, "org.example.Probe");
  const std::string target = "-d org.example.Probe -o /org/example/Probe";

  // The parameter is JSON text, so a plain word needs its own double quotes inside the argument.
  CommandRun logged = shell("gdbus call --session " + target +
                            " -m org.tarvel.Applet.Send Debu gLog " + gv("\"hello\""));
  EXPECT_EQ(logged.status, 0) << logged.err << logged.out;
  // The answer is a pair: whether the command gave a reply, and the reply as JSON. Logging replies
  // nothing, hence false with null.
  EXPECT_EQ(logged.out, "(false, 'null')\n");
  EXPECT_EQ(waitForLines(applet, 1), std::vector<std::string>{"hello"});

  // dbus-send takes its argument literally after string:, so shell quoting is enough here and gv()
  // is not needed. The object with $code stands for a code and must survive the way into the
  // dictionary and back.
  CommandRun set = shell(
      "dbus-send --session --print-reply --dest=org.example.Probe "
      "/org/example/Probe org.tarvel.Applet.Send string:Dict string:SetV "
      "'string:[\"d\", \"k\", {\"$code\": \"abcd\"}]'");
  EXPECT_EQ(set.status, 0) << set.err;
  CommandRun got = shell(
      "dbus-send --session --print-reply=literal --dest=org.example.Probe "
      "/org/example/Probe org.tarvel.Applet.Send string:Dict string:GetV "
      "'string:[\"d\", \"k\"]'");
  EXPECT_EQ(got.status, 0) << got.err;
  EXPECT_NE(got.out.find("true"), std::string::npos) << got.out;
  EXPECT_NE(got.out.find(R"({"$code":"abcd"})"), std::string::npos) << got.out;

  CommandRun ran = shell("gdbus call --session " + target +
                         " -m org.tarvel.Applet.RunHandler Title " + gv(R"({"title": "Hi"})"));
  EXPECT_EQ(ran.status, 0) << ran.err;
  // The value under result is returned without that key around it, as compact JSON with its keys
  // in alphabetical order. by shows the handler word the call carried.
  EXPECT_EQ(ran.out, "('{\"by\":\"Title\",\"shown\":\"Hi\"}',)\n");

  CommandRun all = shell("gdbus call --session " + target +
                         " -m org.freedesktop.DBus.Properties.GetAll org.tarvel.Applet");
  EXPECT_EQ(all.status, 0) << all.err;
  EXPECT_NE(all.out.find("'BundlePath': <'" + bundle.string() + "'>"), std::string::npos)
      << all.out;
  EXPECT_NE(all.out.find("'BundleIdentifier': <'org.example.Probe'>"), std::string::npos)
      << all.out;
  EXPECT_NE(all.out.find("'Name': <'Probe'>"), std::string::npos) << all.out;
  CommandRun pid = shell(
      "dbus-send --session --print-reply=literal --dest=org.example.Probe "
      "/org/example/Probe org.freedesktop.DBus.Properties.Get "
      "string:org.tarvel.Applet string:Pid");
  // The number equals that of the spawned process, so the answer comes from the applet itself and
  // not from some helper.
  EXPECT_NE(pid.out.find("uint32 " + std::to_string(applet.pid)), std::string::npos) << pid.out;

  // Bad input answers a D-Bus error; the applet keeps running.
  CommandRun bad = shell("gdbus call --session " + target +
                         " -m org.tarvel.Applet.Send Dict GetV " + gv(R"(["d",)"));
  // The JSON breaks off after the comma. Such input is told apart by its error name from a handler
  // that could not do its work, as in the next call.
  EXPECT_NE(bad.status, 0);
  EXPECT_NE(bad.err.find("org.freedesktop.DBus.Error.InvalidArgs"), std::string::npos) << bad.err;
  CommandRun failing = shell("gdbus call --session " + target +
                             " -m org.tarvel.Applet.RunHandler Absent " + gv("{}"));
  EXPECT_NE(failing.err.find("org.tarvel.Applet.Error.HandlerFailed"), std::string::npos)
      << failing.err;
  // The value stored before the two errors is still there, which a restarted applet could not
  // show.
  EXPECT_EQ(shell("gdbus call --session " + target + " -m org.tarvel.Applet.Send Dict GetV " +
                  gv(R"(["d", "k"])"))
                .out,
            "(true, '{\"$code\":\"abcd\"}')\n");
  EXPECT_EQ(stop(applet), 0);
}

TEST_F(AppletCommandsOnTheBus, TheCommandLineReachesAnAppletByIdentifierNameOrPath) {
  fs::path bundle = makeBundle("Probe", "org.example.Probe");
  Applet& applet = start(bundle, "org.example.Probe");

  // Stores through the identifier; the reads below go by name and by bundle path, and finding the
  // same 5 proves that all three forms lead to one applet.
  CommandRun set = tarvel("--send org.example.Probe Dict SetV '[\"d\", \"k\", 5]'");
  EXPECT_EQ(set.status, 0) << set.err;
  // A command without a reply prints null and still counts as a success.
  EXPECT_EQ(set.out, "null\n");
  EXPECT_EQ(tarvel("--send Probe Dict GetV '[\"d\", \"k\"]'").out, "5\n");
  // The slash at the end of the path must not keep it from matching the running bundle.
  EXPECT_EQ(tarvel("--send '" + bundle.string() + "/' Dict GetV '[\"d\", \"k\"]'").out, "5\n");
  // The content depends on the machine, so the test looks just for the start of a JSON object.
  EXPECT_EQ(tarvel("--send Probe Info AApp").out.substr(0, 1), "{");  // no parameter

  CommandRun ran = tarvel("--run-handler Probe Title '{\"title\": \"From the shell\"}'");
  EXPECT_EQ(ran.status, 0) << ran.err;
  EXPECT_EQ(ran.out, "{\"by\":\"Title\",\"shown\":\"From the shell\"}\n");

  CommandRun list = tarvel("--list");
  EXPECT_EQ(list.status, 0) << list.err;
  // One line per applet with name, identifier, process number and bundle path, parted by tabs so
  // that scripts can split it.
  EXPECT_EQ(list.out, "Probe\torg.example.Probe\t" + std::to_string(applet.pid) + "\t" +
                          bundle.string() + "\n");

  // Refusals and absent applets: a message and status 1.
  CommandRun refused = tarvel("--send Probe Dic GetV '[]'");
  // Dic has three characters where a code needs four, and the refusal reaches the shell as status
  // 1.
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("four bytes"), std::string::npos) << refused.err;
  CommandRun absent = tarvel("--send org.example.Absent Debu gLog '\"x\"'");
  EXPECT_EQ(absent.status, 1);
  EXPECT_NE(absent.err.find("no running applet is org.example.Absent"), std::string::npos)
      << absent.err;
  EXPECT_EQ(tarvel("--run-handler Absent Title").status, 1);
  // The second code is missing. That is a wrong command line, with status 2, as opposed to a
  // request that was sent and refused.
  EXPECT_EQ(tarvel("--send Probe Dict").status, 2);  // wrong command line
  EXPECT_EQ(stop(applet), 0);
}

TEST_F(AppletCommandsOnTheBus, TwoAppletsAtOnceEachByItsOwnName) {
  fs::path first = makeBundle("First", "org.example.First");
  // A hyphen is valid in a bus name but not in an object path, so this applet shows that both
  // spellings are derived correctly.
  fs::path second = makeBundle("Second", "org.example.Second-Applet");
  Applet& a = start(first, "org.example.First");
  Applet& b = start(second, "org.example.Second-Applet");

  // Both applets get the same dictionary and key with different values, so a call that went to the
  // wrong one would show in the reads.
  EXPECT_EQ(tarvel("--send First Dict SetV '[\"d\", \"who\", \"first\"]'").status, 0);
  EXPECT_EQ(
      tarvel("--send org.example.Second-Applet Dict SetV '[\"d\", \"who\", \"second\"]'").status,
      0);
  EXPECT_EQ(tarvel("--send org.example.First Dict GetV '[\"d\", \"who\"]'").out, "\"first\"\n");
  EXPECT_EQ(tarvel("--send Second Dict GetV '[\"d\", \"who\"]'").out, "\"second\"\n");
  EXPECT_EQ(shell("gdbus call --session -d org.example.Second-Applet -o /org/example/Second_Applet "
                  "-m org.tarvel.Applet.Send Dict GetV " +
                  gv(R"(["d", "who"])"))
                .out,
            "(true, '\"second\"')\n");
  CommandRun list = tarvel("--list");
  // The list is in the order First, Second, and the comparison covers it whole, so no other applet
  // may be on this bus.
  EXPECT_EQ(list.out, "First\torg.example.First\t" + std::to_string(a.pid) + "\t" + first.string() +
                          "\nSecond\torg.example.Second-Applet\t" + std::to_string(b.pid) + "\t" +
                          second.string() + "\n");

  // A second tarvel for a running bundle hands over and exits 0; the first keeps running.
  CommandRun again = tarvel("--headless --bus '" + first.string() + "' < /dev/null");
  EXPECT_EQ(again.status, 0) << again.err;
  // The stored value shows that the first applet kept running through the hand-over and did not
  // start afresh.
  EXPECT_EQ(tarvel("--send First Dict GetV '[\"d\", \"who\"]'").out, "\"first\"\n");
  EXPECT_EQ(stop(a), 0);
  EXPECT_EQ(stop(b), 0);
}

TEST_F(AppletCommandsOnTheBus, AnotherUserIsRefusedAndChangesNothing) {
  // Changing to another user takes root, so the test is left out elsewhere.
  if (::geteuid() != 0) GTEST_SKIP() << "running a client as nobody needs root";
  if (shell("command -v setpriv").status != 0) GTEST_SKIP() << "setpriv missing";
  fs::path bundle = makeBundle("Probe", "org.example.Probe");
  Applet& applet = start(bundle, "org.example.Probe");
  // The owner stores 1 and the refused call below tries to store 2, so the final read tells
  // whether it got through.
  ASSERT_EQ(tarvel("--send Probe Dict SetV '[\"d\", \"k\", 1]'").status, 0);

  // setpriv changes user and groups but leaves the environment alone, so the client still finds
  // the shared bus.
  const std::string asNobody = "setpriv --reuid=nobody --regid=nogroup --clear-groups ";
  const std::string target = "-d org.example.Probe -o /org/example/Probe";
  CommandRun send = shell(asNobody + "gdbus call --session " + target +
                          " -m org.tarvel.Applet.Send Dict SetV " + gv(R"(["d", "k", 2])"));
  EXPECT_NE(send.status, 0);
  // Refused by the applet's own check (the bus lets this user in and send).
  EXPECT_NE(send.err.find("org.freedesktop.DBus.Error.AccessDenied: only the applet's own user"),
            std::string::npos)
      << send.err;
  CommandRun run = shell(asNobody + "gdbus call --session " + target +
                         " -m org.tarvel.Applet.RunHandler Title " + gv(R"({"title": "x"})"));
  EXPECT_NE(run.err.find("AccessDenied"), std::string::npos) << run.err;
  // Reading a property changes nothing and yet is refused as well: the check covers properties
  // along with methods.
  CommandRun property =
      shell(asNobody + "gdbus call --session " + target +
            " -m org.freedesktop.DBus.Properties.Get org.tarvel.Applet BundlePath");
  EXPECT_NE(property.err.find("AccessDenied"), std::string::npos) << property.err;
  // tarvel's own client run as nobody gets the same answer.
  CommandRun client =
      shell(asNobody + "'" + kTarvel + "' --send org.example.Probe Debu gLog '\"x\"'");
  EXPECT_EQ(client.status, 1);

  // The value is the owner's 1, and the log is empty although the last refused call asked for a
  // log line. None of the calls was carried out.
  EXPECT_EQ(tarvel("--send Probe Dict GetV '[\"d\", \"k\"]'").out, "1\n");
  EXPECT_TRUE(logLines(applet).empty());
  EXPECT_EQ(stop(applet), 0);
}

TEST_F(AppletCommandsOnTheBus, ACallDuringAHandlerWaitsForItsEnd) {
  fs::path bundle = makeBundle("Probe", "org.example.Probe");
  Applet& applet = start(bundle, "org.example.Probe");
  // The call returns when the handler has ended, so it needs a thread of its own for the test to
  // go on meanwhile.
  std::thread slow([&] { tarvel("--run-handler Probe Slow > /dev/null"); });
  // Waits for "slow start". Without it the second call might arrive before the handler runs, and
  // the test would prove nothing.
  waitForLines(applet, 1);
  CommandRun during = tarvel("--send org.example.Probe Debu gLog '\"during\"'");
  // A thread that is still joinable when destroyed ends the whole program, so this comes before
  // the checks and the end of the test.
  slow.join();
  EXPECT_EQ(during.status, 0) << during.err;
  // "during" stands after "slow end": the call is neither refused nor run in the middle of the
  // handler, but kept until it is over.
  EXPECT_EQ(waitForLines(applet, 3),
            (std::vector<std::string>{"slow start", "slow end", "during"}));
  EXPECT_EQ(stop(applet), 0);
}

// A 50 MB parameter goes through a GDBus client in this process (a command line could
// not carry it); the command answers its neutral value and the applet keeps running.
TEST_F(AppletCommandsOnTheBus, AFiftyMegabyteParameterGetsTheNeutralAnswer) {
  fs::path bundle = makeBundle("Probe", "org.example.Probe");
  Applet& applet = start(bundle, "org.example.Probe");
  GError* error = nullptr;
  // The address is given directly, as this process's own environment does not name the shared bus.
  // The second flag makes GDBus register with the bus daemon, without which the applet could not
  // be called by its name.
  GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
      bus_->address().c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  ASSERT_TRUE(connection) << (error ? error->message : "");
  // 50 << 20 is 52,428,800 characters, below the 128 MiB that D-Bus allows for one message, so the
  // bus carries it. The text serves as a key that was not stored.
  const std::string huge = "[\"d\", \"" + std::string(50 << 20, 'x') + "\"]";
  // The limit of 60,000 ms replaces the shorter default, since copying and parsing this much takes
  // time. The reply type is checked too, so the pair can be unpacked without further tests.
  GVariant* reply = g_dbus_connection_call_sync(
      connection, "org.example.Probe", "/org/example/Probe", "org.tarvel.Applet", "Send",
      g_variant_new("(sss)", "Dict", "GetV", huge.c_str()), G_VARIANT_TYPE("(bs)"),
      G_DBUS_CALL_FLAGS_NONE, 60000, nullptr, &error);
  ASSERT_TRUE(reply) << (error ? error->message : "");
  gboolean replied = FALSE;
  const gchar* json = nullptr;
  // The & borrows the text from reply instead of copying it, so json must not be used after the
  // unref below.
  g_variant_get(reply, "(b&s)", &replied, &json);
  EXPECT_TRUE(replied);
  // A missing value is itself a reply, the code msng, and so comes with true.
  EXPECT_STREQ(json, R"({"$code":"msng"})");
  g_variant_unref(reply);
  g_object_unref(connection);
  EXPECT_EQ(tarvel("--send Probe Debu gLog '\"still here\"'").status, 0);
  EXPECT_EQ(waitForLines(applet, 1), std::vector<std::string>{"still here"});
  EXPECT_EQ(stop(applet), 0);
}

// The example applet, run from a copy, fed by the README's shell loop.
TEST_F(AppletCommandsOnTheBus, StatusExampleShowsWhatTheShellPushes) {
  fs::path bundle = root / "Status.app";
  fs::copy(fs::path(TARVEL_SOURCE_DIR) / "examples/Status.app", bundle,
           fs::copy_options::recursive);
  Applet& applet = start(bundle, "org.tarvel.examples.status");
  // With sh -c the first word after the script becomes $0, here the tarvel program. The single
  // quotes leave $step to the inner shell, and exit 1 ends the loop at the first failure, so that
  // a later success cannot hide it in the status.
  CommandRun loop = shell(
      "sh -c 'for step in build test deploy; do "
      "\"$0\" --send Status TrVl Hndl \"{\\\"menuBarItemTitle\\\": \\\"$step...\\\"}\" || exit 1; "
      "done' '" +
      std::string(kTarvel) + "'");
  EXPECT_EQ(loop.status, 0) << loop.err;
  // One null for each of the three steps.
  EXPECT_EQ(loop.out, "null\nnull\nnull\n");
  CommandRun shown = tarvel("--run-handler Status Show '{\"text\": \"Build passed\"}'");
  EXPECT_EQ(shown.out, "1\n") << shown.err;

  // The applet takes commands on its standard input, and the answer appears in its output file.
  ASSERT_EQ(::write(applet.input, "state\n", 6), 6);
  Json state;
  // At most 250 rounds with 20 ms between them, about five seconds. The file is read from the
  // beginning each time, so a state line that was half written in one round is found whole in the
  // next.
  for (int i = 0; i < 250 && state.is_null(); ++i) {
    std::ifstream out(applet.output);
    for (std::string line; std::getline(out, line);) {
      Json json = Json::parse(line, nullptr, false);
      if (json.is_object() && json.contains("state")) state = json["state"];
    }
    if (state.is_null()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_FALSE(state.is_null());
  EXPECT_EQ(state["statusItem"]["title"], "Build passed");
  const std::string first = state["statusItem"]["menu"]["items"][0]["title"];
  // " Build passed" has 13 characters with its leading space. What stands before it in the menu
  // item is not compared, but the title must be at least that long, or substr() throws.
  EXPECT_EQ(first.substr(first.size() - 13), " Build passed");
  EXPECT_EQ(stop(applet), 0);
}

}  // namespace
}  // namespace tarvel
