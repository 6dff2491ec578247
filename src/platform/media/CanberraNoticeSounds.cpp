/*
 * Plays notice sounds through one libcanberra context held for the object's lifetime; each call
 * passes its properties as a list ended by a null pointer.
 */
#include "platform/media/CanberraNoticeSounds.h"

#include <canberra.h>

namespace tarvel::platform {

CanberraNoticeSounds::CanberraNoticeSounds(const std::string& applicationName) {
  if (ca_context_create(&context_) != CA_SUCCESS) {
    // Null marks the failure: both play methods and the destructor test for it before touching
    // libcanberra.
    context_ = nullptr;
    return;
  }
  ca_context_change_props(context_, CA_PROP_APPLICATION_NAME, applicationName.c_str(), nullptr);
}

CanberraNoticeSounds::~CanberraNoticeSounds() {
  if (context_) ca_context_destroy(context_);
}

void CanberraNoticeSounds::playFile(const std::string& path) {
  if (!context_) return;
  ca_context_play(context_, 0, CA_PROP_MEDIA_FILENAME, path.c_str(), CA_PROP_EVENT_DESCRIPTION,
                  "notice", nullptr);
}

void CanberraNoticeSounds::playEvent(const std::string& eventId) {
  if (!context_) return;
  ca_context_play(context_, 0, CA_PROP_EVENT_ID, eventId.c_str(), CA_PROP_EVENT_DESCRIPTION,
                  "notice", nullptr);
}

}  // namespace tarvel::platform
