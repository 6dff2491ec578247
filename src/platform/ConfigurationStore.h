#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "values/ScriptValue.h"

namespace tarvel::platform {

// The system-configuration store: keys such as "State:/Network/Global/IPv4" with
// property-list values (records, lists, texts, numbers, booleans) that change as the
// system does.
class ConfigurationStore {
 public:
  using ChangeCallback = std::function<void(const std::vector<std::string>& changedKeys)>;
  virtual ~ConfigurationStore() = default;
  // Watches exactly these keys (no patterns) and calls back on the main thread with the
  // watched keys whose values changed, as one change. Replaces an earlier watch.
  virtual void setNotificationKeys(const std::vector<std::string>& keys,
                                   ChangeCallback changed) = 0;
  // The key's current value; none when the store holds none.
  virtual std::optional<ScriptValue> copyValue(const std::string& key) = 0;
};

}  // namespace tarvel::platform
