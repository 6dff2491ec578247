#pragma once

#include <vector>

#include "events/ApplicationInfo.h"
#include "values/ScriptValue.h"

namespace tarvel {

// Web-view windows described by window records (`nameToWindowDic`). Windows need the
// web-view backend; until it exists no window is created and the table stays empty.
class WebViewWindows {
 public:
  void handleWebViewWithDictionary(const ScriptRecord& record);
  void clearWebViewCache();
  std::vector<WindowFacts> windowFacts() const { return {}; }
  bool autoFrameAutosaveNameAndFrameUsingNameByWindowName = false;
};

}  // namespace tarvel
