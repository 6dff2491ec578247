/*
 * Feeds made-up system events to the real program in virtual time and checks which handlers of an
 * applet they reach, and with what values. run() writes the script and the commands, starts the
 * program and parses its output; from() and logs() then cut the lines down to what a test
 * compares. kLogger subscribes to the kinds of event used here and logs its arguments as text, so
 * the log lines show both the order of the calls and how the JSON values were converted. No real
 * notification, network change or file change is needed.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/JsonValues.h"

namespace tarvel {
namespace {

namespace fs = std::filesystem;

// Runs the headless program in virtual time on a script and returns its output lines.
class NotificationDriver : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/tarvel-notify-XXXXXX";
    root = mkdtemp(pattern);
    bundle = root / "Probe.app";
    fs::create_directories(bundle / "Contents/Resources/Scripts");
  }
  void TearDown() override { fs::remove_all(root); }

  // An empty script keeps the main.scpt already in the bundle, which the example test needs. The
  // environment text is put before the command as shell assignments such as NAME=value, so it
  // holds for this one run and does not change the test process.
  std::vector<Json> run(const std::string& script, const std::string& input,
                        const std::string& environment = "") {
    if (!script.empty()) std::ofstream(bundle / "Contents/Resources/Scripts/main.scpt") << script;
    std::ofstream(root / "input") << input;
    std::string command = environment + " XDG_CONFIG_HOME='" + (root / "config").string() +
                          "' '" TARVEL_BINARY_DIR "/bin/tarvel' --headless --virtual-time '" +
                          bundle.string() + "' < '" + (root / "input").string() + "' > '" +
                          (root / "output").string() + "' 2>/dev/null";
    // std::system gives 0 when the shell ended normally with status 0, so one comparison covers
    // both a crash and an error exit.
    EXPECT_EQ(std::system(command.c_str()), 0);
    std::vector<Json> lines;
    std::ifstream output(root / "output");
    for (std::string line; std::getline(output, line);) lines.push_back(Json::parse(line));
    return lines;
  }
  // The lines from the first one holding `key` on.
  static std::vector<Json> from(const std::vector<Json>& lines, const char* key) {
    // When no line has the key, find_if returns the end and the result is an empty vector, which
    // callers have to rule out before indexing.
    auto it = std::find_if(lines.begin(), lines.end(),
                           [key](const Json& line) { return line.contains(key); });
    return {it, lines.end()};
  }
  // Keeps the order of the logs and drops answers, states and the rest, so a test can compare the
  // whole list exactly without counting ok lines.
  static std::vector<std::string> logs(const std::vector<Json>& lines) {
    std::vector<std::string> out;
    for (const auto& line : lines)
      if (line.contains("log")) out.push_back(line["log"]);
    return out;
  }

  fs::path root;
  fs::path bundle;
};

// A handler is named "do" plus the subscribed name, with each character that cannot stand in a Lua
// name turned into an underscore: State:/Network/Global/IPv4 runs doState__Network_Global_IPv4,
// where ":/" gives two. describe() sorts the keys because pairs() has no fixed order, and without
// that the expected texts would not be stable; the table {b = 1, a = {2}} becomes {a={1=2},b=1}.
// com.example.ping is listed twice on purpose of the first test, which expects two calls.
const char* kLogger = R"(
  function doinit()
    return {nsdistributednotificationlist = {"com.example.ping", "com.example.ping"},
            nsworkspacenotificationlist = {"NSWorkspaceDidWakeNotification",
              "NSWorkspaceDidLaunchApplicationNotification",
              "NSWorkspaceDidTerminateApplicationNotification",
              "NSWorkspaceDidActivateApplicationNotification",
              "NSWorkspaceDidDeactivateApplicationNotification"},
            scnotificationlist = {"State:/Network/Global/IPv4", "State:/Network/Interface"},
            fseventfolderlist = {"/tmp/w"}}
  end
  local function describe(v)
    if v == tarvel.missing then return "missing" end
    if type(v) ~= "table" then return tostring(v) end
    local keys = {}
    for k in pairs(v) do keys[#keys + 1] = k end
    table.sort(keys)
    local parts = {}
    for _, k in ipairs(keys) do parts[#parts + 1] = k .. "=" .. describe(v[k]) end
    return "{" .. table.concat(parts, ",") .. "}"
  end
  function docom_example_ping(name, object, info) tarvel.NSLog(name .. " " .. describe(object) .. " " .. describe(info)) end
  function doNSWorkspaceDidWakeNotification(name, object, info) tarvel.NSLog("wake " .. describe(object) .. " " .. describe(info)) end
  local function app(kind) return function(name, object, info) tarvel.NSLog(kind .. " " .. info.processIdentifier .. " " .. tostring(info.localizedName)) end end
  doNSWorkspaceDidLaunchApplicationNotification = app("launch")
  doNSWorkspaceDidTerminateApplicationNotification = app("terminate")
  doNSWorkspaceDidActivateApplicationNotification = app("activate")
  doNSWorkspaceDidDeactivateApplicationNotification = app("deactivate")
  function doState__Network_Global_IPv4(v) tarvel.NSLog("ipv4 " .. describe(v)) end
  function doState__Network_Interface(v) tarvel.NSLog("interfaces " .. describe(v)) end
  function dofsevent(paths) tarvel.NSLog("fsevent " .. table.concat(paths, " ")) end
)";

TEST_F(NotificationDriver, DistributedNotificationsRunEverySubscriptionAfterWhichTheyAnswer) {
  // The fields after the name are the object and the info. The last command uses a name nobody
  // subscribed to and is still answered with ok.
  auto lines = run(kLogger,
                   "distributed com.example.ping hello {\"PersistentID\": 1234, \"on\": true, "
                   "\"list\": [1]}\n"
                   "distributed \"com.example.ping\" 2.5\n"
                   "distributed com.example.ping null null\n"
                   "distributed com.example.ping [1] {}\n"
                   "distributed com.example.other x\n");
  // Both subscriptions run before the single ok. In the info, PersistentID 1234 is 4D2 in
  // hexadecimal and arrives padded to sixteen digits, true arrives as 1, and the list is dropped.
  // As the object, 2.5 is kept, while null and a list both arrive as missing; an info that is null
  // or left out arrives as an empty table.
  std::vector<Json> expected = {
      {{"log", "com.example.ping hello {PersistentID=00000000000004D2,on=1}"}},
      {{"log", "com.example.ping hello {PersistentID=00000000000004D2,on=1}"}},
      {{"ok", true}},
      {{"log", "com.example.ping 2.5 {}"}},
      {{"log", "com.example.ping 2.5 {}"}},
      {{"ok", true}},
      {{"log", "com.example.ping missing {}"}},
      {{"log", "com.example.ping missing {}"}},
      {{"ok", true}},
      {{"log", "com.example.ping missing {}"}},
      {{"log", "com.example.ping missing {}"}},
      {{"ok", true}},
      {{"ok", true}},
  };
  auto tail = from(lines, "log");
  // More lines may follow the expected ones, but there must be enough of them for the indexes in
  // the loop.
  ASSERT_GE(tail.size(), expected.size()) << Json(lines).dump();
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(tail[i], expected[i]) << i;
}

TEST_F(NotificationDriver, MalformedCommandsAnswerAnError) {
  // These break the form of a command in different ways: an argument is absent, has the wrong
  // type, holds one wrong element, or is followed by something extra.
  const char* bad[] = {
      "distributed",
      "distributed 5",
      "distributed {\"a\": 1}",
      "distributed n o [1]",
      "distributed n o {} extra",
      "workspace",
      "workspace n [1]",
      "workspace n {\"NSWorkspaceApplicationKey\": 3}",
      "folder-changed",
      "folder-changed \"/tmp/w/a\"",
      "folder-changed [\"/tmp/w/a\", 3]",
      "folder-changed [] []",
      "dynamic-store",
      "dynamic-store [1]",
      "dynamic-store {} {}",
  };
  std::string input;
  for (const char* line : bad) input += std::string(line) + "\n";
  auto lines = run(kLogger, input);
  auto answers = from(lines, "error");
  ASSERT_GE(answers.size(), std::size(bad)) << Json(lines).dump();
  // Answers are matched by position, so a malformed command that was accepted would put another
  // kind of line in its place and fail here under its own text.
  for (std::size_t i = 0; i < std::size(bad); ++i)
    EXPECT_TRUE(answers[i].contains("error")) << bad[i] << ": " << answers[i].dump();
}

TEST_F(NotificationDriver, WorkspaceNotificationsAndWorldApplications) {
  // The first two commands deliver a notification directly; the two world commands give the full
  // list of running applications, and the program works out the notifications from the difference
  // to the list before.
  auto lines =
      run(kLogger,
          "workspace NSWorkspaceDidWakeNotification {\"n\": 1, \"PersistentID\": 5}\n"
          "workspace NSWorkspaceDidLaunchApplicationNotification {\"NSWorkspaceApplicationKey\": "
          "{\"name\": \"Editor\", \"pid\": 77}}\n"
          "world {\"applications\": [{\"name\": \"A\", \"pid\": 1, \"active\": true}, {\"name\": "
          "\"B\", \"pid\": 2}]}\n"
          "world {\"applications\": [{\"name\": \"B\", \"pid\": 2, \"active\": true}, {\"name\": "
          "\"C\", \"pid\": 3}]}\n");
  // Here PersistentID stays 5, unlike in a distributed notification. Editor came from a direct
  // notification and not from a list, so the first world command does not report it as terminated.
  // That command launches A and B and activates A. In the second, A is gone, C is new and B is
  // active: terminations come first, then launches, then the change of the active application,
  // with A deactivated although it has already terminated. B was there before and is not launched
  // again.
  std::vector<std::string> expected = {"wake missing {PersistentID=5,n=1}",
                                       "launch 77 Editor",
                                       "launch 1 A",
                                       "launch 2 B",
                                       "activate 1 A",
                                       "terminate 1 A",
                                       "launch 3 C",
                                       "deactivate 1 A",
                                       "activate 2 B"};
  EXPECT_EQ(logs(lines), expected) << Json(lines).dump();
}

TEST_F(NotificationDriver, StoreChangesAndTheirState) {
  auto lines = run(kLogger,
                   "state\n"
                   "dynamic-store {\"State:/Network/Interface\": {\"Interfaces\": [\"lo\"]}, "
                   "\"Other\": 1, \"State:/Network/Global/IPv4\": {\"PrimaryInterface\": \"v0\", "
                   "\"Router\": \"192.0.2.1\"}}\n"
                   "dynamic-store {\"State:/Network/Interface\": {\"Interfaces\": [\"lo\"]}}\n"
                   "dynamic-store {\"State:/Network/Global/IPv4\": null}\n");
  auto state = from(lines, "state");
  ASSERT_FALSE(state.empty());
  const Json& s = state[0]["state"];
  // A name subscribed twice is listed twice; the duplicates are not merged.
  EXPECT_EQ(s["distributedNotifications"], (Json{"com.example.ping", "com.example.ping"}));
  EXPECT_EQ(s["workspaceNotifications"].size(), 5u);
  EXPECT_EQ(s["scNotificationKeys"],
            (Json{"State:/Network/Global/IPv4", "State:/Network/Interface"}));
  EXPECT_EQ(s["watchedFolders"], (Json{"/tmp/w"}));
  // The first command logs its two subscribed keys in the order it gives them, not in the order of
  // subscription, and passes over Other. The second repeats the value already stored, so no
  // handler runs. The null in the third removes the key, and the handler gets missing.
  EXPECT_EQ(logs(lines), (std::vector<std::string>{"interfaces {Interfaces={1=lo}}",
                                                   "ipv4 {PrimaryInterface=v0,Router=192.0.2.1}",
                                                   "ipv4 missing"}));
}

TEST_F(NotificationDriver, FolderChangesArriveOneSecondAfterTheFirstInOneCall) {
  // The first change starts a wait of one second, and the one at 0.5 s joins it without starting
  // it again, so the handler runs at 1.0 s.
  auto lines = run(kLogger,
                   "folder-changed [\"/tmp/w/a\", \"/tmp/wx/b\", \"/tmp/w/sub/c\"]\n"
                   "advance 0.5\n"
                   "folder-changed [\"/tmp/w/d\", \"/tmp/w/new/e\"]\n"
                   "advance 0.5\n"
                   "advance 5\n");
  // The log stands before the fourth ok because it comes during the second advance. Files are
  // reported as their folders with a closing slash, once each and in order of arrival: /tmp/w/d
  // adds nothing to /tmp/w/, and /tmp/wx/b is left out because /tmp/wx merely begins like the
  // watched /tmp/w. The last advance of five seconds brings no further call.
  std::vector<Json> expected = {
      {{"ok", true}}, {{"ok", true}},
      {{"ok", true}}, {{"log", "fsevent /tmp/w/ /tmp/w/sub/ /tmp/w/new/"}},
      {{"ok", true}}, {{"ok", true}}};
  auto tail = from(lines, "ok");
  ASSERT_GE(tail.size(), expected.size()) << Json(lines).dump();
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(tail[i], expected[i]) << i;
}

TEST_F(NotificationDriver, StateWithoutSubscriptions) {
  auto lines = run("function doinit() end\n", "state\n");
  auto state = from(lines, "state");
  ASSERT_FALSE(state.empty());
  const Json& s = state[0]["state"];
  // Without a subscription the store keys are null, whereas the other three lists are empty
  // arrays.
  EXPECT_EQ(s["scNotificationKeys"], nullptr);
  EXPECT_EQ(s["watchedFolders"], Json::array());
  EXPECT_EQ(s["workspaceNotifications"], Json::array());
  EXPECT_EQ(s["distributedNotifications"], Json::array());
}

// The example applet, from a copy (quitting saves its properties into its script).
TEST_F(NotificationDriver, FolderWatcherExampleCountsChangesAndListsFolders) {
  fs::remove_all(bundle);
  fs::copy(fs::path(TARVEL_SOURCE_DIR) / "examples/FolderWatcher.app", bundle,
           fs::copy_options::recursive);
  // The empty script leaves the example's own in use, and the variable tells it which folder to
  // watch. The test creates no such folder; the paths come from the command alone.
  auto lines = run("",
                   "state\n"
                   "folder-changed [\"/watched/a.txt\", \"/watched/photos/b.jpg\", \"/else/c\"]\n"
                   "advance 1\n"
                   "state\n",
                   "TARVEL_WATCH_FOLDER=/watched");
  auto states = from(lines, "state");
  ASSERT_GE(states.size(), 1u) << Json(lines).dump();
  EXPECT_EQ(states[0]["state"]["watchedFolders"], (Json{"/watched"}));
  EXPECT_EQ(states[0]["state"]["statusItem"]["title"], "Changes: 0");
  EXPECT_EQ(logs(lines),
            (std::vector<std::string>{"changed: /watched/", "changed: /watched/photos/"}));
  Json last;
  for (const auto& line : lines)
    if (line.contains("state")) last = line["state"]["statusItem"];
  // Two folders changed but arrived in one call, and the title counts calls.
  EXPECT_EQ(last["title"], "Changes: 1");
  const Json& items = last["menu"]["items"];
  ASSERT_GE(items.size(), 4u) << last.dump();
  EXPECT_EQ(items[0]["title"], "Watching /watched");
  // The later folder of the call stands above the earlier one, so the list has the newest entry on
  // top.
  EXPECT_EQ(items[2]["title"], "/watched/photos/");
  EXPECT_EQ(items[3]["title"], "/watched/");
}

}  // namespace
}  // namespace tarvel
