#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace tarvel::platform {

// A loaded sound. Every call comes from the main thread, and so does the finish call.
class Sound {
 public:
  virtual ~Sound() = default;
  // An id that names this sound object for as long as it lives.
  virtual std::uint64_t id() const = 0;
  virtual const std::string& path() const = 0;
  virtual void setName(const std::string& name) = 0;
  virtual const std::string& name() const = 0;

  // Plays from the current position.
  virtual void play() = 0;
  // Stops and goes back to the start; a stopped sound stays as it is.
  virtual void stop() = 0;
  virtual void pause() = 0;
  virtual void resume() = 0;
  // Started and not paused.
  virtual bool isPlaying() const = 0;
  virtual bool isPaused() const = 0;
  virtual void setLoops(bool loops) = 0;
  virtual bool loops() const = 0;
  // 0 to 1.
  virtual void setVolume(double volume) = 0;
  virtual double volume() const = 0;
  // Seconds from the start, 0 to the duration.
  virtual void setCurrentTime(double seconds) = 0;
  virtual double currentTime() const = 0;
  virtual double duration() const = 0;

  // Called when the sound ends by itself (not when it loops) or is stopped while playing
  // or paused; `finishedPlaying` tells which.
  void setFinishListener(std::function<void(bool finishedPlaying)> listener) {
    finishListener_ = std::move(listener);
  }

 protected:
  // The listener may drop the sound: it runs from a copy, and the caller touches the
  // sound no more after this call.
  void finished(bool finishedPlaying) {
    auto listener = finishListener_;
    if (listener) listener(finishedPlaying);
  }

 private:
  std::function<void(bool)> finishListener_;
};

// Loads sounds from files; playing them is the sound's business.
class SoundPlayer {
 public:
  virtual ~SoundPlayer() = default;
  // None when the file is missing or holds no sound this player can play.
  virtual std::unique_ptr<Sound> soundWithContentsOfFile(const std::string& path) = 0;
};

}  // namespace tarvel::platform
