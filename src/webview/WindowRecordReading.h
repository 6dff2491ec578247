#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/Geometry.h"
#include "values/ScriptValue.h"

namespace tarvel {

// Pure readings of a window record's values: style names, level words, position words and
// the frame a record asks for.

// Window levels by name, as the platform orders its windows.
namespace windowLevel {
inline constexpr std::int64_t kStatus = 25;
inline constexpr std::int64_t kFloating = 3;
inline constexpr std::int64_t kNormal = 0;
inline constexpr std::int64_t kDesktopIcon = -2147483603;
inline constexpr std::int64_t kDesktop = -2147483623;
}  // namespace windowLevel

// Style bits.
inline constexpr std::uint64_t kTitledStyle = 1;
inline constexpr std::uint64_t kDefaultStyle = 27;  // titled, closable, resizable, utility

// The style mask of a list of style names (any letter case); none or an empty list gives
// the default style. Unknown names and items that are not texts add nothing.
std::uint64_t styleMaskWithArray(const ScriptList* names);

// The level a (lower-cased) level text begins with, or none.
std::optional<std::int64_t> levelForWord(const std::string& lowercased);

// a + b held at the ends of the 64-bit range.
std::int64_t saturatedAdd(std::int64_t a, std::int64_t b);

// What a frame is computed from besides the record.
struct FrameInputs {
  platform::Rect current;  // the window's frame now (bottom-left coordinates)
  platform::Point cursor;  // the pointer, top-left coordinates
  double menuBarScreenHeight = 0;
  double titleBarHeight = 0;  // frame height minus content height
  bool isNew = false;
  bool restored = false;  // a saved frame was applied
};

// The frame that a (lower-cased) window record's geometry keys give.
platform::Rect frameForRecord(const ScriptRecord& record, const FrameInputs& inputs);

// The boolean a text reads as: after leading white space, an optional sign and leading
// zeros, it begins with Y, y, T, t or a digit from 1 to 9.
bool textBoolValue(const std::string& text);

}  // namespace tarvel
