#pragma once

#include <optional>
#include <string>

#include "values/ScriptValue.h"

namespace tarvel::platform {

// The application's user defaults: a persistent map from key to value, kept per bundle
// identifier.
class UserDefaults {
 public:
  virtual ~UserDefaults() = default;
  virtual std::optional<ScriptValue> value(const std::string& key) const = 0;
  virtual void setValue(const std::string& key, const ScriptValue& value) = 0;
  virtual void removeValue(const std::string& key) = 0;
  // Writes the defaults to their store now; false when that failed, with errno telling why.
  virtual bool synchronize() = 0;
};

}  // namespace tarvel::platform
