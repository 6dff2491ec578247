// Services requests, files and URLs handed to the applet by other programs. Their
// handlers are not gated by the event list, and each request marks the applet as having
// served one (which keeps the init script from running).
#include "commands/CommandParameters.h"
#include "core/KestraneAppDelegate.h"

namespace tarvel {

namespace {
ScriptList textList(const std::vector<std::string>& texts) {
  ScriptList list;
  for (const auto& text : texts) list.push_back(ScriptValue(text));
  return list;
}
}  // namespace

std::optional<std::string> KestraneAppDelegate::doService(const ServicePasteboard& pasteboard) {
  if (pasteboard.fileNames)
    doAppleScriptWithFunction("doFileService",
                              {ScriptValue(textList(correctPath(*pasteboard.fileNames)))});
  else if (pasteboard.text)
    doAppleScriptWithFunction("doTextService", {ScriptValue(*pasteboard.text)});
  else if (pasteboard.url)
    doAppleScriptWithFunction("doOpenURL", {ScriptValue(*pasteboard.url)});
  lifecycle_->runServiceCount = 1;
  return serviceReplaceString;
}

void KestraneAppDelegate::application_openFiles(const std::vector<std::string>& paths) {
  doAppleScriptWithFunction("doOpenFile", {ScriptValue(textList(correctPath(paths)))});
  lifecycle_->runServiceCount = 1;
}

void KestraneAppDelegate::handleAppleEvent_getURL(const std::optional<std::string>& url) {
  if (url) doAppleScriptWithFunction("doOpenURL", {ScriptValue(*url)});
  lifecycle_->runServiceCount = 1;
}

std::optional<ScriptValue> KestraneAppDelegate::handleAppleEvent_getURL(
    const std::optional<Descriptor>& direct) {
  std::optional<ScriptValue> value = anyParameter(direct);
  std::optional<std::string> url;
  if (value && value->isText()) url = value->text();
  handleAppleEvent_getURL(url);
  return std::nullopt;
}

}  // namespace tarvel
