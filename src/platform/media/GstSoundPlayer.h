#pragma once

#include <memory>
#include <string>

#include "platform/Sounds.h"

namespace tarvel::platform {

// Sounds played by GStreamer's playbin on the default audio sink (which falls back to a
// fake sink that keeps time when there is no sound server or card). A load waits for the
// preroll, at most 2 seconds: a file that does not preroll is no sound. Stopping pauses
// and seeks to the start; looping seeks to the start at the end.
class GstSoundPlayer : public SoundPlayer {
 public:
  std::unique_ptr<Sound> soundWithContentsOfFile(const std::string& path) override;

 private:
  bool initialized_ = false;
  std::uint64_t nextId_ = 1;
};

}  // namespace tarvel::platform
