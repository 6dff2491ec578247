/*
 * Replays a stored item state through a status bar's setters, and compares images from the
 * cheapest test to the dearest.
 */
#include "platform/linux/TrayItemState.h"

namespace tarvel::platform {

// The length is not replayed, since createItem already takes it.
void applyTrayItemState(StatusBar& bar, const TrayItemState& state) {
  bar.setSendActionOn(state.sendActionOn);
  if (state.html)
    bar.setAttributedTitle(*state.html, state.htmlBaseURL, state.htmlPlainText);
  else
    bar.setTitle(state.title);
  bar.setToolTip(state.toolTip);
  bar.setImage(state.image);
  bar.setAlternateImage(state.alternateImage);
  bar.setMenu(state.menu);
}

bool sameImage(const std::optional<ImageModel>& a, const std::optional<ImageModel>& b) {
  if (!a || !b) return !a && !b;
  if (a->width != b->width || a->height != b->height || a->pixelWidth != b->pixelWidth ||
      a->pixelHeight != b->pixelHeight)
    return false;
  // Equal pointers include two null ones, so images both lacking pixels match when their sizes do.
  if (a->rgba == b->rgba) return true;
  return a->rgba && b->rgba && *a->rgba == *b->rgba;
}

}  // namespace tarvel::platform
