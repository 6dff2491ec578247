// The control-record interpreter: every handler result, and every record handed over by
// the handle-result command, is read as settings applied key by key in a fixed order. A
// key whose value has the wrong kind is skipped; the keys after it still apply.
#include "commands/external/ExternalCommandRunner.h"
#include "core/ControlRecordEntries.h"
#include "core/KestraneAppDelegate.h"
#include "values/Conversion.h"
#include "values/NumberReading.h"
#include "values/RecordHelpers.h"

namespace tarvel {

using namespace control;

void KestraneAppDelegate::handleAppleScriptResult(const std::optional<Descriptor>& result) {
  if (!result) return;
  // Converted with its keys lower-cased at once: this runs after every handler.
  std::optional<ScriptValue> value = scriptValueWithLowercaseKeys(*result);
  if (!value) return;
  if (value->isRecord())
    applyControlRecord(value->record());
  else if (!value->isList() || value->list().empty())
    applyControlRecord(ScriptRecord());
}

void KestraneAppDelegate::applyControlRecord(const ScriptRecord& record) {
  if (terminated_) return;
  ++controlRecordCount_;

  // 1 to 5: store, notices, logging and service switches.
  if (auto flag = flagEntry(record, "savedict")) lifecycle_->save_scriptVarDic = *flag;
  if (const std::string* priority = textEntry(record, "notificationpriority"))
    if (*priority == "Growl") isPostFirstGrowl = true;
  if (auto flag = flagEntry(record, "debuglog")) isDebugLog = *flag;
  if (const std::string* text = textEntry(record, "replacestring")) serviceReplaceString = *text;
  if (const std::string* text = textEntry(record, "replacetext")) serviceReplaceString = *text;

  // 6: the quit timer; a value of 0 or less leaves a running countdown alone.
  if (auto seconds = realEntry(record, "quitaftersec")) {
    if (static_cast<float>(*seconds) > 0) {
      lifecycle_->quitAfterSec = static_cast<float>(*seconds);
      lifecycle_->stopQuitTimer();
      lifecycle_->startQuitTimer();
    }
  }

  // 7 to 11.
  if (const ScriptValue* which = record.find("terminatecommand"))
    externalCommands_->terminateCommand(*which);
  if (auto seconds = realEntry(record, "didfinishloadforframedelay"))
    didFinishLoadForFrameDelay = static_cast<float>(*seconds);
  if (const ScriptValue* result = record.find("result"))
    handlerResult_ = *result;
  else
    handlerResult_.reset();
  if (const ScriptRecord* action = recordEntry(record, "webviewnavigationaction")) {
    const ScriptValue* url = action->find("url");
    const ScriptValue* decision = action->find("action");
    if (url && decision && url->isText()) navigationActionResultDic.set(url->text(), *decision);
  }
  if (auto level = int32Entry(record, "logapplescripterror"))
    runner_->isLogAppleScriptError = *level;

  // 12 to 17: notifications, folders and windows.
  if (const ScriptList* keys = listEntry(record, "scnotificationlist"))
    systemNotifications_.setupSCNotification(*keys);
  if (auto flag = flagEntry(record, "runscnotificationhandler")) {
    const auto& stored = systemNotifications_.scNotificationKeyArray();
    if (*flag && stored && !stored->empty()) systemNotifications_.runSCNotificationHandlers();
  }
  if (const ScriptList* settings = listEntry(record, "axnotificationlist"))
    accessibilityNotifications_->replaceSettings(*settings);
  if (const ScriptList* folders = listEntry(record, "fseventfolderlist"))
    systemNotifications_.setupFSEvent(*folders);
  if (auto flag = flagEntry(record, "autosaveandrestorewindowframebyname"))
    webViewWindows_.autoFrameAutosaveNameAndFrameUsingNameByWindowName = *flag;
  if (auto flag = flagEntry(record, "clearwebviewcache"))
    if (*flag) webViewWindows_.clearWebViewCache();

  // 18 and 19 end the applet; no later key of this record applies.
  if (auto flag = flagEntry(record, "quit")) {
    if (*flag) {
      quit();
      return;
    }
  }
  if (auto flag = flagEntry(record, "init")) {
    if (*flag) {
      runInitScript();
      quit();
      return;
    }
  }

  // 20 to 40: the menu-bar item.
  applyMenuBarItemKeys(record);

  // 41 and 42: the idle and run-after timers.
  if (auto seconds = realEntry(record, "idlesec")) {
    lifecycle_->idleSec = static_cast<float>(*seconds);
    if (lifecycle_->idleSec > 0)
      lifecycle_->startIdleTimer();
    else
      lifecycle_->stopIdleTimer();
  }
  if (const ScriptRecord* after = recordEntry(record, "doaftersec")) {
    const ScriptValue* handler = after->find("handler");
    const ScriptValue* seconds = after->find("sec");
    if (handler && seconds && handler->isText() && readReal(*seconds)) {
      const ScriptValue* userInfo = after->find("userinfo");
      lifecycle_->scheduleRunAfterSec(handler->text(), *seconds,
                                      userInfo ? *userInfo : ScriptValue::missing());
    }
  }

  // 43: an external command on a thread of its own.
  if (const ScriptRecord* command = recordEntry(record, "command"))
    externalCommands_->doCommand(*command);

  // 44 and 45: subscriptions are only ever added.
  if (const ScriptList* names = listEntry(record, "nsworkspacenotificationlist"))
    for (const auto& name : *names)
      if (name.isText()) systemNotifications_.registerNSWorkspaceNotificationn(name.text());
  if (const ScriptList* names = listEntry(record, "nsdistributednotificationlist"))
    for (const auto& name : *names)
      if (name.isText()) systemNotifications_.registerDistributedNotificationn(name.text());

  // 46: the event list replaces the admitted events; an empty list changes nothing.
  if (const ScriptList* events = listEntry(record, "eventlist")) {
    if (!events->empty()) {
      std::vector<std::string> names;
      for (const auto& name : *events)
        if (name.isText()) names.push_back(lowercaseText(name.text()));
      runner_->setEventList(names);
    }
  }

  // 47 to 50: hot keys and windows.
  if (const ScriptList* hotKeys = listEntry(record, "hotkeylist"))
    hotKeys_->registerHotKey(*hotKeys);
  if (const ScriptList* names = listEntry(record, "removehotkeynamelist"))
    hotKeys_->removeHotKey(*names);
  hotKeys_->confirmRegistrations();
  if (const ScriptRecord* window = recordEntry(record, "webviewwindow"))
    webViewWindows_.handleWebViewWithDictionary(*window);
  if (const ScriptList* windows = listEntry(record, "webviewwindowlist"))
    for (const auto& window : *windows)
      if (window.isRecord()) webViewWindows_.handleWebViewWithDictionary(window.record());
}

}  // namespace tarvel
