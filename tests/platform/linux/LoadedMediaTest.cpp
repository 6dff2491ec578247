/*
 * Checks that LoadedMedia brings in its sound module, and GStreamer with it, at the first request
 * for a sound, and that without a usable module it plays nothing and says so once. The memory map
 * of the process is the evidence for the first part. That evidence holds only while no earlier
 * code of the same process has loaded the libraries.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "platform/linux/LoadedMedia.h"
#include "support/WavFiles.h"

namespace tarvel::platform {
namespace {

namespace fs = std::filesystem;

using tarvel::testing::writeWav;

// Reads the process's own memory map and looks for the text anywhere in it, so a name without
// version or folder is enough.
bool mapped(const std::string& library) {
  std::ifstream maps("/proc/self/maps");
  std::stringstream text;
  text << maps.rdbuf();
  return text.str().find(library) != std::string::npos;
}

// A folder of this test's own (test runs may overlap), removed at the end.
struct ScratchFolder {
  explicit ScratchFolder(const std::string& name) {
    // mkdtemp overwrites the six X in place, so pattern holds the real name afterwards.
    std::string pattern = (fs::path(::testing::TempDir()) / (name + "-XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("no scratch folder");
    path = pattern;
  }
  ~ScratchFolder() {
    // Removal errors are taken as a code, since an exception leaving a destructor would end the
    // program. A test may have removed the folder already, which is no error.
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
  fs::path path;
};

// Each test runs in a process of its own (ctest), so nothing loaded the module before.
TEST(LoadedMedia, TheSoundModuleIsMappedOnlyFromTheFirstSoundAndOnlyAudioFilesAreSounds) {
  LoadedMedia media("Probe");
  for (const char* library : {"libtarvel-media", "libgstreamer-1.0", "libcanberra"})
    EXPECT_FALSE(mapped(library)) << library << " is mapped before any sound";

  ScratchFolder scratch("tarvel-loaded-media");
  const fs::path& folder = scratch.path;
  writeWav(folder / "tone.wav", 0.5);
  std::ofstream(folder / "text.wav") << "not a sound at all";

  // A request for a missing file is enough to map the module and GStreamer.
  EXPECT_EQ(media.soundWithContentsOfFile((folder / "missing.wav").string()), nullptr);
  EXPECT_TRUE(mapped("libtarvel-media"));
  EXPECT_TRUE(mapped("libgstreamer-1.0"));
  EXPECT_EQ(media.soundWithContentsOfFile((folder / "text.wav").string()), nullptr);
  EXPECT_EQ(media.soundWithContentsOfFile(folder.string()), nullptr) << "a folder";

  std::unique_ptr<Sound> sound = media.soundWithContentsOfFile((folder / "tone.wav").string());
  ASSERT_NE(sound, nullptr);
  EXPECT_NEAR(sound->duration(), 0.5, 0.01);
  EXPECT_FALSE(sound->isPlaying());
  sound->play();
  EXPECT_TRUE(sound->isPlaying());
  sound->pause();
  EXPECT_TRUE(sound->isPaused());
  EXPECT_FALSE(sound->isPlaying());
  sound.reset();

  EXPECT_NE(media.noticeSounds(), nullptr);
  EXPECT_TRUE(mapped("libcanberra"));
  fs::remove_all(folder);
}

TEST(LoadedMedia, WithoutAUsableModuleNothingPlaysAndThatIsSaidOnce) {
  const bool gstreamerBefore = mapped("libgstreamer-1.0");  // by another test of this process
  ScratchFolder scratch("tarvel-no-media");
  const fs::path& folder = scratch.path;
  writeWav(folder / "tone.wav", 0.5);
  fs::create_directories(folder / "garbage");
  std::ofstream(folder / "garbage/libtarvel-media.so") << "not a library";
  fs::create_directories(folder / "other");
  // A library that loads but is not the module, reached through a symbolic link.
  fs::create_symlink("/lib/x86_64-linux-gnu/libm.so.6", folder / "other/libtarvel-media.so");
  struct Case {
    fs::path modules;
    const char* says;
  } cases[] = {
      {folder / "empty", "tarvel: no sounds: "},
      {folder / "garbage", "tarvel: no sounds: "},
      {folder / "other", "tarvel: no sounds: the module has no entry point"},
  };
  for (const Case& c : cases) {
    fs::create_directories(c.modules);
    ::testing::internal::CaptureStderr();
    {
      LoadedMedia media("Probe", {c.modules.string()});
      // Six requests meet the same failure; the single line counted below shows that it is
      // reported once per LoadedMedia object.
      for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(media.soundWithContentsOfFile((folder / "tone.wav").string()), nullptr);
        EXPECT_EQ(media.noticeSounds(), nullptr);
      }
    }
    std::string said = ::testing::internal::GetCapturedStderr();
    // rfind from position 0 can match only at the start, so this is a test for a prefix.
    EXPECT_EQ(said.rfind(c.says, 0), 0u) << c.modules << ": " << said;
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
  }
  EXPECT_EQ(mapped("libgstreamer-1.0"), gstreamerBefore);
  fs::remove_all(folder);
}

}  // namespace
}  // namespace tarvel::platform
