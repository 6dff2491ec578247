/*
 * Turns the entries of a window record into style bits, a window level, truth values and a frame.
 * The frame is built in layers: the current one, defaults for a new window, then the record's
 * plain entries. Scripts give y as a distance from the top of the menu bar screen, while the
 * result counts from the bottom. No state is kept between calls.
 */
#include "webview/WindowRecordReading.h"

#include <cctype>
#include <cmath>
#include <limits>

#include "values/NumberReading.h"
#include "values/RecordHelpers.h"

namespace tarvel {

// Bits are joined, so "titled" and "closable" give 1 | 2 = 3. Unknown words add nothing: a list of
// only such words gives 0, while an empty list gives the default style.
std::uint64_t styleMaskWithArray(const ScriptList* names) {
  if (!names || names->empty()) return kDefaultStyle;
  static const std::pair<const char*, std::uint64_t> kStyles[] = {
      {"hud", 8192},    {"utility", 16},  {"titled", 1},
      {"closable", 2},  {"resizable", 8}, {"default", kDefaultStyle},
      {"borderless", 0}};
  std::uint64_t mask = 0;
  for (const auto& name : *names) {
    if (!name.isText()) continue;
    const std::string lower = lowercaseText(name.text());
    for (const auto& [word, bits] : kStyles)
      if (lower == word) mask |= bits;
  }
  return mask;
}

// The word only has to start the text, so "floating window" counts as "floating".
std::optional<std::int64_t> levelForWord(const std::string& lowercased) {
  // "desktopicon" before "desktop": the longer word is tested first.
  static const std::pair<const char*, std::int64_t> kLevels[] = {
      {"status", windowLevel::kStatus},
      {"floating", windowLevel::kFloating},
      {"normal", windowLevel::kNormal},
      {"desktopicon", windowLevel::kDesktopIcon},
      {"desktop", windowLevel::kDesktop}};
  for (const auto& [word, level] : kLevels)
    if (lowercased.rfind(word, 0) == 0) return level;
  return std::nullopt;
}

std::int64_t saturatedAdd(std::int64_t a, std::int64_t b) {
  std::int64_t sum;
  // Overflow needs two operands of the same sign, so the sign of b tells which end was passed.
  if (__builtin_add_overflow(a, b, &sum))
    return b > 0 ? std::numeric_limits<std::int64_t>::max()
                 : std::numeric_limits<std::int64_t>::min();
  return sum;
}

namespace {

// Numbers only: the position words are texts and numbers are never read from texts.
std::optional<double> numberValue(const ScriptValue* value) {
  if (!value || !(value->isNumber() || value->isBoolean())) return std::nullopt;
  return static_cast<double>(*readInteger(*value));
}

const std::string* textValue(const ScriptValue* value) {
  return value && value->isText() ? &value->text() : nullptr;
}

double horizontalWord(const std::string& word, const FrameInputs& in, double width,
                      double otherwise) {
  const std::string lower = lowercaseText(word);
  if (lower == "cursor left" || lower == "mouse left") return in.cursor.x;
  // Centres the window on the cursor without crossing the left edge: cursor 500 and width 640 give
  // 180, cursor 100 gives 0.
  if (lower == "cursor" || lower == "mouse") return std::max(0.0, in.cursor.x - 0.5 * width);
  return otherwise;
}

double verticalWord(const std::string& word, const FrameInputs& in, double height,
                    double otherwise) {
  const std::string lower = lowercaseText(word);
  if (lower == "cursor" || lower == "mouse")
    return std::max(0.0, in.menuBarScreenHeight - height - in.cursor.y);
  return otherwise;
}

// Integer readings of sizes; lists and records have none.
std::optional<double> integerValue(const ScriptValue* value) {
  if (!value) return std::nullopt;
  auto integer = readInteger(*value);
  if (!integer) return std::nullopt;
  return static_cast<double>(*integer);
}

}  // namespace

platform::Rect frameForRecord(const ScriptRecord& record, const FrameInputs& in) {
  double x = in.current.x, y = in.current.y, w = in.current.width, h = in.current.height;
  const double mh = in.menuBarScreenHeight;
  // A restored frame takes precedence over the "initial" entries, which are then skipped.
  if (in.isNew && !in.restored) {
    // 320 is half the default width and is used even when "initialwidth" differs: a cursor at 1000
    // gives 680.
    const double x0 = std::max(0.0, std::trunc(in.cursor.x - 320));
    const double y0 = std::trunc(mh - 480);
    w = integerValue(record.find("initialwidth")).value_or(640);
    h = 480;
    // The record gives the content height, so the title bar is added; the default of 480 is the
    // whole frame.
    if (auto height = integerValue(record.find("initialheight"))) h = *height + in.titleBarHeight;
    const ScriptValue* initialX = record.find("initialx");
    if (const std::string* word = textValue(initialX))
      x = horizontalWord(*word, in, w, x0);
    else
      x = numberValue(initialX).value_or(x0);
    const ScriptValue* initialY = record.find("initialy");
    if (const std::string* word = textValue(initialY))
      y = verticalWord(*word, in, h, y0);
    else if (auto v = numberValue(initialY))
      y = mh - h - *v;
    else
      y = y0;
  }
  // Sizes are settled before positions, which depend on them. A new height without a "y" leaves
  // the bottom edge in place.
  if (auto width = integerValue(record.find("width"))) w = *width;
  if (auto height = integerValue(record.find("height"))) h = *height + in.titleBarHeight;
  const ScriptValue* xValue = record.find("x");
  if (const std::string* word = textValue(xValue))
    x = horizontalWord(*word, in, w, x);
  else if (auto v = numberValue(xValue))
    x = *v;
  const ScriptValue* yValue = record.find("y");
  if (const std::string* word = textValue(yValue))
    y = verticalWord(*word, in, h, y);
  else if (auto v = numberValue(yValue))
    y = mh - h - *v;
  return {x, y, w, h};
}

// Skips blanks, one sign and leading zeros, then judges by the next character alone: " -007" and
// "yes" are true, "0" and "no" are false.
bool textBoolValue(const std::string& text) {
  std::size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  while (i < text.size() && text[i] == '0') ++i;
  if (i >= text.size()) return false;
  const char c = text[i];
  return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
}

}  // namespace tarvel
