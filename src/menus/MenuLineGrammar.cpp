#include "menus/MenuLineGrammar.h"

#include <string_view>

namespace tarvel {

namespace {

enum class Value {
  None,       // the word alone decides
  Line,       // a value up to the end of the first line
  LongValue,  // a value that takes the following lines too
};

struct Rule {
  MenuLineKind kind;
  std::string_view word;  // the start of every line the directive fits
  Value value;
};

constexpr Rule kRules[] = {
    {MenuLineKind::ContextMenuPositionX, "---contextMenuPositionX ", Value::Line},
    {MenuLineKind::ContextMenuPositionY, "---contextMenuPositionY ", Value::Line},
    {MenuLineKind::ImageMaxWidth, "---imageMaxWidth ", Value::Line},
    {MenuLineKind::ImageMaxHeight, "---imageMaxHeight ", Value::Line},
    {MenuLineKind::FontSize, "---fontSize ", Value::Line},
    {MenuLineKind::BaseURL, "---baseURL ", Value::Line},
    {MenuLineKind::Submenu, "---submenu", Value::None},
    {MenuLineKind::EndSubmenu, "---end submenu", Value::None},
    {MenuLineKind::Disable, "---disable", Value::None},
    {MenuLineKind::State, "---state ", Value::Line},
    {MenuLineKind::Image, "---image ", Value::Line},
    {MenuLineKind::Image, "---icon ", Value::Line},
    {MenuLineKind::Tag, "---tag ", Value::Line},
    {MenuLineKind::SeparatorItem, "---separatorItem", Value::None},
    {MenuLineKind::Html, "---html ", Value::LongValue},
    {MenuLineKind::Title, "---title ", Value::LongValue},
};

// The length of the value that starts at `from`: up to the first character that ends it.
// Line breaks (\n, \r) end only a one-line value; vertical tab, form feed, U+0085 (C2 85)
// and U+2028/U+2029 (E2 80 A8/A9) end both. No lead byte of these is a continuation byte,
// so a malformed sequence before one never hides it.
std::size_t valueLength(const std::string& line, std::size_t from, Value value) {
  std::size_t at = from;
  for (; at < line.size(); ++at) {
    const auto byte = static_cast<unsigned char>(line[at]);
    if (byte == '\n' || byte == '\r') {
      if (value == Value::Line) break;
    } else if (byte == '\v' || byte == '\f') {
      break;
    } else if (byte == 0xc2 && at + 1 < line.size() &&
               static_cast<unsigned char>(line[at + 1]) == 0x85) {
      break;
    } else if (byte == 0xe2 && at + 2 < line.size() &&
               static_cast<unsigned char>(line[at + 1]) == 0x80 &&
               (static_cast<unsigned char>(line[at + 2]) == 0xa8 ||
                static_cast<unsigned char>(line[at + 2]) == 0xa9)) {
      break;
    }
  }
  return at - from;
}

}  // namespace

MenuLine parseMenuLine(const std::string& line) {
  MenuLine result;
  if (line.compare(0, 3, "---") != 0) return result;
  for (const Rule& rule : kRules) {
    if (std::string_view(line).substr(0, rule.word.size()) != rule.word) continue;
    if (rule.value != Value::None) {
      const std::size_t length = valueLength(line, rule.word.size(), rule.value);
      if (length == 0) continue;
      std::string value = line.substr(rule.word.size(), length);
      if (rule.kind == MenuLineKind::Image) {
        result.capture1 = rule.word.substr(3, rule.word.size() - 4);  // "image" or "icon"
        result.capture2 = std::move(value);
      } else {
        result.capture1 = std::move(value);
      }
    }
    result.kind = rule.kind;
    break;
  }
  return result;
}

}  // namespace tarvel
