#pragma once

#include <string>

namespace tarvel::platform {

// The short sounds that come with notices, played by the desktop's sound server as event
// sounds (their streams carry the event's description and the application's name).
class NoticeSounds {
 public:
  virtual ~NoticeSounds() = default;
  // A sound file, played as it is.
  virtual void playFile(const std::string& path) = 0;
  // A sound of the desktop's sound theme, by its event name ("message-new-instant").
  virtual void playEvent(const std::string& eventId) = 0;
};

}  // namespace tarvel::platform
