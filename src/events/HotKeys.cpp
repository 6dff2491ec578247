/*
 * Turns control record entries into key grabs held with the platform service, and turns a press of
 * such a grab into a handler run. Registering takes two steps: each entry is grabbed at once and
 * added to one shared list, then confirmRegistrations() drops the grabs the service refused.
 * Presses are matched to the list by grab, withdrawals by identifier. Names may repeat in the
 * list, and a search by name takes the oldest match.
 */
#include "events/HotKeys.h"

#include <algorithm>

#include "values/NumberReading.h"
#include "values/RecordHelpers.h"

namespace tarvel {

namespace {

constexpr std::pair<const char*, std::uint32_t> kModifierNames[] = {
    {"command", platform::hotKeyModifier::kCommand},
    {"shift", platform::hotKeyModifier::kShift},
    {"option", platform::hotKeyModifier::kOption},
    {"control", platform::hotKeyModifier::kControl},
};

// Combines the bits of the known names, ignoring case: "Command" and "shift" give kCommand |
// kShift. Unknown names and items that are not text are skipped, and a missing list gives 0.
std::uint32_t modifierMaskOf(const ScriptValue* list) {
  std::uint32_t mask = 0;
  if (!list || !list->isList()) return mask;
  for (const auto& item : list->list()) {
    if (!item.isText()) continue;
    std::string name = lowercaseText(item.text());
    for (const auto& [known, bit] : kModifierNames)
      if (name == known) mask |= bit;
  }
  return mask;
}

}  // namespace

// keyNames_ reads the layout from parts_, not from the moved-from parameter, which works because
// parts_ is declared first in the class.
HotKeys::HotKeys(Collaborators parts) : parts_(std::move(parts)), keyNames_(parts_.layout) {
  if (parts_.service)
    parts_.service->setPressHandler([this](platform::HotKeyService::Grab grab) { pressed(grab); });
}

HotKeys::~HotKeys() {
  // The press handler captures this object, so the service must let go of it before the object is
  // gone.
  if (parts_.service) parts_.service->setPressHandler(nullptr);
}

void HotKeys::registerHotKey(const ScriptList& entries) {
  for (const auto& entry : entries)
    if (entry.isRecord()) registerEntry(entry.record());
}

void HotKeys::registerEntry(const ScriptRecord& record) {
  ScriptRecord entry = lowercaseKeyDictionary(record);
  const ScriptValue* name = entry.find("name");
  if (const ScriptValue* enable = entry.find("enable")) {
    auto value = readInteger(*enable);
    // Only a readable 0 withdraws. An "enable" value that is no integer falls through and the
    // entry registers as usual.
    if (value && *value == 0) {
      if (name && name->isText()) withdraw(name->text());
      return;
    }
  }
  // No key until "keycode" or "keychar" gives one; "keychar" wins even when it names none.
  std::int64_t keyCode = -1;
  if (const ScriptValue* code = entry.find("keycode")) keyCode = readInteger(*code).value_or(-1);
  if (const ScriptValue* character = entry.find("keychar")) {
    std::uint16_t code =
        character->isText() ? keyNames_.NSStringToKeyCode(character->text()) : KeyNames::kNoKey;
    keyCode = code == KeyNames::kNoKey ? -1 : code;
  }
  std::uint32_t mask = modifierMaskOf(entry.find("modifierkeylist"));
  // Key code 0 is valid, so -1 marks "no key". The upper limit keeps the cast to 32 bits below
  // from changing the value.
  if (!name || !name->isText() || keyCode < 0 || keyCode > INT32_MAX) return;
  // A combination without modifiers would take the key from every program.
  if (mask == 0 || !parts_.service) return;
  platform::KeyCombination combination{static_cast<std::int32_t>(keyCode), mask};
  platform::HotKeyService::Grab grab = parts_.service->grab(combination);
  if (grab == platform::HotKeyService::kNoGrab) return;
  // The name serves as both identifier and display name. Nothing checks for an existing entry, so
  // registering a name twice keeps both grabs.
  registered_.push_back({name->text(), name->text(), combination, grab});
  unconfirmed_ = true;
}

void HotKeys::removeHotKey(const ScriptList& names) {
  for (const auto& name : names)
    if (name.isText()) withdraw(name.text());
}

void HotKeys::withdraw(const std::string& name) {
  auto it = std::find_if(registered_.begin(), registered_.end(),
                         [&](const RegisteredHotKey& hotKey) { return hotKey.identifier == name; });
  if (it == registered_.end()) return;
  // No null check is needed: an entry gets into the list only through a successful grab, which
  // requires a service.
  parts_.service->release(it->grab);
  registered_.erase(it);
}

void HotKeys::confirmRegistrations() {
  if (!unconfirmed_ || !parts_.service) return;
  // With nothing grabbed since the last call, the service is not asked again.
  unconfirmed_ = false;
  for (platform::HotKeyService::Grab refused : parts_.service->confirmGrabs()) {
    auto it = std::find_if(registered_.begin(), registered_.end(),
                           [&](const RegisteredHotKey& hotKey) { return hotKey.grab == refused; });
    if (it == registered_.end()) continue;
    // The log line reads the identifier through the iterator, so it has to come before the erase.
    if (parts_.log)
      parts_.log("Hot key '" + it->identifier +
                 "' not registered: the key combination is taken by another program");
    registered_.erase(it);
  }
}

const HotKeys::RegisteredHotKey* HotKeys::hotKeyWithIdentifier(
    const std::string& identifier) const {
  for (const auto& hotKey : registered_)
    if (hotKey.identifier == identifier) return &hotKey;
  return nullptr;
}

void HotKeys::pressed(platform::HotKeyService::Grab grab) {
  for (const auto& hotKey : registered_) {
    if (hotKey.grab == grab) {
      // A copy: the handler may withdraw this very hot key.
      RegisteredHotKey pressedKey = hotKey;
      hitHotKey(pressedKey);
      return;
    }
  }
}

void HotKeys::hitHotKey(const RegisteredHotKey& hotKey) {
  doHotKeyWithName(hotKey.displayName);
}

void HotKeys::doHotKeyWithName(const std::string& name) {
  // The name is appended unchanged: "Copy" runs "doHotKeyCopy" with an empty argument list.
  if (parts_.runHandler) parts_.runHandler("doHotKey" + name, {});
}

}  // namespace tarvel
