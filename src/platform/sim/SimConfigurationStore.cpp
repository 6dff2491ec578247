/*
 * Keeps settings in memory and turns a batch of writes into at most one callback. Each write is
 * compared with what the store holds at that moment, so earlier writes of the same batch count.
 */
#include "platform/sim/SimConfigurationStore.h"

#include <algorithm>

namespace tarvel::platform {

void SimConfigurationStore::setNotificationKeys(const std::vector<std::string>& keys,
                                                ChangeCallback changed) {
  keys_ = keys;
  changed_ = std::move(changed);
}

std::optional<ScriptValue> SimConfigurationStore::copyValue(const std::string& key) {
  const ScriptValue* value = values_.find(key);
  return value ? std::optional<ScriptValue>(*value) : std::nullopt;
}

void SimConfigurationStore::setValues(
    const std::vector<std::pair<std::string, std::optional<ScriptValue>>>& values) {
  std::vector<std::string> changed;
  for (const auto& [key, value] : values) {
    std::optional<ScriptValue> old = copyValue(key);
    // Gaining or losing a value counts as a difference, and so do two unequal values; erasing an
    // absent key does not.
    bool differs = old.has_value() != value.has_value() || (old && !(*old == *value));
    if (value)
      values_.set(key, *value);
    else
      values_.erase(key);
    bool watched = std::find(keys_.begin(), keys_.end(), key) != keys_.end();
    // A key written twice, say from 1 to 2 and back to 1, is still reported, but once.
    if (differs && watched && std::find(changed.begin(), changed.end(), key) == changed.end())
      changed.push_back(key);
  }
  // Runs after the whole batch is stored, so a callback that reads a key gets its final value.
  if (!changed.empty() && changed_) changed_(changed);
}

}  // namespace tarvel::platform
