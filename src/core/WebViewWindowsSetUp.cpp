/*
 * Connects the web-view windows to the delegate: platform services go in as pointers, and events,
 * handlers and logging go back through lambdas that capture the delegate.
 */
#include "core/KestraneAppDelegate.h"

namespace tarvel {

void KestraneAppDelegate::setUpWebViewWindows() {
  WebViewWindows::Collaborators parts;
  parts.webViews = services_.webViews;
  parts.runLoop = services_.runLoop;
  parts.screens = services_.screens;
  parts.input = services_.input;
  parts.userDefaults = services_.userDefaults;
  parts.isDoEvent = [this](const std::string& event) { return isDoEvent(event); };
  parts.runHandler = [this](const std::string& name, const ScriptList& argv) {
    doAppleScriptWithFunction(name, argv);
  };
  // The explicit reference return type avoids a copy and gives whatever handlerResult_ holds at
  // the moment of the call.
  parts.handlerResult = [this]() -> const std::optional<ScriptValue>& { return handlerResult_; };
  parts.log = [this](const std::string& line) { log(line); };
  parts.navigationActionResultDic = &navigationActionResultDic;
  parts.didFinishLoadForFrameDelay = &didFinishLoadForFrameDelay;
  webViewWindows_.setUp(std::move(parts));
}

}  // namespace tarvel
