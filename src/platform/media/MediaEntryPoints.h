#pragma once

#include "platform/Sounds.h"
#include "platform/media/NoticeSounds.h"

// The entry points of the sound module `libtarvel-media.so` (GStreamer and libcanberra),
// which the program loads at the first sound (platform/linux/LoadedMedia.h). Each returns
// a new object that the caller owns.
extern "C" {
using TarvelCreateSoundPlayer = tarvel::platform::SoundPlayer* (*)();
using TarvelCreateNoticeSounds = tarvel::platform::NoticeSounds* (*)(const char* applicationName);
}
