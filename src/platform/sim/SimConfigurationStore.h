#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/ConfigurationStore.h"

namespace tarvel::platform {

// The configuration store of the simulated desktop: empty at start, set by the driver.
class SimConfigurationStore : public ConfigurationStore {
 public:
  void setNotificationKeys(const std::vector<std::string>& keys, ChangeCallback changed) override;
  std::optional<ScriptValue> copyValue(const std::string& key) override;

  // Sets keys in order (no value removes the key), then reports the watched keys whose
  // value changed as one change, in that order.
  void setValues(const std::vector<std::pair<std::string, std::optional<ScriptValue>>>& values);
  const std::vector<std::string>& notificationKeys() const { return keys_; }

 private:
  ScriptRecord values_;
  std::vector<std::string> keys_;
  ChangeCallback changed_;
};

}  // namespace tarvel::platform
