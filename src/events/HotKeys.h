#pragma once

#include <string>

#include "values/ScriptValue.h"

namespace tarvel {

// Global hot keys declared by control records. Registration with the desktop comes with
// the hot-key backend; until then the declared keys are kept by name.
class HotKeys {
 public:
  void registerHotKey(const ScriptRecord& record);
  void removeHotKey(const std::string& name);
  const ScriptRecord& hotKeys() const { return hotKeys_; }

 private:
  ScriptRecord hotKeys_;
};

}  // namespace tarvel
