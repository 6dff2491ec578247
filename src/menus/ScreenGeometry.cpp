#include "menus/ScreenGeometry.h"

#include <cmath>

#include "values/NumberReading.h"

namespace tarvel {

namespace {

platform::Rect firstScreenFrame(const std::vector<platform::Screen>& screens) {
  return screens.empty() ? platform::Rect{} : screens.front().frame;
}

// Unflipped rectangles take their top edge in and leave their bottom edge out.
bool mouseInUnflippedRect(platform::Point p, const platform::Rect& r) {
  return p.x >= r.x && p.x < r.x + r.width && p.y > r.y && p.y <= r.y + r.height;
}

bool isCursorWord(const std::string& word) {
  return word.empty() || word == "cursor" || word == "mouse";
}

// A distance from the screen edge; one too large to be a number ("1e999") counts as 0,
// so that the menu opens on the screen rather than at infinity.
double edgeDistance(const std::string& word) {
  double distance = realFromText(word);
  return std::isfinite(distance) ? distance : 0;
}

}  // namespace

std::optional<platform::Screen> screenOnCursor(const platform::Screens& screens,
                                               const platform::InputState& input) {
  const std::vector<platform::Screen> list = screens.screens();
  const platform::Rect first = firstScreenFrame(list);
  const platform::Point cursor = input.cursorLocation();
  const platform::Point bottomLeft{cursor.x, first.y + first.height - cursor.y};
  for (const auto& screen : list)
    if (mouseInUnflippedRect(bottomLeft, screen.frame)) return screen;
  return std::nullopt;
}

platform::Rect carbonFrameRectFromCocoaFrameRect(const std::vector<platform::Screen>& screens,
                                                 const platform::Rect& rect) {
  const platform::Rect first = firstScreenFrame(screens);
  return {rect.x, first.height - first.y - rect.y - rect.height, rect.width, rect.height};
}

platform::Point contextMenuPosition(const std::string& positionX, const std::string& positionY,
                                    const platform::Screens& screens,
                                    const platform::InputState& input) {
  const std::vector<platform::Screen> list = screens.screens();
  const platform::Point cursor = input.cursorLocation();
  // Off every screen there is nothing to measure from; the first screen stands in.
  std::optional<platform::Screen> under = screenOnCursor(screens, input);
  platform::Rect reference = under ? under->frame : firstScreenFrame(list);
  const platform::Rect s = carbonFrameRectFromCocoaFrameRect(list, reference);

  platform::Point at;
  if (positionX == "center")
    at.x = s.x + 0.4 * s.width;
  else if (positionX == "left")
    at.x = s.x + 16;
  else if (positionX == "right")
    at.x = s.x + s.width - 16;
  else if (isCursorWord(positionX))
    at.x = cursor.x;
  else
    at.x = s.x + edgeDistance(positionX);

  if (positionY == "center")
    at.y = s.y + 0.5 * s.height;
  else if (positionY == "top")
    at.y = s.y + 16;
  else if (positionY == "bottom")
    at.y = s.y + s.height - 16;
  else if (isCursorWord(positionY))
    at.y = cursor.y;
  else
    at.y = s.y + edgeDistance(positionY);
  return at;
}

}  // namespace tarvel
