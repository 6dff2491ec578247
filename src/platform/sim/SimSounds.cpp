/*
 * Loads WAV files as sounds whose playback is only a matter of timing: a position is worked out
 * from the run loop's clock and no samples are read. The header parser supplies the length, and
 * the part still to play becomes the delay of a timer that ends the sound. Loading, playing,
 * pausing, resuming, stopping and finishing are told to the player's listener. The player must
 * outlive its sounds, since each holds a reference to it and cancels its timer through it.
 */
#include "platform/sim/SimSounds.h"

#include <algorithm>
#include <cstring>
#include <fstream>

namespace tarvel::platform {

namespace {
// Bytes 44 AC 00 00 give 68 + 172 * 256 = 44100. The top byte is widened before its shift, which
// could otherwise reach the sign bit of an int.
std::uint32_t little32(const unsigned char* bytes) {
  return bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) |
         (static_cast<std::uint32_t>(bytes[3]) << 24);
}
std::uint16_t little16(const unsigned char* bytes) {
  return static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8));
}
}  // namespace

std::optional<double> wavDurationOfFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  unsigned char header[12];
  if (!in.read(reinterpret_cast<char*>(header), 12)) return std::nullopt;
  if (std::memcmp(header, "RIFF", 4) != 0 || std::memcmp(header + 8, "WAVE", 4) != 0)
    return std::nullopt;
  std::uint32_t byteRate = 0;
  bool pcm = false;
  // Chunks until "data"; a file holds few, so a bound guards against a looping header.
  for (int chunk = 0; chunk < 64; ++chunk) {
    unsigned char head[8];
    if (!in.read(reinterpret_cast<char*>(head), 8)) return std::nullopt;
    std::uint32_t size = little32(head + 4);
    if (std::memcmp(head, "fmt ", 4) == 0) {
      if (size < 16) return std::nullopt;
      unsigned char format[16];
      if (!in.read(reinterpret_cast<char*>(format), 16)) return std::nullopt;
      pcm = little16(format) == 1 || little16(format) == 0xFFFE;
      byteRate = little32(format + 8);
      // The 16 bytes just read count towards the chunk's size, and a chunk of odd size is followed
      // by a pad byte: size 18 skips 2 more, size 19 skips 4.
      in.seekg(size - 16 + (size & 1), std::ios::cur);
    } else if (std::memcmp(head, "data", 4) == 0) {
      // Data that comes before a usable fmt chunk is refused, which also keeps a zero rate out of
      // the division. 176400 bytes at 88200 a second give 2.0.
      if (!pcm || byteRate == 0) return std::nullopt;
      return static_cast<double>(size) / byteRate;
    } else {
      in.seekg(size + (size & 1), std::ios::cur);
    }
    if (!in) return std::nullopt;
  }
  return std::nullopt;
}

class SimSound : public Sound {
 public:
  SimSound(SimSoundPlayer& player, std::uint64_t id, std::string path, double duration)
      : player_(player), id_(id), path_(std::move(path)), duration_(duration) {}
  // The timer's callback holds `this`, so it must not outlive the sound.
  ~SimSound() override { cancelEnd(); }

  std::uint64_t id() const override { return id_; }
  const std::string& path() const override { return path_; }
  void setName(const std::string& name) override {
    bool first = name_.empty();
    name_ = name;
    if (first) player_.report(*this, "load");
  }
  const std::string& name() const override { return name_; }

  void play() override {
    if (paused_) {
      resume();
      return;
    }
    if (playing_) return;
    playing_ = true;
    start();
    player_.report(*this, "play");
  }
  void stop() override {
    if (!playing_ && !paused_) return;
    cancelEnd();
    playing_ = paused_ = false;
    position_ = 0;
    player_.report(*this, "stop");
    finished(false);
  }
  void pause() override {
    if (!playing_ || paused_) return;
    // Must come before paused_ is set: from then on currentTime() returns position_ as it stands.
    position_ = currentTime();
    paused_ = true;
    cancelEnd();
    player_.report(*this, "pause");
  }
  void resume() override {
    if (!paused_) return;
    paused_ = false;
    start();
    player_.report(*this, "resume");
  }
  bool isPlaying() const override { return playing_ && !paused_; }
  bool isPaused() const override { return paused_; }
  void setLoops(bool loops) override { loops_ = loops; }
  bool loops() const override { return loops_; }
  void setVolume(double volume) override { volume_ = volume; }
  double volume() const override { return volume_; }
  void setCurrentTime(double seconds) override {
    position_ = std::clamp(seconds, 0.0, duration_);
    if (isPlaying()) start();
  }
  // While playing, position_ is where the current stretch began: position 2, anchor 100 and clock
  // 103 give 5. Without a loop the position stands still.
  double currentTime() const override {
    if (!isPlaying() || !player_.loop_) return position_;
    return std::min(duration_, position_ + (player_.loop_->now() - anchor_));
  }
  double duration() const override { return duration_; }

 private:
  // Plays on from position_: the end comes after the rest of the sound.
  void start() {
    // A seek during play arrives with a timer still pending. Dropping it keeps a single end: 10
    // seconds sought to 4 leave 6.
    cancelEnd();
    if (!player_.loop_) return;
    anchor_ = player_.loop_->now();
    endTimer_ = player_.loop_->addTimer(duration_ - position_, false, [this] { reachedEnd(); });
  }
  void cancelEnd() {
    if (endTimer_ && player_.loop_) player_.loop_->cancelTimer(endTimer_);
    endTimer_ = 0;
  }
  void reachedEnd() {
    // Cleared first so that start() does not cancel the timer that is running this. A looping
    // sound begins again at 0 without a report.
    endTimer_ = 0;
    position_ = 0;
    if (loops_) {
      start();
      return;
    }
    playing_ = paused_ = false;
    player_.report(*this, "finished");
    finished(true);  // may drop this sound: nothing after it
  }

  SimSoundPlayer& player_;
  std::uint64_t id_;
  std::string path_;
  std::string name_;
  double duration_;
  // Stays true through a pause; paused_ is never set without it.
  bool playing_ = false;
  bool paused_ = false;
  bool loops_ = false;
  double volume_ = 1;
  double position_ = 0;
  double anchor_ = 0;
  RunLoop::TimerId endTimer_ = 0;
};

std::unique_ptr<Sound> SimSoundPlayer::soundWithContentsOfFile(const std::string& path) {
  std::optional<double> duration = wavDurationOfFile(path);
  if (!duration) return nullptr;
  return std::make_unique<SimSound>(*this, nextId_++, path, *duration);
}

}  // namespace tarvel::platform
