/*
 * Drives a GstSoundPlayer with generated files to check when GStreamer starts, what is refused as
 * a sound, and how play and pause change a sound's state. The first check depends on nothing else
 * in the process having initialised GStreamer, so it must stay ahead of the first file request.
 */
#include <gst/gst.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/linux/GstSoundPlayer.h"

namespace tarvel::platform {
namespace {

namespace fs = std::filesystem;

// A mono 16-bit PCM WAV of that many seconds at 8 kHz.
void writeWav(const fs::path& path, double seconds) {
  // Half a second is 4000 samples of 2 bytes, so 8000 bytes of silence; the RIFF size is then 36 +
  // 8000.
  std::uint32_t data = static_cast<std::uint32_t>(seconds * 8000) * 2;
  auto u32 = [](std::uint32_t v) {
    return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
  };
  // The strings that contain zero bytes are given their length of 4, as they would otherwise end
  // at the first zero.
  std::ofstream(path, std::ios::binary)
      << "RIFF" << u32(36 + data) << "WAVE"
      << "fmt " << u32(16) << std::string("\x01\x00\x01\x00", 4) << u32(8000) << u32(16000)
      << std::string("\x02\x00\x10\x00", 4) << "data" << u32(data) << std::string(data, '\0');
}

TEST(GstSoundPlayer, GStreamerStartsAtTheFirstSoundAndOnlyAudioFilesAreSounds) {
  // Nothing else in this program uses GStreamer: a player alone does not start it.
  GstSoundPlayer player;
  EXPECT_FALSE(gst_is_initialized()) << "an applet without sounds never starts GStreamer";

  fs::path folder = fs::path(::testing::TempDir()) / "tarvel-gst-player";
  fs::create_directories(folder);
  writeWav(folder / "tone.wav", 0.5);
  std::ofstream(folder / "text.wav") << "not a sound at all";

  EXPECT_EQ(player.soundWithContentsOfFile((folder / "missing.wav").string()), nullptr);
  EXPECT_TRUE(gst_is_initialized());
  EXPECT_EQ(player.soundWithContentsOfFile((folder / "text.wav").string()), nullptr);
  EXPECT_EQ(player.soundWithContentsOfFile(folder.string()), nullptr) << "a folder";

  std::unique_ptr<Sound> sound = player.soundWithContentsOfFile((folder / "tone.wav").string());
  ASSERT_NE(sound, nullptr);
  EXPECT_NEAR(sound->duration(), 0.5, 0.01);
  EXPECT_FALSE(sound->isPlaying());
  sound->play();
  EXPECT_TRUE(sound->isPlaying());
  sound->pause();
  EXPECT_TRUE(sound->isPaused());
  EXPECT_FALSE(sound->isPlaying());
  sound.reset();
  fs::remove_all(folder);
}

}  // namespace
}  // namespace tarvel::platform
