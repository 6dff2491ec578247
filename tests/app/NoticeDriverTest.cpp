/*
 * Feeds commands to the headless program and checks its answers about notices, sounds, opened
 * files, URLs and text services. One script, written in SetUp, serves all the tests: its handlers
 * log or return something that shows in the output. Each call of run is a new process in virtual
 * time, and its output comes back as one JSON value per line. The tests then look at lines by
 * position, so a command added to an input, or one more line printed by the program, shifts the
 * indices after it.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/JsonValues.h"
#include "support/WavFiles.h"

namespace tarvel {
namespace {

namespace fs = std::filesystem;

class NoticeDriver : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/tarvel-notice-driver-XXXXXX";
    root = mkdtemp(pattern);
    bundle = root / "Probe.app";
    fs::create_directories(bundle / "Contents/Resources/Scripts");
    // The commands reach these handlers by name: RunH with "post" runs dohandlerpost, and a click
    // on a notice whose handler is "hello" runs donotificationhello with that notice.
    std::ofstream(bundle / "Contents/Resources/Scripts/main.scpt") << R"(
      function doinit() end
      function dohandlerpost(r) tarvel.postNotification(r.notice) end
      function donotificationhello(n) tarvel.NSLog("hello " .. n.title) end
      function dotextservice(t) return {replaceText = t .. "!"} end
      function doopenfile(p) tarvel.NSLog("open " .. #p) end
      function doopenurl(u) tarvel.NSLog("url " .. u) end
    )";
    // The sound has to be still playing after 0.25 s and over by 1.25 s, as the sound test expects
    // both.
    tarvel::testing::writeWav(bundle / "Contents/Resources/beep.wav", 1);
  }
  void TearDown() override { fs::remove_all(root); }

  // Expects the program to end with status 0 and every line of its standard output to be JSON, as
  // parse throws on other text. Standard error is dropped.
  std::vector<Json> run(const std::string& input) {
    std::ofstream(root / "input") << input;
    std::string command = "XDG_CONFIG_HOME='" + (root / "config").string() +
                          "' '" TARVEL_BINARY_DIR "/bin/tarvel' --headless --virtual-time '" +
                          bundle.string() + "' < '" + (root / "input").string() + "' > '" +
                          (root / "output").string() + "' 2>/dev/null";
    EXPECT_EQ(std::system(command.c_str()), 0);
    std::vector<Json> lines;
    std::ifstream output(root / "output");
    for (std::string line; std::getline(output, line);) lines.push_back(Json::parse(line));
    return lines;
  }

  fs::path root, bundle;
};

// The first notice is absent from the state until time advances, and its line then comes before
// the answer to the advance. It has no action button, so that click is refused and the notice
// stays. The plain click reports the URL action, runs the handler and uses the notice up: the
// second click finds no notice 1.
TEST_F(NoticeDriver, NoticesAreDeliveredClickedAndShownInTheState) {
  std::vector<Json> lines =
      run("send TrVl RunH {\"handler\":\"post\",\"notice\":{\"title\":\"T\",\"subtitle\":\"S\","
          "\"informativeText\":\"B\",\"handler\":\"hello\",\"openurl\":\"https://x.org\"}}\n"
          "state\n"
          "advance 0.1\n"
          "click-notice 1 action\n"
          "click-notice 1\n"
          "click-notice 1\n"
          "click-notice one\n"
          "send TrVl RunH {\"handler\":\"post\",\"notice\":{\"postNotificationType\":\"Growl\","
          "\"title\":\"G\",\"sticky\":1}}\n"
          "state\n"
          "click-notice 2 close\n"
          "quit\n");
  // Stops the test before it reads past the end of the vector when the program printed too little.
  ASSERT_GE(lines.size(), 15u);
  EXPECT_EQ(lines[1]["state"]["notices"], Json::array()) << "not yet delivered";
  EXPECT_EQ(lines[1]["state"]["growlNotificationNames"], nullptr);
  const Json& notice = lines[2]["notice"];
  EXPECT_EQ(notice["id"], 1);
  EXPECT_EQ(notice["service"], "center");
  EXPECT_EQ(notice["title"], "T");
  EXPECT_EQ(notice["subtitle"], "S");
  EXPECT_EQ(notice["body"], "B");
  EXPECT_EQ(notice["actionButton"], nullptr);
  EXPECT_EQ(notice["sound"], "DefaultSoundName");
  EXPECT_EQ(notice["record"]["handler"], "hello");
  EXPECT_EQ(lines[3], (Json{{"ok", true}}));
  EXPECT_EQ(lines[4], (Json{{"error", "notice 1 has no action button"}}));
  EXPECT_EQ(lines[5],
            (Json{{"clickAction", {{"action", "openurl"}, {"target", "https://x.org"}}}}));
  EXPECT_EQ(lines[6], (Json{{"log", "hello T"}}));
  EXPECT_EQ(lines[7], (Json{{"ok", true}}));
  EXPECT_EQ(lines[8], (Json{{"error", "no notice 1"}}));
  EXPECT_TRUE(lines[9].contains("error"));
  // This notice comes out before any advance, unlike the first one, which needed time to pass.
  EXPECT_EQ(lines[10]["notice"]["service"], "growl");
  EXPECT_EQ(lines[10]["notice"]["sticky"], true);
  EXPECT_EQ(lines[10]["notice"]["description"], "");
  EXPECT_EQ(lines[12]["state"]["growlNotificationNames"], Json::array({"Message"}));
  // Only the Growl notice is left, as the click removed the first. It took the next number, so the
  // close command names it as 2.
  EXPECT_EQ(lines[12]["state"]["notices"].size(), 1u);
  EXPECT_EQ(lines[13], (Json{{"ok", true}}));
}

TEST_F(NoticeDriver, SoundsReportTheirEventsAndState) {
  std::vector<Json> lines =
      run("send Play Snd_ {\"sound\":\"beep\",\"volume\":0.5}\n"
          "advance 0.25\n"
          "state\n"
          "advance 1\n"
          "send Play Snd_ {\"sound\":\"nothing\"}\n"
          "quit\n");
  ASSERT_GE(lines.size(), 8u);
  EXPECT_EQ(lines[0], (Json{{"sound", {{"name", "beep"}, {"id", 1}, {"action", "load"}}}}));
  EXPECT_EQ(lines[1], (Json{{"sound", {{"name", "beep"}, {"id", 1}, {"action", "play"}}}}));
  EXPECT_EQ(lines[2], (Json{{"reply", true}}));
  const Json& sound = lines[4]["state"]["sounds"]["beep"];
  EXPECT_EQ(sound["playing"], true);
  EXPECT_EQ(sound["paused"], false);
  EXPECT_EQ(sound["volume"], 0.5);
  // The position can be compared exactly because the sound follows the virtual clock, which was
  // moved by just 0.25.
  EXPECT_EQ(sound["position"], 0.25);
  EXPECT_NE(sound["path"].get<std::string>().find("beep.wav"), std::string::npos);
  // The further advance of 1 carries the sound past its end, so this event is printed ahead of the
  // advance's own answer.
  EXPECT_EQ(lines[5], (Json{{"sound", {{"name", "beep"}, {"id", 1}, {"action", "finished"}}}}));
  EXPECT_EQ(lines[7], (Json{{"reply", false}}));
}

TEST_F(NoticeDriver, FilesUrlsAndServicesRunTheirHandlers) {
  std::vector<Json> lines =
      run("open-files [\"/etc/hostname\", 5, \"/no/such\"]\n"
          "open-url tarvel:go?x=1\n"
          "service-text \"some text\"\n"
          "service {\"text\": \"b\", \"url\": \"x:y\"}\n"
          "state\n"
          "open-files \"/etc\"\n"
          "service-url\n"
          "service {\"files\": 3}\n"
          "quit\n");
  ASSERT_GE(lines.size(), 9u);
  // The handler logs the length of its list: of the three entries, one a number and one a path
  // that does not exist, a single one reaches it.
  EXPECT_EQ(lines[0], (Json{{"log", "open 1"}}));
  EXPECT_EQ(lines[1], (Json{{"ok", true}}));
  EXPECT_EQ(lines[2], (Json{{"log", "url tarvel:go?x=1"}}));
  EXPECT_EQ(lines[4], (Json{{"ok", true}, {"replacement", "some text!"}}));
  EXPECT_EQ(lines[5], (Json{{"ok", true}, {"replacement", "b!"}})) << "text wins over the URL";
  // The state holds the replacement from the latest service call, not the "some text!" of the one
  // before.
  EXPECT_EQ(lines[6]["state"]["serviceReplaceString"], "b!");
  // The three malformed commands, a bare string for the file list, a missing URL and a number for
  // files, are each answered with an error, and the program goes on reading.
  EXPECT_TRUE(lines[7].contains("error"));
  EXPECT_TRUE(lines[8].contains("error"));
  EXPECT_TRUE(lines[9].contains("error"));
}

}  // namespace
}  // namespace tarvel
