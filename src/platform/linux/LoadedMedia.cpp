/*
 * Puts off loading the sound module until a sound is first asked for. Both public calls go through
 * loaded(), which makes one attempt and keeps two entry points from the module. Each call then
 * builds its object from its own entry point and keeps it, so a program that asks only for notice
 * sounds creates no player.
 */
#include "platform/linux/LoadedMedia.h"

#include <dlfcn.h>

#include <cstdio>

#include "platform/linux/ProgramModules.h"
#include "platform/media/MediaEntryPoints.h"

namespace tarvel::platform {

LoadedMedia::LoadedMedia(std::string applicationName, std::vector<std::string> folders)
    : applicationName_(std::move(applicationName)),
      folders_(folders.empty() ? programModuleFolders() : std::move(folders)) {}

// The module's objects go before the program's; the module itself stays.
LoadedMedia::~LoadedMedia() = default;

bool LoadedMedia::loaded() {
  // Later calls repeat the first outcome with no new attempt or message. Both entry points are
  // needed: a module with just one of them provides neither kind of sound.
  if (tried_) return createPlayer_ && createNoticeSounds_;
  tried_ = true;
  std::string error;
  void* module = openProgramModule("libtarvel-media.so", folders_, RTLD_NOW | RTLD_LOCAL, error);
  if (!module) {
    std::fprintf(stderr, "tarvel: no sounds: %s\n", error.c_str());
    return false;
  }
  createPlayer_ = ::dlsym(module, "tarvel_create_sound_player");
  createNoticeSounds_ = ::dlsym(module, "tarvel_create_notice_sounds");
  if (!createPlayer_ || !createNoticeSounds_) {
    std::fprintf(stderr, "tarvel: no sounds: the module has no entry point\n");
    return false;
  }
  return true;
}

std::unique_ptr<Sound> LoadedMedia::soundWithContentsOfFile(const std::string& path) {
  if (!player_ && loaded())
    player_.reset(reinterpret_cast<TarvelCreateSoundPlayer>(createPlayer_)());
  return player_ ? player_->soundWithContentsOfFile(path) : nullptr;
}

NoticeSounds* LoadedMedia::noticeSounds() {
  if (!noticeSounds_ && loaded())
    noticeSounds_.reset(
        reinterpret_cast<TarvelCreateNoticeSounds>(createNoticeSounds_)(applicationName_.c_str()));
  return noticeSounds_.get();
}

}  // namespace tarvel::platform
