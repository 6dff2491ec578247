#pragma once

#include <string>

#include "platform/media/NoticeSounds.h"

struct ca_context;

namespace tarvel::platform {

// Notice sounds through libcanberra, which hands them to the sound server. Without a
// context (no server library) nothing plays.
class CanberraNoticeSounds : public NoticeSounds {
 public:
  explicit CanberraNoticeSounds(const std::string& applicationName);
  ~CanberraNoticeSounds() override;
  CanberraNoticeSounds(const CanberraNoticeSounds&) = delete;
  CanberraNoticeSounds& operator=(const CanberraNoticeSounds&) = delete;

  void playFile(const std::string& path) override;
  void playEvent(const std::string& eventId) override;

 private:
  ca_context* context_ = nullptr;
};

}  // namespace tarvel::platform
