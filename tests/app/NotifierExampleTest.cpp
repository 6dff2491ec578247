/*
 * Drives the Notifier example applet through reminders, notices, chimes and opened files, using
 * typed commands in virtual time. Each test works on a fresh copy of the applet and makes one call
 * of run, which returns the output as JSON lines. The tests pick out the events of one kind with
 * eventsOf, so they can count and index them whatever other lines stand in between.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "app/JsonValues.h"

namespace tarvel {
namespace {

namespace fs = std::filesystem;

// The Notifier example driven headless on a copy (an applet writes its properties back).
class NotifierExample : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/tarvel-notifier-XXXXXX";
    root = mkdtemp(pattern);
    fs::copy(TARVEL_SOURCE_DIR "/examples/Notifier.app", root / "Notifier.app",
             fs::copy_options::recursive);
  }
  void TearDown() override { fs::remove_all(root); }

  std::vector<Json> run(const std::string& input) {
    std::ofstream(root / "input") << input;
    std::string command = "XDG_CONFIG_HOME='" + (root / "config").string() +
                          "' '" TARVEL_BINARY_DIR "/bin/tarvel' --headless --virtual-time '" +
                          (root / "Notifier.app").string() + "' < '" + (root / "input").string() +
                          "' > '" + (root / "output").string() + "' 2> /dev/null";
    int status = std::system(command.c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    std::vector<Json> lines;
    std::ifstream output(root / "output");
    for (std::string line; std::getline(output, line);) lines.push_back(Json::parse(line));
    return lines;
  }
  // Returns the values under the key, not the whole lines, in the order they were printed.
  static std::vector<Json> eventsOf(const std::vector<Json>& lines, const char* key) {
    std::vector<Json> events;
    for (const auto& line : lines)
      if (line.contains(key)) events.push_back(line[key]);
    return events;
  }

  fs::path root;
};

TEST_F(NotifierExample, ARemindersNoticeChimesAndItsButtonSetsItAgain) {
  // The reminder takes 10 s. At 9.9 s it is still pending, and the next 0.3 s carry the clock past
  // it. The action button sets it once more, 10.2 s later the second notice is out, and closing
  // that one sets nothing: the last 20 s would be enough for a third.
  std::vector<Json> lines =
      run("click\n"
          "choose menu [\"Remind me in 10 seconds\"]\n"
          "advance 9.9\n"
          "state\n"
          "advance 0.3\n"
          "click-notice 1 action\n"
          "advance 10.2\n"
          "click-notice 2 close\n"
          "advance 20\n"
          "state\n"
          "quit\n");
  std::vector<Json> notices = eventsOf(lines, "notice");
  ASSERT_EQ(notices.size(), 2u) << "the button set the reminder once more; closing did not";
  EXPECT_EQ(notices[0]["title"], "Reminder");
  EXPECT_EQ(notices[0]["body"], "10 seconds are up");
  EXPECT_EQ(notices[0]["actionButton"], "Again");
  EXPECT_EQ(notices[0]["sound"], nullptr) << "the applet plays its own chime";
  std::vector<Json> sounds = eventsOf(lines, "sound");
  // Each reminder chimes, so there can be more than three events. The ones checked belong to the
  // first chime.
  ASSERT_GE(sounds.size(), 3u);
  EXPECT_EQ(sounds[0]["action"], "load");
  EXPECT_EQ(sounds[1]["action"], "play");
  EXPECT_EQ(sounds[2]["action"], "finished");
  std::vector<Json> states = eventsOf(lines, "state");
  ASSERT_EQ(states.size(), 2u);
  EXPECT_EQ(states[0]["statusItem"]["title"], "⏰ 10 s");
  // The state gives the delay the timer was set with, not the time left, which is just 0.1 s here.
  EXPECT_EQ(states[0]["timers"]["runAfter"]["Remind"], 10);
  EXPECT_EQ(states[1]["statusItem"]["title"], "⏰ 2");
  EXPECT_EQ(states[1]["notices"], Json::array());
  EXPECT_TRUE(states[1]["sounds"].contains("chime"));
}

TEST_F(NotifierExample, AUrlSetsAReminderAndOpenedFilesAreAnnounced) {
  // The 3.2 s take the clock past the reminder set by the URL, whose %20 arrives as a space. The
  // short advance after open-files lets the second notice be delivered before it is clicked;
  // numbering runs on across both kinds, so it is notice 2.
  std::vector<Json> lines =
      run("open-url \"notifier:remind?sec=3&text=Tea%20time\"\n"
          "advance 3.2\n"
          "open-files [\"/etc/hostname\"]\n"
          "advance 0.1\n"
          "click-notice 2\n"
          "quit\n");
  std::vector<Json> notices = eventsOf(lines, "notice");
  ASSERT_EQ(notices.size(), 2u);
  EXPECT_EQ(notices[0]["body"], "Tea time");
  EXPECT_EQ(notices[1]["title"], "Opened with Notifier");
  EXPECT_EQ(notices[1]["body"], "1 file(s)");
  std::vector<Json> actions = eventsOf(lines, "clickAction");
  // Only the file notice was clicked, so the reminder's notice adds no action.
  ASSERT_EQ(actions.size(), 1u);
  EXPECT_EQ(actions[0], (Json{{"action", "openfile"}, {"target", "/etc/hostname"}}));
}

}  // namespace
}  // namespace tarvel
