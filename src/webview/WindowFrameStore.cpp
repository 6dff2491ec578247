/*
 * Writes a window frame as four whole numbers under a key built from its name and reads it back,
 * treating missing defaults, an empty name or unreadable text as nothing saved.
 */
#include "webview/WindowFrameStore.h"

#include <cmath>
#include <cstdio>
#include <sstream>

namespace tarvel {

namespace {
std::string keyFor(const std::string& name) {
  return "NSWindow Frame " + name;
}
}  // namespace

void WindowFrameStore::saveFrame(const std::string& name, const platform::Rect& frame) {
  if (!defaults_ || name.empty()) return;
  char text[160];
  // Fractions are rounded: 100.6 is stored as "101".
  std::snprintf(text, sizeof text, "%.0f %.0f %.0f %.0f", frame.x, frame.y, frame.width,
                frame.height);
  const std::string value(text);
  auto current = defaults_->value(keyFor(name));
  // An equal text is not written again, which spares a synchronize for repeated reports of the
  // same frame.
  if (current && current->isText() && current->text() == value) return;
  defaults_->setValue(keyFor(name), ScriptValue(value));
  defaults_->synchronize();
}

std::optional<platform::Rect> WindowFrameStore::savedFrame(const std::string& name) const {
  if (!defaults_ || name.empty()) return std::nullopt;
  auto value = defaults_->value(keyFor(name));
  if (!value || !value->isText()) return std::nullopt;
  std::istringstream in(value->text());
  platform::Rect frame;
  if (!(in >> frame.x >> frame.y >> frame.width >> frame.height)) return std::nullopt;
  // The sizes are tested as !(x >= 0) so that NaN is refused as well.
  if (!std::isfinite(frame.x) || !std::isfinite(frame.y) || !(frame.width >= 0) ||
      !(frame.height >= 0))
    return std::nullopt;
  return frame;
}

}  // namespace tarvel
