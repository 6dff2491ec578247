#include "webview/WebViewWindows.h"

namespace tarvel {

void WebViewWindows::handleWebViewWithDictionary(const ScriptRecord& /*record*/) {}

void WebViewWindows::clearWebViewCache() {}

}  // namespace tarvel
