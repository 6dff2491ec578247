/*
 * Drives sound playback through a script: a record goes from the test into the script function
 * doplay, which hands it to tarvel.playSound and logs the reply, and the test reads that reply
 * from the log. The effects are then checked on the sound object held in the applet's name table,
 * against a clock that the tests advance by hand, and in the list of events the listener fills.
 * The last test needs no applet and checks the search for a sound file by name in a temporary
 * folder tree.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "commands/notices/SoundNames.h"
#include "commands/notices/Sounds.h"
#include "support/AppletFixture.h"
#include "support/WavFiles.h"

namespace tarvel::testing {
namespace {

namespace fs = std::filesystem;

// tostring turns the boolean reply into the text "true" or "false", which is what play() returns.
const char* kSoundScript = R"(
  function doplay(r) tarvel.NSLog(tostring(tarvel.playSound(r))) end
)";

class SoundTest : public ::testing::Test {
 protected:
  // The tone is 2 seconds long, and the times in the tests are worked out from that. The listener
  // is set before a test plays its first sound, so events starts with the first load.
  SoundTest() : applet(kSoundScript) {
    fs::create_directories(applet.bundlePath() / "Contents/Resources");
    writeWav(applet.bundlePath() / "Contents/Resources/tone.wav", 2);
    applet.launch();
    applet.notices().sounds.setEventListener(
        [this](const platform::Sound& sound, const char* action) {
          // An event reads like "tone load 1". The id at the end tells a sound that was loaded
          // again from one that was kept.
          events.push_back(sound.name() + " " + action + " " + std::to_string(sound.id()));
        });
  }
  // playSound with the record; the reply as the script saw it.
  std::string play(const ScriptRecord& record) {
    // The count taken before the call separates a new reply from an old one: without it, a call
    // that logs nothing would hand back the reply of the call before.
    std::size_t before = applet.logLines().size();
    applet.delegate().doAppleScriptWithFunction("doplay", {ScriptValue(record)});
    return applet.logLines().size() > before ? applet.logLines().back() : "no reply";
  }
  // The pointer leads into the applet's own table, so look the entry up again after a step that
  // may drop it.
  const Sounds::Entry* entry(const std::string& name) {
    const auto& table = applet.delegate().sounds().nameToSoundDicDic();
    auto it = table.find(name);
    return it == table.end() ? nullptr : &it->second;
  }
  AppletFixture applet;
  std::vector<std::string> events;
};

ScriptRecord record(std::initializer_list<std::pair<const char*, ScriptValue>> entries) {
  ScriptRecord out;
  for (const auto& [key, value] : entries) out.set(key, value);
  return out;
}

TEST_F(SoundTest, ANamedSoundLoadsPlaysAndIsControlledAsTheSameObject) {
  // Keys and command words come in mixed case here and in lower case further on; both spellings
  // must be understood.
  EXPECT_EQ(play(record({{"Sound", "tone"}})), "true");
  ASSERT_TRUE(entry("tone"));
  platform::Sound* sound = entry("tone")->sound.get();
  EXPECT_TRUE(sound->isPlaying());
  EXPECT_EQ(sound->duration(), 2);
  applet.loop().advance(0.5);
  EXPECT_DOUBLE_EQ(sound->currentTime(), 0.5) << "the position follows the clock";
  EXPECT_EQ(play(record({{"sound", "tone"}, {"COMMAND", "Pause"}})), "true");
  EXPECT_EQ(entry("tone")->sound.get(), sound) << "the loaded sound is kept";
  EXPECT_TRUE(sound->isPaused());
  // Five seconds is longer than the whole tone, so a position that still moved while paused would
  // have run to the end.
  applet.loop().advance(5);
  EXPECT_DOUBLE_EQ(sound->currentTime(), 0.5);
  play(record({{"sound", "tone"}, {"command", "pauseresume"}}));
  EXPECT_TRUE(sound->isPlaying());
  play(record({{"sound", "tone"}, {"command", "pauseresume"}}));
  EXPECT_TRUE(sound->isPaused()) << "pauseresume toggles";
  // The position is set to 1.5 and the sound resumes, so the next 0.5 s brings it exactly to its
  // length of 2 s.
  play(record({{"sound", "tone"}, {"command", "resume"}, {"currenttime", 1.5}}));
  applet.loop().advance(0.5);
  EXPECT_FALSE(sound->isPlaying()) << "it ended at its length";
  // pauseresume is reported as the plain pause or resume it led to, and setting the position adds
  // no event.
  EXPECT_EQ(events,
            (std::vector<std::string>{"tone load 1", "tone play 1", "tone pause 1", "tone resume 1",
                                      "tone pause 1", "tone resume 1", "tone finished 1"}));
  ASSERT_TRUE(entry("tone")) << "without release the sound stays loaded";
  play(record({{"sound", "tone"}, {"command", "stop"}}));
  EXPECT_EQ(events.size(), 7u) << "stopping a stopped sound does nothing";
}

TEST_F(SoundTest, LoopsRepeatUntilStoppedAndReleaseDropsItThenItLoadsAgain) {
  play(record({{"sound", "tone"}, {"loops", 1}, {"release", 1}, {"volume", 0.25}}));
  platform::Sound* sound = entry("tone")->sound.get();
  EXPECT_EQ(sound->volume(), 0.25);
  // 5 s is two full passes of 2 s and 1 s of the third. The end of a pass is no finish: release is
  // set, yet the sound must not be dropped there.
  applet.loop().advance(5);
  EXPECT_TRUE(sound->isPlaying());
  EXPECT_DOUBLE_EQ(sound->currentTime(), 1) << "5 s into a looping 2 s sound";
  // A restart (no command) stops first, but that stop is no finish: still loaded.
  play(record({{"sound", "tone"}, {"loops", 1}, {"release", 1}}));
  ASSERT_TRUE(entry("tone"));
  EXPECT_DOUBLE_EQ(entry("tone")->sound->currentTime(), 0);
  play(record({{"sound", "tone"}, {"command", "stop"}}));
  EXPECT_TRUE(entry("tone")) << "the new record has no release";
  // The stop is a key of its own here, not a value of command. The sound is already stopped by the
  // step before, and the entry goes all the same.
  play(record({{"sound", "tone"}, {"release", 1}, {"stop", 1}}));
  EXPECT_EQ(entry("tone"), nullptr) << "stopped with release set: dropped";
  play(record({{"sound", "tone"}}));
  ASSERT_TRUE(entry("tone"));
  // The id shows that this is a new object; comparing addresses would not, since freed memory can
  // be used again.
  EXPECT_EQ(entry("tone")->sound->id(), 2u) << "loaded afresh";
}

TEST_F(SoundTest, ReleaseAfterTheEndDropsTheSound) {
  play(record({{"sound", "tone"}, {"release", 1}}));
  applet.loop().advance(1.9);
  EXPECT_TRUE(entry("tone"));
  // 1.9 + 0.1 reaches the 2 s length. The finish alone drops the entry, with no further call from
  // the script.
  applet.loop().advance(0.1);
  EXPECT_EQ(entry("tone"), nullptr);
}

TEST_F(SoundTest, BadRecordsAnswerFalseAndValuesAreHeldToTheirRanges) {
  // The name "notes" leads to a file, but its content cannot be loaded as a sound.
  fs::path text = applet.bundlePath() / "Contents/Resources/notes.wav";
  std::ofstream(text) << "not a sound at all";
  fs::path floatWav = applet.bundlePath() / "float.wav";
  writeWav(floatWav, 1);
  {
    // Opening for both reading and writing keeps the bytes already there, where writing alone
    // would empty the file. The inner block closes the stream, so the changed byte is on disk
    // before the sound is played.
    std::fstream patch(floatWav, std::ios::in | std::ios::out | std::ios::binary);
    patch.seekp(20);
    patch.put(3);  // IEEE float: not PCM
  }
  struct Case {
    ScriptRecord record;
    const char* reply;
  };
  const Case cases[] = {
      {record({{"sound", ""}}), "false"},
      {record({{"sound", 5}}), "false"},
      {record({{"command", "play"}}), "false"},
      {record({{"sound", "/no/such/file.wav"}}), "false"},
      {record({{"sound", "no-such-sound-name"}}), "false"},
      {record({{"sound", "notes"}}), "false"},
      {record({{"sound", floatWav.string()}}), "false"},
      {record({{"sound", "tone"}, {"volume", 7}, {"currenttime", 99}, {"command", 3}}), "true"},
  };
  // Only the last case loads a sound, and the checks below look at the entry it leaves.
  for (const Case& c : cases) EXPECT_EQ(play(c.record), c.reply);
  applet.delegate().doAppleScriptWithFunction("doplay", {ScriptValue("not a record")});
  EXPECT_EQ(applet.logLines().back(), "false") << "a text is an empty record";
  EXPECT_EQ(applet.delegate().sounds().nameToSoundDicDic().size(), 1u) << "failures keep no entry";
  platform::Sound* sound = entry("tone")->sound.get();
  EXPECT_EQ(sound->volume(), 1);
  EXPECT_EQ(sound->currentTime(), 2) << "held to the length";
  EXPECT_FALSE(sound->isPlaying()) << "an unknown command does nothing";
  // These are the lower ends: -1 and -3 both become 0. The values are applied although the sound
  // is not playing and pause has nothing to halt.
  play(record({{"sound", "tone"}, {"volume", -1}, {"command", "pause"}, {"currenttime", -3}}));
  EXPECT_EQ(sound->volume(), 0);
  EXPECT_EQ(sound->currentTime(), 0);
}

TEST(SoundNames, TheAppletsOwnSoundWinsThenTheFreedesktopTheme) {
  fs::path root = fs::path(::testing::TempDir()) / "tarvel-sound-names";
  // Files left by an earlier run that broke off would change what the search finds.
  fs::remove_all(root);
  fs::create_directories(root / "Resources");
  fs::create_directories(root / "theme/freedesktop/stereo");
  // One byte will do, as the search goes by file name and does not need a playable sound.
  std::ofstream(root / "Resources/bell.oga") << "x";
  std::ofstream(root / "theme/freedesktop/stereo/bell.oga") << "x";
  std::ofstream(root / "theme/freedesktop/stereo/message.oga") << "x";
  // The first theme folder is not created, so the search has to pass over it and go on to the
  // second.
  std::vector<std::string> themes = {(root / "nothing").string(), (root / "theme").string()};
  std::string resources = (root / "Resources").string();
  EXPECT_EQ(soundFileForName("bell", resources, themes), resources + "/bell.oga");
  EXPECT_EQ(soundFileForName("message", resources, themes),
            (root / "theme/freedesktop/stereo/message.oga").string());
  EXPECT_EQ(soundFileForName("absent", resources, themes), std::nullopt);
  EXPECT_EQ(soundFileForName("", resources, themes), std::nullopt);
  fs::remove_all(root);
}

}  // namespace
}  // namespace tarvel::testing
