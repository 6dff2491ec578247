#include "events/HotKeys.h"

#include "values/RecordHelpers.h"

namespace tarvel {

void HotKeys::registerHotKey(const ScriptRecord& record) {
  ScriptRecord lower = lowercaseKeyDictionary(record);
  const ScriptValue* name = lower.find("name");
  if (!name || !name->isText()) return;
  hotKeys_.set(name->text(), ScriptValue(lower));
}

void HotKeys::removeHotKey(const std::string& name) {
  hotKeys_.erase(name);
}

}  // namespace tarvel
