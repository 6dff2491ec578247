#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "app/desktop/DesktopAppletFixture.h"
#include "app/desktop/PrivateSystemBus.h"

namespace tarvel::test {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

int run(const std::vector<std::string>& argv) {
  int status = 0;
  output(argv, &status);
  return status;
}

int post(const std::vector<std::string>& body) {
  std::vector<std::string> argv = {"gdbus",
                                   "emit",
                                   "--session",
                                   "-o",
                                   "/org/tarvel/DistributedNotifications",
                                   "-s",
                                   "org.tarvel.DistributedNotifications1.Post"};
  argv.insert(argv.end(), body.begin(), body.end());
  return run(argv);
}

// Harkwell on the harness's session bus, its standard output and error in files.
class Harkwell : public DesktopApplet {
 protected:
  void start(const std::string& arguments, const std::string& environment = "") {
    out_ = root_ / "harkwell.out";
    err_ = root_ / "harkwell.err";
    // A run's files go before the next one starts: until its shell has opened them
    // afresh, the earlier run's probes would read as this one's.
    fs::remove(out_);
    fs::remove(err_);
    harkwell_ = std::make_unique<ChildProgram>(
        std::vector<std::string>{"bash", "-c",
                                 "exec " + environment + " '" TARVEL_BINARY_DIR "/bin/harkwell' " +
                                     arguments + " > '" + out_.string() + "' 2> '" + err_.string() +
                                     "'"},
        logFile_);
  }
  // Waits until Harkwell shows notifications: a probe is posted until it is printed.
  bool waitUntilListening() {
    return eventually([&] {
      post({"'org.tarvel.test.Probe'"});
      return fileText(out_).find("org.tarvel.test.Probe") != std::string::npos;
    });
  }
  // Ends Harkwell once a last probe is printed, so that everything posted before it arrived.
  int finish() {
    EXPECT_TRUE(eventually([&] {
      post({"'org.tarvel.test.End'"});
      return fileText(out_).find("org.tarvel.test.End") != std::string::npos;
    }));
    return harkwell_->stop();
  }
  // The JSON lines printed, without the probes and the bus's own signals.
  std::vector<Json> lines() const {
    std::vector<Json> out;
    std::istringstream text(fileText(out_));
    for (std::string line; std::getline(text, line);) {
      Json json = Json::parse(line);
      std::string name = json["name"];
      if (name.rfind("org.tarvel.test.", 0) != 0 && name.rfind("org.freedesktop.DBus.", 0) != 0)
        out.push_back(json);
    }
    return out;
  }
  void writeDefaults(const std::string& text) {
    fs::create_directories(root_ / "config/tarvel");
    std::ofstream(root_ / "config/tarvel/org.tarvel.Harkwell.plist") << text;
  }
  void TearDown() override {
    harkwell_.reset();
    DesktopApplet::TearDown();
  }

  fs::path out_, err_;
  std::unique_ptr<ChildProgram> harkwell_;
};

const char* kBooleanDefault = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0"><dict><key>dontPrintSameNotification</key><false/></dict></plist>
)";

TEST_F(Harkwell, PrintsEachNotificationOnceByNameAndObjectAndFlushesAtTheEnd) {
  STEP(start("--stdout"));
  ASSERT_TRUE(waitUntilListening()) << fileText(err_);
  ASSERT_EQ(post({"'com.example.note'", "'obj'", "{'PersistentID': <int64 1234>}"}), 0);
  ASSERT_EQ(post({"'com.example.note'", "'obj'"}), 0);
  ASSERT_EQ(post({"'com.example.note'", "'other'"}), 0);
  ASSERT_EQ(run({"dbus-send", "--session", "--type=signal", "/org/tarvel/DistributedNotifications",
                 "org.tarvel.DistributedNotifications1.Post", "string:com.example.bare"}),
            0);
  ASSERT_EQ(run({"gdbus", "emit", "--session", "-o", "/x", "-s", "com.example.I.Ping", "'hi'",
                 "{'k': <{'inner': <5>}>}"}),
            0);
  EXPECT_EQ(finish(), 0);
  auto printed = lines();
  ASSERT_EQ(printed.size(), 4u) << fileText(out_);
  EXPECT_EQ(printed[0], (Json{{"name", "com.example.note"},
                              {"object", "obj"},
                              {"userInfo", {{"PersistentID", 1234}}}}));
  EXPECT_EQ(printed[1]["object"], "other");
  EXPECT_EQ(printed[2],
            (Json{{"name", "com.example.bare"}, {"object", nullptr}, {"userInfo", nullptr}}));
  EXPECT_EQ(printed[3]["name"], "com.example.I.Ping");
  EXPECT_EQ(printed[3]["object"], "/x");
  EXPECT_EQ(printed[3]["userInfo"]["arg0"], "hi");
  EXPECT_EQ(printed[3]["userInfo"]["k.inner"], 5);
  EXPECT_EQ(printed[3]["userInfo"]["bus"], "session");
}

TEST_F(Harkwell, TheUserDefaultShowsRepeatsAndACorruptFileLeavesTheDefault) {
  writeDefaults(kBooleanDefault);
  STEP(start("--stdout"));
  ASSERT_TRUE(waitUntilListening()) << fileText(err_);
  post({"'com.example.note'", "'obj'"});
  post({"'com.example.note'", "'obj'"});
  finish();
  EXPECT_EQ(lines().size(), 2u) << fileText(out_);

  writeDefaults("<plist><dict><key>dontPrintSameNotification</key><fal");
  STEP(start("--stdout"));
  ASSERT_TRUE(waitUntilListening()) << fileText(err_);
  post({"'com.example.note'", "'obj'"});
  post({"'com.example.note'", "'obj'"});
  finish();
  EXPECT_EQ(lines().size(), 1u) << fileText(out_);
}

TEST_F(Harkwell, WithoutADisplayItSaysSoAndPrintsLines) {
  STEP(start("", "env -u DISPLAY"));
  ASSERT_TRUE(waitUntilListening()) << fileText(err_);
  harkwell_->stop();
  EXPECT_EQ(fileText(err_), "harkwell: no display; writing JSON lines to standard output\n");
}

TEST_F(Harkwell, TheWindowShowsAndKeepsRunningAsNotificationsArrive) {
  STEP(start(""));
  ASSERT_TRUE(eventually([] {
    return run({"xdotool", "search", "--name", "^Harkwell$"}) == 0;
  })) << fileText(err_);
  for (int i = 0; i < 50; ++i) post({"'com.example.burst'", "'" + std::to_string(i) + "'"});
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_TRUE(harkwell_->running());
  EXPECT_EQ(harkwell_->stop(), 0);
  EXPECT_EQ(fileText(out_), "") << "the window mode prints nothing";
}

// Standard output that fails: a pipe whose reader ended ends Harkwell quietly (as it ends
// dbus-monitor), a full disk (/dev/full) with an error.
TEST_F(Harkwell, AClosedPipeEndsItQuietlyAndAFullDiskWithAnError) {
  struct Case {
    std::string output;
    int status;
    std::string error;
  };
  for (const Case& c :
       {Case{"| head -n 1 > /dev/null; exit ${PIPESTATUS[0]}", 0, ""},
        Case{"> /dev/full", 1,
             "harkwell: cannot write to standard output: No space left on device\n"}}) {
    err_ = root_ / "harkwell.err";
    harkwell_ = std::make_unique<ChildProgram>(
        std::vector<std::string>{
            "bash", "-c",
            "'" TARVEL_BINARY_DIR "/bin/harkwell' --stdout 2> '" + err_.string() + "' " + c.output},
        logFile_);
    // Notifications until the output fails and Harkwell ends; each one new, so that each
    // is written (a repeat is not, and only a write finds out that nobody reads).
    int probe = 0;
    EXPECT_TRUE(eventually([&] {
      post({"'org.tarvel.test.Probe'", "'" + std::to_string(++probe) + "'"});
      return !harkwell_->running();
    })) << c.output;
    EXPECT_EQ(harkwell_->stop(), c.status) << c.output;
    EXPECT_EQ(fileText(err_), c.error);
  }
}

// Harkwell with a private bus standing in for the system bus, logind's mock on it.
class HarkwellSystemBus : public Harkwell {
 protected:
  void SetUp() override {
    Harkwell::SetUp();
    if (IsSkipped()) return;
    bool skip = false;
    std::string problem = systemBus_.start(logFile_, skip);
    if (skip) GTEST_SKIP() << problem;
    ASSERT_EQ(problem, "");
  }
  void TearDown() override {
    harkwell_.reset();
    Harkwell::TearDown();
  }
  // The system bus's signals of that name printed: sender and first argument of each.
  std::vector<std::string> systemSignals(const std::string& name) const {
    std::vector<std::string> out;
    for (const Json& line : lines())
      if (line["name"] == name && line["userInfo"]["bus"] == "system")
        out.push_back(line["userInfo"]["sender"].get<std::string>() + " " +
                      line["userInfo"]["arg0"].dump());
    return out;
  }
  PrivateSystemBus systemBus_;
};

TEST_F(HarkwellSystemBus, SystemSignalsShowOnlyFromSendersWithANameKnownBeforeOrAfterTheStart) {
  writeDefaults(kBooleanDefault);  // repeats shown: the spoof would be one
  STEP(start("--stdout"));
  ASSERT_TRUE(waitUntilListening()) << fileText(err_);
  // logind's name was taken before Harkwell started.
  ASSERT_EQ(PrivateSystemBus::emitSleep(true), 0);
  // A connection without a name poses as logind: not shown.
  ASSERT_EQ(
      PrivateSystemBus::run({"gdbus", "emit", "--system", "-o", "/org/freedesktop/login1", "-s",
                             "org.freedesktop.login1.Manager.PrepareForSleep", "false"}),
      0);
  ASSERT_EQ(PrivateSystemBus::emitSleep(false), 0);
  // A name taken while Harkwell listens counts from then on.
  ASSERT_EQ(systemBus_.startMock("com.example.Late", "/late", logFile_), "");
  ASSERT_EQ(PrivateSystemBus::run({"gdbus", "call", "--system", "-d", "com.example.Late", "-o",
                                   "/late", "-m", "org.freedesktop.DBus.Mock.EmitSignal",
                                   "com.example.Late", "Ping", "s", "[<'hi'>]"}),
            0);
  EXPECT_EQ(finish(), 0);
  EXPECT_EQ(
      systemSignals("org.freedesktop.login1.Manager.PrepareForSleep"),
      (std::vector<std::string>{"org.freedesktop.login1 true", "org.freedesktop.login1 false"}))
      << fileText(out_);
  EXPECT_EQ(systemSignals("com.example.Late.Ping"),
            (std::vector<std::string>{"com.example.Late \"hi\""}))
      << fileText(out_);
}

}  // namespace
}  // namespace tarvel::test
