#pragma once

#include "values/ScriptValue.h"

namespace tarvel {

// Accessibility notifications of chosen applications. The settings are kept by
// application name; observing the applications needs the accessibility service, which
// this host does not reach yet.
class AccessibilityNotifications {
 public:
  // Replaces every setting from the control record's list of {appname, notificationlist}.
  void replaceSettings(const ScriptList& list);
  void setupAllRunningApp_axObserverCallback();
  bool isObservingLaunches() const { return observingLaunches_; }
  const ScriptRecord& axNotificationSettingDic() const { return axNotificationSettingDic_; }

 private:
  ScriptRecord axNotificationSettingDic_;
  bool observingLaunches_ = false;
};

}  // namespace tarvel
