#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "automation/UIElementSlots.h"
#include "automation/UIElementUtilities.h"
#include "platform/Accessibility.h"
#include "platform/Workspace.h"
#include "values/ScriptValue.h"

namespace tarvel {

// Accessibility notifications of other applications, subscribed to by the control
// record's "axnotificationlist": per application key, which notification names to observe
// on which elements. A notification makes its element the notification element and runs
// "do" + its name with the record of the element's application. Observers and
// registrations, once made, stay until their element is destroyed or the application is
// set up anew at its next launch.
class AccessibilityNotifications {
 public:
  using ApplicationLookup = UIElementUtilities::ApplicationLookup;
  // Builds the record of an application (or, with none, of the pointer and screens only).
  using ApplicationRecord =
      std::function<ScriptRecord(const std::optional<platform::RunningApplication>&)>;
  // Runs the handler of a notification: {name, application record}.
  using NotificationHandler = std::function<void(const ScriptList& nameAndRecord)>;
  using Log = std::function<void(const std::string& message)>;

  // A notification name registered on an element for one application key.
  struct Registration {
    std::string name;
    AccessibilityElement element;
  };

  AccessibilityNotifications(platform::Accessibility* accessibility,
                             const platform::Workspace& workspace, UIElementUtilities* utilities,
                             UIElementSlots& slots, ApplicationLookup lookup,
                             ApplicationRecord applicationRecord, NotificationHandler handler,
                             Log log);
  ~AccessibilityNotifications();
  AccessibilityNotifications(const AccessibilityNotifications&) = delete;
  AccessibilityNotifications& operator=(const AccessibilityNotifications&) = delete;

  // Replaces every setting from the control record's list of {appname, notificationlist}.
  void replaceSettings(const ScriptList& list);
  void setupAllRunningApp_axObserverCallback();
  void setup_axObserverCallback(const std::string& key);
  void removeAXObserverCallback(const std::string& key);
  void didLaunchApplicationForAXNotification(std::int32_t pid);
  void addNotificationToElement(const std::string& name, const AccessibilityElement& element,
                                const std::string& key);

  bool isObservingLaunches() const { return observingLaunches_; }
  const ScriptRecord& axNotificationSettingDic() const { return axNotificationSettingDic_; }
  const std::map<std::string, std::vector<Registration>>& checkSearchFieldDic() const {
    return checkSearchFieldDic_;
  }

 private:
  void axObserverCallback(const AccessibilityElement& element, const std::string& name);
  void axObserverCallbackForSystem(const AccessibilityElement& element, const std::string& name,
                                   const std::string& key);
  std::optional<platform::RunningApplication> applicationOfProcess(std::int32_t pid) const;
  // The notification settings (records, keys lower-cased) stored under a key.
  std::vector<ScriptRecord> settingsOf(const std::string& key) const;
  void registerSettings(const std::string& key, const std::vector<ScriptRecord>& settings,
                        std::int32_t pid, const AccessibilityElement& applicationElement);

  platform::Accessibility* accessibility_;
  const platform::Workspace& workspace_;
  UIElementUtilities* utilities_;
  UIElementSlots& slots_;
  ApplicationLookup lookup_;
  ApplicationRecord applicationRecord_;
  NotificationHandler handler_;
  Log log_;

  ScriptRecord axNotificationSettingDic_;
  std::map<std::string, std::string> biDic_;
  std::map<std::string, std::unique_ptr<platform::AccessibilityObserver>> observerDic_;
  std::map<std::string, std::unique_ptr<platform::AccessibilityObserver>> observerForSystemDic_;
  std::map<std::string, AccessibilityElement> appElementDic_;
  std::map<std::string, std::vector<Registration>> checkSearchFieldDic_;
  bool observingLaunches_ = false;
  bool watchingLaunches_ = false;  // a launch callback is set
};

}  // namespace tarvel
