// The headless driver's hot keys and synthetic input: the `hotkey NAME` command, the
// world's "heldHotKeys", and the state keys "hotKeys", "cursor" and "synthesized".
#include <charconv>
#include <cmath>
#include <cstdlib>

#include "app/HeadlessDriver.h"
#include "menus/MenuJson.h"

namespace tarvel {

namespace {

// Declared ahead because singlePrecision calls it before its definition.
Json coordinate(double value);

// A number read in single precision, written as the shortest decimal that reads back as
// it (0.1 rather than 0.10000000149011612).
Json singlePrecision(double value) {
  // The shortest form of a float takes far fewer than 32 characters, which leaves room for the
  // terminator that strtod needs.
  char text[32];
  auto end = std::to_chars(text, text + sizeof text, static_cast<float>(value)).ptr;
  *end = '\0';
  double shortest = std::strtod(text, nullptr);
  // JSON has no infinity or NaN, so these become null.
  return std::isfinite(shortest) ? coordinate(shortest) : Json(nullptr);
}

// A coordinate: whole numbers as integers.
Json coordinate(double value) {
  // 12.0 is written as 12 and 12.5 stays as it is. Whole numbers from 1e15 upwards also stay
  // floating point.
  if (value == static_cast<double>(static_cast<std::int64_t>(value)) && std::abs(value) < 1e15)
    return static_cast<std::int64_t>(value);
  return value;
}

// Points and seconds pass through singlePrecision, while the cursor in the state uses coordinate
// directly and keeps its double precision.
Json synthesizedJson(const platform::SimInputSynthesis::Event& event) {
  using Type = platform::SimInputSynthesis::Event::Type;
  switch (event.type) {
    case Type::MouseMoved:
      return {{"type", "mouseMoved"},
              {"x", singlePrecision(event.point.x)},
              {"y", singlePrecision(event.point.y)}};
    case Type::MouseDown:
    case Type::MouseUp:
      return {{"type", event.type == Type::MouseDown ? "mouseDown" : "mouseUp"},
              {"button", event.button},
              {"x", singlePrecision(event.point.x)},
              {"y", singlePrecision(event.point.y)},
              {"clickCount", event.clickCount},
              {"flags", event.flags}};
    case Type::Wait:
      return {{"type", "wait"}, {"seconds", singlePrecision(event.seconds)}};
    case Type::KeyDown:
    case Type::KeyUp:
      // "pid" is null when the key event names no process.
      return {{"type", event.type == Type::KeyDown ? "keyDown" : "keyUp"},
              {"keyCode", event.keyCode},
              {"pid", event.processIdentifier ? Json(*event.processIdentifier) : Json(nullptr)}};
  }
  return nullptr;
}

}  // namespace

// No value means the command belongs to someone else, and handle goes on to the next helper. An
// error is still an answer and ends that search.
std::optional<Json> HeadlessDriver::inputCommand(const std::string& command,
                                                 const std::vector<DriverArgument>& arguments) {
  if (command != "hotkey") return std::nullopt;
  if (arguments.size() != 1) return Json{{"error", "hotkey needs one hot-key name"}};
  const DriverArgument& argument = arguments[0];
  std::string name = argument.json && argument.json->is_string() ? argument.json->get<std::string>()
                                                                 : argument.word;
  const HotKeys::RegisteredHotKey* hotKey = delegate_.hotKeys().hotKeyWithIdentifier(name);
  // A name that is not registered, absent hot-key devices and a press that is refused all give the
  // same answer.
  if (!hotKey || !hotKeys_ || !hotKeys_->press(hotKey->grab))
    return Json{{"error", "no hot key " + validUtf8(name)}};
  return Json{{"ok", true}};
}

void HeadlessDriver::addInputState(Json& state) {
  Json hotKeys = Json::array();
  for (const auto& hotKey : delegate_.hotKeys().registeredHotKeys())
    hotKeys.push_back({{"name", validUtf8(hotKey.identifier)},
                       {"keyCode", hotKey.combination.keyCode},
                       {"modifiers", hotKey.combination.modifiers}});
  state["hotKeys"] = hotKeys;
  platform::Point cursor = desktop_.cursorLocation();
  state["cursor"] = {{"x", coordinate(cursor.x)}, {"y", coordinate(cursor.y)}};
  Json synthesized = Json::array();
  // Without a synthesizer the key is still present, holding an empty list.
  if (synthesis_)
    for (const auto& event : synthesis_->events()) synthesized.push_back(synthesizedJson(event));
  state["synthesized"] = synthesized;
}

// The list replaces the earlier one, so an empty array clears it; a missing key or one that is not
// an array changes nothing.
void HeadlessDriver::applyInputWorld(const Json& world) {
  auto it = world.find("heldHotKeys");
  if (it == world.end() || !it->is_array() || !hotKeys_) return;
  std::vector<platform::KeyCombination> held;
  for (const auto& item : *it) {
    if (!item.is_object()) continue;
    auto code = item.find("keyCode");
    auto modifiers = item.find("modifiers");
    // Modifiers must be a non-negative integer, whereas a key code may be negative. An item that
    // fails is skipped and the rest still count.
    if (code == item.end() || !code->is_number_integer() || modifiers == item.end() ||
        !modifiers->is_number_unsigned())
      continue;
    held.push_back({code->get<std::int32_t>(), modifiers->get<std::uint32_t>()});
  }
  hotKeys_->setHeldElsewhere(std::move(held));
}

}  // namespace tarvel
