// The `tarvel` command is a small front: it serves the clients of running applets and the
// hand-over of a second run itself, and hands every other command line to the program in
// ../lib/tarvel/. These tests run copies of the front in prefixes of their own: one without
// the full program (so whatever works there was served by the front alone) and one whose
// "full program" is a script that reports what it was given.
#include <fcntl.h>
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "app/AppletProcess.h"
#include "app/JsonValues.h"
#include "platform/common/AppletBusClient.h"

extern char** environ;

namespace tarvel {
namespace {

namespace fs = std::filesystem;

constexpr const char* kName = "org.example.Fronted";

const char* kScript = R"(
  function doinit() end
  function doopenfile(paths) tarvel.NSLog("files " .. table.concat(paths, ",")) end
  function doopenurl(url) tarvel.NSLog("url " .. url) end
  function doreopen() tarvel.NSLog("reopen") end
  function dotextservice(t) return {replacestring = "<" .. t .. ">"} end
  function dohandlerecho(r) return {result = {echo = r.word}} end
)";

struct Outcome {
  int status = -1;
  std::string output, errors;
};

class FrontProgram : public ::testing::Test {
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
    char pattern[] = "/tmp/tarvel-front-XXXXXX";
    root = mkdtemp(pattern);
    bundle = root / "Fronted.app";
    fs::create_directories(bundle / "Contents/Resources/Scripts");
    std::ofstream(bundle / "Contents/Resources/Scripts/main.scpt") << kScript;
    std::ofstream(bundle / "Contents/Info.plist")
        << "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>CFBundleIdentifier</key>"
           "<string>org.example.Fronted</string></dict></plist>";
    // A front with no full program beside it.
    fs::create_directories(root / "alone/bin");
    fs::copy_file(TARVEL_BINARY_DIR "/bin/tarvel", root / "alone/bin/tarvel");
    lone = (root / "alone/bin/tarvel").string();
  }
  void TearDown() override {
    applet.reset();
    fs::remove_all(root);
  }

  // Runs the real applet headless on the bus until the test ends.
  void startApplet() {
    applet = std::make_unique<test::AppletProcess>(
        std::vector<std::string>{"--headless", "--bus", bundle.string()}, root / "config");
    GDBusConnection* connection = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    ASSERT_TRUE(connection);
    platform::AppletBusClient client(connection, kName);
    g_object_unref(connection);
    ASSERT_TRUE(client.waitForOwner(20)) << "the applet owns its name";
  }

  std::vector<std::string> logLines(std::size_t count) {
    std::vector<std::string> lines;
    while (lines.size() < count) {
      auto line = applet->nextLine(10);
      if (!line) break;
      Json json = Json::parse(*line, nullptr, false);
      if (json.is_object() && json.contains("log")) lines.push_back(json["log"]);
    }
    return lines;
  }

  // Runs a program with these arguments (given as they are, no shell between) and
  // `input` on its standard input; `pid` is the process it started as.
  Outcome run(const std::vector<std::string>& words, const std::string& input = "",
              const std::vector<std::string>& extraEnvironment = {}, pid_t* pid = nullptr) {
    std::ofstream(root / "in") << input;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, (root / "in").c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, (root / "out").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, (root / "err").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<std::string> copy = words;
    std::vector<char*> argv;
    for (auto& word : copy) argv.push_back(word.data());
    argv.push_back(nullptr);
    std::vector<std::string> environment = extraEnvironment;
    for (char** entry = environ; *entry; ++entry) environment.push_back(*entry);
    std::vector<char*> envp;
    for (auto& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
    pid_t child = 0;
    Outcome result;
    if (posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), envp.data()) == 0) {
      int status = 0;
      ::waitpid(child, &status, 0);
      result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    if (pid) *pid = child;
    std::stringstream out, err;
    out << std::ifstream(root / "out").rdbuf();
    err << std::ifstream(root / "err").rdbuf();
    result.output = out.str();
    result.errors = err.str();
    return result;
  }

  // A prefix whose full program is a script: it writes its process id, each argument
  // (as hexadecimal bytes, one a line), a variable of the environment and its input to
  // `report`, and exits with status 7.
  std::string frontWithRecordingProgram() {
    fs::create_directories(root / "rec/bin");
    fs::create_directories(root / "rec/lib/tarvel");
    fs::copy_file(TARVEL_BINARY_DIR "/bin/tarvel", root / "rec/bin/tarvel");
    const fs::path program = root / "rec/lib/tarvel/tarvel";
    std::ofstream(program) << "#!/bin/sh\n"
                              "exec > '"
                           << (root / "report").string()
                           << "'\n"
                              "echo \"pid $$\"\n"
                              "for a in \"$0\" \"$@\"; do printf '%s' \"$a\" | od -An -tx1 | tr "
                              "-d ' \\n'; echo; done\n"
                              "echo \"marker $FRONT_TEST_MARKER\"\n"
                              "echo \"input $(cat)\"\n"
                              "exit 7\n";
    fs::permissions(program, fs::perms::owner_all);
    return (root / "rec/bin/tarvel").string();
  }

  std::vector<std::string> reportLines() {
    std::vector<std::string> lines;
    std::ifstream in(root / "report");
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  static std::string hex(const std::string& bytes) {
    std::string text;
    const char* digits = "0123456789abcdef";
    for (unsigned char c : bytes) {
      text += digits[c >> 4];
      text += digits[c & 15];
    }
    return text;
  }

  static GTestDBus* bus_;
  fs::path root, bundle;
  std::string lone;
  std::unique_ptr<test::AppletProcess> applet;
};
GTestDBus* FrontProgram::bus_ = nullptr;

TEST_F(FrontProgram, ServesTheClientsOfRunningAppletsWithoutTheFullProgram) {
  startApplet();
  Outcome send = run({lone, "--send", kName, "Debu", "gLog", "\"sent through the front\""});
  EXPECT_EQ(send.status, 0) << send.errors;
  EXPECT_EQ(send.output, "null\n");
  Outcome handler = run({lone, "--run-handler", "Fronted", "echo", "{\"word\": \"hi there\"}"});
  EXPECT_EQ(handler.status, 0) << handler.errors;
  EXPECT_EQ(Json::parse(handler.output), Json::parse("{\"echo\": \"hi there\"}"));
  Outcome list = run({lone, "--list"});
  EXPECT_EQ(list.status, 0) << list.errors;
  EXPECT_NE(list.output.find("\torg.example.Fronted\t"), std::string::npos) << list.output;
  Outcome service = run({lone, "--service", bundle.string()}, "some text");
  EXPECT_EQ(service.status, 0) << service.errors;
  EXPECT_EQ(service.output, "<some text>");

  // A second run of the applet hands its file and URL over, and one without arguments
  // reopens it.
  Outcome second = run({lone, "--headless", "--bus", bundle.string(), "/etc/hostname", "x:y"});
  EXPECT_EQ(second.status, 0) << second.errors;
  EXPECT_EQ(second.output, "");
  Outcome reopen = run({lone, "--headless", "--bus", bundle.string()});
  EXPECT_EQ(reopen.status, 0) << reopen.errors;
  EXPECT_EQ(logLines(4), (std::vector<std::string>{"sent through the front", "files /etc/hostname",
                                                   "url x:y", "reopen"}));

  // The errors the clients give are the program's own.
  Outcome nobody = run({lone, "--send", "org.example.Nobody", "Debu", "gLog"});
  EXPECT_EQ(nobody.status, 1);
  EXPECT_EQ(nobody.errors.rfind("tarvel: ", 0), 0u) << nobody.errors;
  Outcome usage = run({lone, "--send", kName});
  EXPECT_EQ(usage.status, 2);
  EXPECT_EQ(usage.errors, "usage: tarvel --send TARGET CLASS ID [JSON]\n");
  Outcome serviceUsage = run({lone, "--service"});
  EXPECT_EQ(serviceUsage.status, 2);
  EXPECT_EQ(serviceUsage.errors, "usage: tarvel --service PATH/Name.app [FILE ...|URL]\n");
}

TEST_F(FrontProgram, AMissingFullProgramIsReportedWhereItIsNeeded) {
  // Nothing runs the applet yet, and a plain run, --check and --help need the full program.
  for (const std::vector<std::string>& words :
       {std::vector<std::string>{lone, "--headless", "--bus", bundle.string()},
        std::vector<std::string>{lone, "--check", bundle.string()},
        std::vector<std::string>{lone, "--help"}}) {
    Outcome missing = run(words);
    EXPECT_EQ(missing.status, 127) << words[1];
    EXPECT_EQ(missing.errors, "tarvel: cannot run the applet host " + root.string() +
                                  "/alone/lib/tarvel/tarvel: No such file or directory\n");
  }
  // Present but not executable.
  fs::create_directories(root / "alone/lib/tarvel");
  std::ofstream(root / "alone/lib/tarvel/tarvel") << "not a program";
  fs::permissions(root / "alone/lib/tarvel/tarvel", fs::perms::owner_read);
  Outcome notRunnable = run({lone, "--help"});
  EXPECT_EQ(notRunnable.status, 126);
  EXPECT_NE(notRunnable.errors.find("Permission denied"), std::string::npos) << notRunnable.errors;
}

TEST_F(FrontProgram, EverythingElseBecomesTheFullProgramWithItsArgumentsIntact) {
  const std::string front = frontWithRecordingProgram();
  // Through a symbolic link (as /usr/bin/tarvel may be): the full program is found beside
  // the front's real location.
  fs::create_directories(root / "links");
  fs::create_symlink(front, root / "links/tarvel");
  const std::string spaced = "a file with  spaces";
  const std::string notUtf8 = "caf\xe9\xff";
  pid_t pid = 0;
  Outcome full =
      run({(root / "links/tarvel").string(), "--headless", bundle.string(), spaced, notUtf8, ""},
          "given input", {"FRONT_TEST_MARKER=kept"}, &pid);
  EXPECT_EQ(full.status, 7) << "the program's exit status: " << full.errors;
  std::vector<std::string> report = reportLines();
  ASSERT_EQ(report.size(), 9u);
  EXPECT_EQ(report[0], "pid " + std::to_string(pid)) << "the front's process became the program";
  EXPECT_EQ(report[2], hex("--headless"));
  EXPECT_EQ(report[3], hex(bundle.string()));
  EXPECT_EQ(report[4], hex(spaced));
  EXPECT_EQ(report[5], hex(notUtf8));
  EXPECT_EQ(report[6], "") << "an empty argument stays one";
  EXPECT_EQ(report[7], "marker kept");
  EXPECT_EQ(report[8], "input given input");

  // No instance owns the applet's name: a second-run command line goes to the full program
  // too, and so do those the front cannot judge.
  for (const std::vector<std::string>& words :
       {std::vector<std::string>{front, "--headless", "--bus", bundle.string(), "/etc/hostname"},
        std::vector<std::string>{front, "--check", bundle.string()},
        std::vector<std::string>{front, "--headless", "--bogus"},
        std::vector<std::string>{front}}) {
    fs::remove(root / "report");
    EXPECT_EQ(run(words).status, 7) << words.back();
    report = reportLines();
    ASSERT_EQ(report.size(), words.size() + 3) << words.back();
    for (std::size_t i = 1; i < words.size(); ++i) EXPECT_EQ(report[i + 1], hex(words[i]));
  }
}

TEST_F(FrontProgram, AServiceRequestWithNoInstanceToStartFailsAtOnce) {
  // No display: the applet cannot be started as the instance that takes the request.
  Outcome noDisplay = run({lone, "--service", bundle.string()}, "text", {"DISPLAY="});
  EXPECT_EQ(noDisplay.status, 2);
  EXPECT_NE(noDisplay.errors.find("without a display it cannot be started"), std::string::npos)
      << noDisplay.errors;

  // A started program that ends before it owns the name is reported as it ends, not after
  // the ten seconds of waiting.
  const std::string front = frontWithRecordingProgram();
  auto start = std::chrono::steady_clock::now();
  Outcome ended = run({front, "--service", bundle.string()}, "text", {"DISPLAY=:97"});
  EXPECT_EQ(ended.status, 2);
  EXPECT_NE(ended.errors.find("ended (exit status 7) before it came up on the session bus"),
            std::string::npos)
      << ended.errors;
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(9));
  std::vector<std::string> report = reportLines();
  ASSERT_GE(report.size(), 3u);
  EXPECT_EQ(report[1], hex(root.string() + "/rec/lib/tarvel/tarvel"))
      << "the front starts the full program itself";
  EXPECT_EQ(report[2], hex(bundle.string()));
}

}  // namespace
}  // namespace tarvel
