#include "events/KeyNames.h"

#include <optional>

#include "values/RecordHelpers.h"

namespace tarvel {

namespace {

// The names of keys that type no character, and the punctuation names, which give the
// keys carrying those characters on a Japanese keyboard ("¥" and the backslash both name
// the yen key).
constexpr std::pair<const char*, std::uint16_t> kKeyNames[] = {
    {"tab", 48},     {"space", 49},     {"delete", 51},
    {"esc", 53},     {"return", 36},    {"keypad enter", 76},
    {"home", 115},   {"end", 119},      {"left", 123},
    {"right", 124},  {"up", 126},       {"down", 125},
    {"pageup", 116}, {"pagedown", 121}, {"help", 114},
    {"/", 44},       {"f1", 122},       {"f2", 120},
    {"f3", 99},      {"f4", 118},       {"f5", 96},
    {"f6", 97},      {"f7", 98},        {"f8", 100},
    {"f9", 101},     {"f10", 109},      {"f11", 103},
    {"f12", 111},    {"f13", 105},      {"f14", 107},
    {"f15", 113},    {"f16", 106},      {"f17", 64},
    {"f18", 79},     {"f19", 80},       {"-", 27},
    {"^", 24},       {"\u00a5", 93},    {"\\", 93},
    {"@", 33},       {"[", 30},         {";", 41},
    {":", 39},       {".", 47},         {"]", 42},
    {",", 43},       {"_", 94},
};

// The text as one UTF-16 unit: one code point of the Basic Multilingual Plane in valid
// UTF-8 (no surrogate), or none.
std::optional<char16_t> singleUtf16Unit(const std::string& text) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  std::size_t size = text.size();
  if (size == 1 && bytes[0] < 0x80) return bytes[0];
  auto continuation = [&](std::size_t i) { return (bytes[i] & 0xC0) == 0x80; };
  if (size == 2 && bytes[0] >= 0xC2 && bytes[0] < 0xE0 && continuation(1))
    return static_cast<char16_t>(((bytes[0] & 0x1F) << 6) | (bytes[1] & 0x3F));
  if (size == 3 && (bytes[0] & 0xF0) == 0xE0 && continuation(1) && continuation(2)) {
    unsigned unit = ((bytes[0] & 0x0F) << 12) | ((bytes[1] & 0x3F) << 6) | (bytes[2] & 0x3F);
    if (unit < 0x800 || (unit >= 0xD800 && unit < 0xE000)) return std::nullopt;
    return static_cast<char16_t>(unit);
  }
  return std::nullopt;
}

}  // namespace

void KeyNames::buildTables() {
  built_ = true;
  for (const auto& [name, code] : kKeyNames) keyNameTable_.emplace(name, code);
  if (!layout_) return;
  // Ascending, so that of two keys giving the same character the higher code wins.
  for (int code = 0; code <= 128; ++code)
    if (auto character = layout_->characterOfKey(code))
      layoutCharacterTable_[*character] = static_cast<std::uint16_t>(code);
}

std::uint16_t KeyNames::NSStringToKeyCode(const std::string& text) {
  if (!built_) buildTables();
  if (auto it = keyNameTable_.find(lowercaseText(text)); it != keyNameTable_.end())
    return it->second;
  if (auto unit = singleUtf16Unit(text)) {
    if (auto it = layoutCharacterTable_.find(*unit); it != layoutCharacterTable_.end())
      return it->second;
  }
  return kNoKey;
}

}  // namespace tarvel
