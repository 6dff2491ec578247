#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/MenuModel.h"
#include "platform/StatusBar.h"

namespace tarvel::platform {

// What a tray item shows, as the host last set it. A plain title replaces a styled one
// and the other way round, whichever came last.
struct TrayItemState {
  double length = kVariableStatusItemLength;
  std::uint64_t sendActionOn = 0;
  std::string title;
  std::optional<std::string> html;
  std::optional<std::string> htmlBaseURL;
  std::string htmlPlainText;
  std::string toolTip;
  std::optional<ImageModel> image;
  std::optional<ImageModel> alternateImage;
  std::shared_ptr<const MenuModel> menu;

  // The text the tray shows for the title.
  const std::string& shownTitle() const { return html ? htmlPlainText : title; }

  // How many actions one click sends for the send-action mask: one on mouse-up for the
  // default mask 0, else one for each of mouse-down and mouse-up that it holds.
  int actionsPerClick() const {
    if (sendActionOn == 0) return 1;
    return ((sendActionOn & mouseEventMask::kLeftMouseDown) ? 1 : 0) +
           ((sendActionOn & mouseEventMask::kLeftMouseUp) ? 1 : 0);
  }
};

// Replays a state onto a status bar whose item was just created.
void applyTrayItemState(StatusBar& bar, const TrayItemState& state);

// Whether two images show the same pixels at the same size (shared pixels are not
// compared byte by byte).
bool sameImage(const std::optional<ImageModel>& a, const std::optional<ImageModel>& b);

// What the item's icon is drawn from: the image, else the title at the item's length.
// Two equal sources draw the same pixels, so an unchanged one is not drawn or sent again.
struct TrayIconSource {
  std::optional<ImageModel> image;
  std::string title;
  double length = kVariableStatusItemLength;

  static TrayIconSource of(const TrayItemState& state) {
    return {state.image, state.image ? std::string() : state.shownTitle(), state.length};
  }
  bool operator==(const TrayIconSource& other) const {
    return sameImage(image, other.image) && title == other.title && length == other.length;
  }
};

}  // namespace tarvel::platform
