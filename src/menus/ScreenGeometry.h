#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/Geometry.h"
#include "platform/InputState.h"
#include "platform/Screens.h"

namespace tarvel {

// The screen that holds the mouse cursor, in the platform's screen order, or none when
// the cursor is on no screen. A point on a screen's top edge is on it, one on its bottom
// or right edge is not (the unflipped mouse-in-rectangle rule).
std::optional<platform::Screen> screenOnCursor(const platform::Screens& screens,
                                               const platform::InputState& input);

// A rectangle in bottom-left screen coordinates in top-left ones, whose origin is the
// top-left corner of the first screen: (x, F.height - F.y - y - h, w, h).
platform::Rect carbonFrameRectFromCocoaFrameRect(const std::vector<platform::Screen>& screens,
                                                 const platform::Rect& rect);

// Where a context menu opens, in top-left screen coordinates, for the position words of
// the menu lines. The reference is the screen under the cursor (the first screen when
// the cursor is on none). Horizontally "center" is 40 % across, "left" and "right" 16
// points from the edges; vertically "center" is half-way, "top" and "bottom" 16 points
// from the edges; "cursor", "mouse" and the empty text put it at the cursor; any other
// text is a distance from the screen's left or top edge (its leading number, 0 without
// one). The words are compared exactly.
platform::Point contextMenuPosition(const std::string& positionX, const std::string& positionY,
                                    const platform::Screens& screens,
                                    const platform::InputState& input);

}  // namespace tarvel
