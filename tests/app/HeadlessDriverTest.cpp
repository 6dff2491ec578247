/*
 * Runs the built tarvel program headless on a throwaway bundle, feeds it driver commands as
 * standard input and compares the JSON lines it prints. Each test first writes a main script whose
 * handlers log or return values, then calls run(), which blocks until the program ends and hands
 * back its status, parsed output and error text. Because events and answers share one output
 * stream, the tests compare lines by position and so check their order too. The last two tests
 * need no process: they call the command line tokenizer and the JSON conversion directly.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/CommandLineTokens.h"
#include "app/JsonValues.h"

namespace tarvel {
namespace {

namespace fs = std::filesystem;

// Runs the tarvel program on a bundle with the given input and returns its exit status
// and its standard output lines.
struct ProgramRun {
  // Stays -1 unless the shell that ran the command exited normally.
  int status = -1;
  std::vector<Json> lines;
  std::string errorOutput;
};

// Gives each test its own temporary folder holding the bundle, the settings and the redirected
// streams, all deleted afterwards. The bundle starts without a main script, so a test that wants
// the applet to start must call writeScript() before run().
class HeadlessProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp fills in the X characters in place, so this has to be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/tarvel-driver-XXXXXX";
    root = mkdtemp(pattern);
    bundle = root / "Probe.app";
    fs::create_directories(bundle / "Contents/Resources/Scripts");
  }
  void TearDown() override { fs::remove_all(root); }

  void writeScript(const std::string& source) {
    std::ofstream(bundle / "Contents/Resources/Scripts/main.scpt") << source;
  }

  ProgramRun run(const std::vector<std::string>& arguments, const std::string& input) {
    // The temporary stream closes at the end of this statement, so the input is complete on disk
    // before the command reads it.
    std::ofstream(root / "input") << input;
    // The settings folder lies under `root`, which keeps runs away from the user's own
    // configuration yet lets two runs in one test share what they saved.
    std::string command =
        "XDG_CONFIG_HOME='" + (root / "config").string() + "' '" TARVEL_BINARY_DIR "/bin/tarvel'";
    // Arguments are wrapped in single quotes for the shell; one that itself contains a single
    // quote would break the command.
    for (const auto& argument : arguments) command += " '" + argument + "'";
    command += " < '" + (root / "input").string() + "' > '" + (root / "output").string() +
               "' 2> '" + (root / "errors").string() + "'";
    ProgramRun result;
    int raw = std::system(command.c_str());
    result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    std::ifstream output(root / "output");
    // Every output line must be JSON: parse throws on anything else, an empty line included, and
    // the test fails there.
    for (std::string line; std::getline(output, line);) result.lines.push_back(Json::parse(line));
    std::stringstream errors;
    errors << std::ifstream(root / "errors").rdbuf();
    result.errorOutput = errors.str();
    return result;
  }

  fs::path root;
  fs::path bundle;
};

TEST_F(HeadlessProgram, AnswersEveryCommandOnceAndEndsWithTermination) {
  writeScript(R"(
    function doinit() tarvel.NSLog("hello") return {idlesec = 2} end
    function doidle() tarvel.NSLog("idle") end
    function doclickmenubaritem() tarvel.NSLog("clicked") end
    function dohandlerecho(r) return {result = r.value} end
  )");
  // With an idle interval of 2 seconds, advancing the virtual clock by 4 fires doidle twice, and
  // both log lines precede the "ok" of the advance. The class and ID of a send may be quoted or
  // bare.
  ProgramRun r = run({"--headless", "--virtual-time", bundle.string()},
                     "state\nadvance 4\nclick\nsend \"Dict\" \"SetV\" [\"d\", \"k\", 5]\n"
                     "send Dict GetV [\"d\",\"k\"]\nsend Debu gLog "
                     "{\"a\":[1,{\"$code\":\"msng\"}]}\nnonsense\nquit\n");
  EXPECT_EQ(r.status, 0);
  std::vector<Json> expected = {
      {{"log", "hello"}},   {{"state", nullptr}},  // compared by key below
      {{"log", "idle"}},    {{"log", "idle"}},    {{"ok", true}},
      {{"log", "clicked"}}, {{"ok", true}},       {{"reply", nullptr}, {"none", true}},
      {{"reply", 5}},
  };
  // Fourteen lines at least: eight commands get one answer each, the script and gLog add five log
  // lines, and the termination line closes the output.
  ASSERT_GE(r.lines.size(), expected.size() + 5);
  for (std::size_t i = 0; i < expected.size(); ++i) {
    if (i == 1) {
      ASSERT_TRUE(r.lines[1].contains("state"));
      const Json& state = r.lines[1]["state"];
      EXPECT_EQ(state["timers"]["idle"], 2.0);
      EXPECT_TRUE(state["statusItem"].is_null());
      EXPECT_EQ(state["eventList"], Json::array({"*"}));
      continue;
    }
    EXPECT_EQ(r.lines[i], expected[i]) << "line " << i;
  }
  EXPECT_EQ(r.lines[9]["log"], "{\n    a = (\n        1,\n        'msng'\n    );\n}");
  EXPECT_EQ(r.lines[10], (Json{{"reply", nullptr}, {"none", true}}));
  // The unknown command gets an error as its answer, and the driver reads on: the next line
  // answers the quit.
  EXPECT_TRUE(r.lines[11].contains("error"));
  EXPECT_EQ(r.lines[12], (Json{{"ok", true}}));
  EXPECT_EQ(r.lines.back(), (Json{{"terminated", true}}));
  EXPECT_NE(r.errorOutput.find("] hello"), std::string::npos)
      << "log lines also go to standard error";
}

TEST_F(HeadlessProgram, WorldSetsScreensCursorModifiersAndApplications) {
  writeScript(R"(
    function doprobe(r, active, host)
      return {result = {active.name, active.cursorX, #active.screenList, active.modifierKeyList[1]}}
    end
    function dohandlerprobe(r, active, host) return doprobe(r, active, host) end
    function doinit() end
  )");
  ProgramRun r = run({"--headless", "--virtual-time", bundle.string()},
                     "world "
                     "{\"screens\":[{\"x\":0,\"y\":0,\"width\":800,\"height\":600},{\"x\":800,"
                     "\"y\":0,\"width\":640,\"height\":480}],"
                     "\"cursor\":{\"x\":12.9,\"y\":3},\"modifiers\":[\"shift\"],"
                     "\"applications\":[{\"name\":\"Editor\",\"bundleIdentifier\":\"org.example."
                     "Editor\",\"pid\":9,\"path\":\"/opt/Editor.app\",\"active\":true}]}\n"
                     "send Info AApp\nquit\n");
  ASSERT_GE(r.lines.size(), 3u);
  EXPECT_EQ(r.lines[0], (Json{{"ok", true}}));
  const Json& active = r.lines[1]["reply"];
  EXPECT_EQ(active["localizedName"], "Editor");
  // The cursor position 12.9 reaches the applet as the whole number 12.
  EXPECT_EQ(active["cursorX"], 12);
  EXPECT_EQ(active["screenList"].size(), 2u);
  EXPECT_EQ(active["screenList"][1]["x"], 800);
  EXPECT_EQ(active["modifierKeyList"], Json::array({"shift"}));
}

TEST_F(HeadlessProgram, QuitFromTheScriptAnswersFirstThenTerminates) {
  writeScript("function dohandlerbye() return {quit = 1} end\nfunction doinit() end\n");
  ProgramRun r = run({"--headless", "--virtual-time", bundle.string()},
                     "send TrVl RunH {\"handler\":\"bye\"}\nstate\n");
  // Exactly two lines: the `state` that follows in the input is never answered, since the
  // handler's quit ends the run first.
  ASSERT_EQ(r.lines.size(), 2u);
  EXPECT_EQ(r.lines[0], (Json{{"reply", nullptr}, {"none", true}}));
  EXPECT_EQ(r.lines[1], (Json{{"terminated", true}}));
}

TEST_F(HeadlessProgram, EndOfInputQuitsAndRealTimeWaitWorks) {
  writeScript(
      "function doinit() return {doaftersec = {handler = 'x', sec = 0.2}} end\n"
      "function doaftersecx() tarvel.NSLog('fired') end\nfunction doquit() tarvel.NSLog('bye') "
      "end\n");
  // Without --virtual-time the wait takes real time; 0.5 seconds outlasts the 0.2 second timer, so
  // "fired" comes before the "ok". The input holds no quit, so doquit runs because the input
  // ended.
  ProgramRun r = run({"--headless", bundle.string()}, "wait 0.5\n");
  ASSERT_EQ(r.lines.size(), 4u) << Json(r.lines).dump();
  EXPECT_EQ(r.lines[0], (Json{{"log", "fired"}}));
  EXPECT_EQ(r.lines[1], (Json{{"ok", true}}));
  EXPECT_EQ(r.lines[2], (Json{{"log", "bye"}}));
  EXPECT_EQ(r.lines[3], (Json{{"terminated", true}}));
}

TEST_F(HeadlessProgram, StoreAndPropertiesComeBackInTheNextRun) {
  writeScript(R"(
    properties = properties or {}
    function doinit()
      properties.runs = (properties.runs or 0) + 1
      tarvel.NSLog("run " .. properties.runs .. " stored " .. tostring(tarvel.DictgetValue{"d", "k", "none"}))
      tarvel.DictsetValue{"d", "k", properties.runs * 10}
      return {savedict = 1}
    end
  )");
  ProgramRun first = run({"--headless", "--virtual-time", bundle.string()}, "quit\n");
  // The same fixture folder serves both runs, so the second finds runs = 1 and the stored 10 (1 *
  // 10) left by the first, and logs "run 2 stored 10".
  ProgramRun second = run({"--headless", "--virtual-time", bundle.string()}, "quit\n");
  ASSERT_FALSE(first.lines.empty());
  ASSERT_FALSE(second.lines.empty());
  EXPECT_EQ(first.lines[0], (Json{{"log", "run 1 stored none"}}));
  EXPECT_EQ(second.lines[0], (Json{{"log", "run 2 stored 10"}}));
  EXPECT_TRUE(fs::exists(root / "config/tarvel/local.tarvel.Probe.plist"));
}

TEST_F(HeadlessProgram, BadBundlesAndOptionsExitWithStatusTwo) {
  EXPECT_EQ(run({"--headless", (root / "Missing.app").string()}, "").status, 2);
  // This has to come before writeScript(): the bundle folder exists, but its main script does not
  // yet. The option checks below need the script in place, so that the option alone explains the
  // status.
  EXPECT_EQ(run({"--headless", bundle.string()}, "").status, 2) << "no main script";
  writeScript("function doinit() end\n");
  EXPECT_EQ(run({"--bogus", bundle.string()}, "").status, 2);
  // Here --virtual-time is refused because --headless is not given with it.
  EXPECT_EQ(run({"--virtual-time", bundle.string()}, "").status, 2);
  ProgramRun none = run({}, "");
  EXPECT_EQ(none.status, 2);
  EXPECT_NE(none.errorOutput.find("usage"), std::string::npos);
}

TEST(DriverTokens, WordsAndJsonArguments) {
  std::string command, error;
  auto arguments =
      tokenizeDriverLine(R"(send "Dict" GetV ["a", {"b": 1}] 2.5 true)", command, error);
  ASSERT_TRUE(arguments);
  EXPECT_EQ(command, "send");
  // The array counts as one argument despite the spaces inside it: "Dict", GetV, the array, 2.5
  // and true make five.
  ASSERT_EQ(arguments->size(), 5u);
  EXPECT_EQ((*arguments)[0].json, Json("Dict"));
  EXPECT_EQ((*arguments)[1].word, "GetV");
  // A bare word that is not JSON carries no JSON value, unlike the quoted "Dict" or the literal
  // true.
  EXPECT_FALSE((*arguments)[1].json);
  EXPECT_EQ((*arguments)[2].json, Json::parse(R"(["a", {"b": 1}])"));
  EXPECT_EQ((*arguments)[3].json, Json(2.5));
  EXPECT_EQ((*arguments)[4].json, Json(true));
  EXPECT_FALSE(tokenizeDriverLine("send [1, 2", command, error));
  EXPECT_FALSE(error.empty());
}

TEST(JsonValues, RoundTripKeepsKindsAndOrder) {
  Json json =
      Json::parse(R"({"z": 1, "a": [1.5, "t", null, true, {"$code": "msng"}], "big": 9999999999})");
  ScriptValue value = scriptValueFromJson(json);
  ASSERT_TRUE(value.isRecord());
  // "z" is first in the text but would come second if the keys were sorted.
  EXPECT_EQ(value.record().entries()[0].first.text, "z");
  EXPECT_TRUE(value.record().find("a")->list()[4].isMissing());
  // 9999999999 is above 2147483647, the largest 32-bit signed value, so it needs the 64-bit
  // storage.
  EXPECT_EQ(value.record().find("big")->storage(), ScriptValue::Storage::Int64);
  EXPECT_EQ(jsonFromScriptValue(value), json);
}

}  // namespace
}  // namespace tarvel
