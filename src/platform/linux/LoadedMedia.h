#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/Sounds.h"
#include "platform/media/NoticeSounds.h"

namespace tarvel::platform {

// The desktop's sounds and notice sounds, from the module `libtarvel-media.so` loaded at
// the first sound: GStreamer, libcanberra and the libraries they bring are mapped only by
// applets that play sounds. Without the module no sound loads and notices stay silent,
// which is said once on standard error. The module stays mapped once loaded (GStreamer
// does not support being unloaded).
class LoadedMedia : public SoundPlayer {
 public:
  // `folders`: where the module is looked for (programModuleFolders() by default).
  explicit LoadedMedia(std::string applicationName, std::vector<std::string> folders = {});
  ~LoadedMedia() override;
  LoadedMedia(const LoadedMedia&) = delete;
  LoadedMedia& operator=(const LoadedMedia&) = delete;

  // None also when the module cannot be loaded.
  std::unique_ptr<Sound> soundWithContentsOfFile(const std::string& path) override;
  // The notice sounds; null when the module cannot be loaded.
  NoticeSounds* noticeSounds();

 private:
  // Opens the module at the first need; false when it cannot be loaded.
  bool loaded();

  std::string applicationName_;
  std::vector<std::string> folders_;
  bool tried_ = false;
  void* createPlayer_ = nullptr;  // the module's entry points
  void* createNoticeSounds_ = nullptr;
  std::unique_ptr<SoundPlayer> player_;
  std::unique_ptr<NoticeSounds> noticeSounds_;
};

}  // namespace tarvel::platform
