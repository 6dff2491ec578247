#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/RunLoop.h"
#include "platform/Sounds.h"

namespace tarvel::platform {

// The length in seconds of a WAV file (RIFF, PCM) from its header; none for any other
// file.
std::optional<double> wavDurationOfFile(const std::string& path);

class SimSound;

// Sounds on the simulated desktop: WAV files load with their header's length, and a
// sound's position follows the loop's clock while it plays.
class SimSoundPlayer : public SoundPlayer {
 public:
  void setRunLoop(RunLoop* loop) { loop_ = loop; }
  std::unique_ptr<Sound> soundWithContentsOfFile(const std::string& path) override;

  // Called with the sound and "load", "play", "pause", "resume", "stop" or "finished".
  void setEventListener(std::function<void(const Sound&, const char* action)> listener) {
    listener_ = std::move(listener);
  }

 private:
  friend class SimSound;
  void report(const Sound& sound, const char* action) {
    if (listener_) listener_(sound, action);
  }

  RunLoop* loop_ = nullptr;
  std::uint64_t nextId_ = 1;
  std::function<void(const Sound&, const char*)> listener_;
};

}  // namespace tarvel::platform
