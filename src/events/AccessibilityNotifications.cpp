#include "events/AccessibilityNotifications.h"

#include "values/RecordHelpers.h"

namespace tarvel {

void AccessibilityNotifications::replaceSettings(const ScriptList& list) {
  if (!axNotificationSettingDic_.empty()) observingLaunches_ = false;
  axNotificationSettingDic_.clear();
  for (const auto& element : list) {
    if (!element.isRecord()) continue;
    ScriptRecord setting = lowercaseKeyDictionary(element.record());
    const ScriptValue* appName = setting.find("appname");
    const ScriptValue* notifications = setting.find("notificationlist");
    if (!appName || !notifications || !appName->isText()) continue;
    axNotificationSettingDic_.set(appName->text(), *notifications);
  }
  setupAllRunningApp_axObserverCallback();
  if (!axNotificationSettingDic_.empty()) observingLaunches_ = true;
}

void AccessibilityNotifications::setupAllRunningApp_axObserverCallback() {
  // Observers per running application come with the accessibility backend.
}

}  // namespace tarvel
