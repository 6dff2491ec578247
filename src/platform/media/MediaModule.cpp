// The entry points of the sound module: the program loads it at the first sound an applet
// plays (or the first notice with a sound), so that an applet without sounds never maps
// GStreamer or libcanberra.
#include <type_traits>

#include "platform/media/CanberraNoticeSounds.h"
#include "platform/media/GstSoundPlayer.h"
#include "platform/media/MediaEntryPoints.h"

extern "C" __attribute__((visibility("default"))) tarvel::platform::SoundPlayer*
tarvel_create_sound_player() {
  return new tarvel::platform::GstSoundPlayer();
}

extern "C" __attribute__((visibility("default"))) tarvel::platform::NoticeSounds*
tarvel_create_notice_sounds(const char* applicationName) {
  return new tarvel::platform::CanberraNoticeSounds(applicationName ? applicationName : "");
}

static_assert(std::is_same_v<decltype(&tarvel_create_sound_player), TarvelCreateSoundPlayer>);
static_assert(std::is_same_v<decltype(&tarvel_create_notice_sounds), TarvelCreateNoticeSounds>);
