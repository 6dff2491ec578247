/*
 * Turns a script's list of applications and notification names into observer registrations, and
 * incoming notifications into handler calls. replaceSettings stores the list and sets up the
 * running applications; the launch callback does the same for one started later. An application
 * key has two observers: one for the names asked for, whose callback runs the handler, and one for
 * created windows and destroyed elements, which keeps the registrations current.
 * checkSearchFieldDic_ remembers what is registered, so a repeated setup adds nothing twice and a
 * relaunch has to clear its key first.
 */
#include "events/AccessibilityNotifications.h"

#include <algorithm>

#include "events/BundleNames.h"
#include "values/RecordHelpers.h"

namespace tarvel {

namespace {
const char kAll[] = "*";
const char kWindowCreated[] = "AXWindowCreated";
const char kElementDestroyed[] = "AXUIElementDestroyed";

// Null stands for both a missing field and one that is not text. The result points into the
// record, so the record must outlive its use.
const std::string* textField(const ScriptRecord& record, const char* key) {
  const ScriptValue* value = record.find(key);
  return value && value->isText() ? &value->text() : nullptr;
}

// An empty list counts as missing, which is what lets startsAtCreatedWindow read front() without a
// check of its own.
const ScriptList* nonEmptyList(const ScriptRecord& record, const char* key) {
  const ScriptValue* value = record.find(key);
  return value && value->isList() && !value->list().empty() ? &value->list() : nullptr;
}

bool startsAtCreatedWindow(const ScriptList& path) {
  return path.front().isText() && path.front().text() == "CreatedWindow";
}

// The key an application is set up under for a "*" entry: its bundle file name without
// its extension; none without a bundle.
std::optional<std::string> fileKeyOf(const platform::RunningApplication& application) {
  if (!application.bundlePath) return std::nullopt;
  return withoutExtension(bundleFileName(*application.bundlePath));
}
}  // namespace

AccessibilityNotifications::AccessibilityNotifications(
    platform::Accessibility* accessibility, const platform::Workspace& workspace,
    UIElementUtilities* utilities, UIElementSlots& slots, ApplicationLookup lookup,
    ApplicationRecord applicationRecord, NotificationHandler handler, Log log)
    : accessibility_(accessibility),
      workspace_(workspace),
      utilities_(utilities),
      slots_(slots),
      lookup_(std::move(lookup)),
      applicationRecord_(std::move(applicationRecord)),
      handler_(std::move(handler)),
      log_(std::move(log)) {}

AccessibilityNotifications::~AccessibilityNotifications() {
  // The launch callback captures this object, so it must be taken back before the object goes
  // away.
  if (accessibility_ && watchingLaunches_) accessibility_->setLaunchCallback({});
}

void AccessibilityNotifications::replaceSettings(const ScriptList& list) {
  // With the flag down, a launch callback left from the previous list does nothing until the new
  // list is in place.
  if (!axNotificationSettingDic_.empty()) observingLaunches_ = false;
  axNotificationSettingDic_.clear();
  for (const auto& element : list) {
    if (!element.isRecord()) continue;
    ScriptRecord setting = lowercaseKeyDictionary(element.record());
    const ScriptValue* appName = setting.find("appname");
    const ScriptValue* notifications = setting.find("notificationlist");
    // An unusable entry is skipped and the others still count. Whether notificationlist really is
    // a list is checked later, in settingsOf.
    if (!appName || !notifications || !appName->isText()) continue;
    axNotificationSettingDic_.set(appName->text(), *notifications);
  }
  setupAllRunningApp_axObserverCallback();
  if (!axNotificationSettingDic_.empty()) observingLaunches_ = true;
  // Launches are watched only while some application is listed: on the desktop that
  // keeps the accessibility helper from starting for applets that never use it.
  if (accessibility_ && observingLaunches_ != watchingLaunches_) {
    // The callback changes only when the need for it does: going from no applications to one sets
    // it, from one to two leaves it alone, and back to none clears it.
    watchingLaunches_ = observingLaunches_;
    if (watchingLaunches_)
      accessibility_->setLaunchCallback([this](std::int32_t pid) {
        if (observingLaunches_) didLaunchApplicationForAXNotification(pid);
      });
    else
      accessibility_->setLaunchCallback({});
  }
}

void AccessibilityNotifications::setupAllRunningApp_axObserverCallback() {
  // Applications matched by "*" are set up under their own file keys, so each has its own
  // observers and can be set up again alone at its next launch.
  if (axNotificationSettingDic_.contains(kAll))
    for (const auto& application : workspace_.runningApplications())
      if (auto key = fileKeyOf(application)) setup_axObserverCallback(*key);
  // An application reached by both passes under the same key is harmless: its observers are reused
  // and addNotificationToElement drops the repeated registrations.
  for (const auto& [key, settings] : axNotificationSettingDic_)
    if (!key.isCode && key.text != kAll) setup_axObserverCallback(key.text);
}

std::vector<ScriptRecord> AccessibilityNotifications::settingsOf(const std::string& key) const {
  std::vector<ScriptRecord> settings;
  const ScriptValue* list = axNotificationSettingDic_.find(key);
  if (!list || !list->isList()) return settings;
  for (const ScriptValue& setting : list->list()) {
    if (!setting.isRecord()) continue;
    ScriptRecord lowered = lowercaseKeyDictionary(setting.record());
    // Only settings with a text name get through. registerSettings and axObserverCallbackForSystem
    // dereference the name without a check and depend on this.
    if (textField(lowered, "name")) settings.push_back(std::move(lowered));
  }
  return settings;
}

// Safe to repeat for a key: observers and the application element are created only where the maps
// have none, and the settings are then registered again. A key that matches no application does
// nothing.
void AccessibilityNotifications::setup_axObserverCallback(const std::string& key) {
  if (!accessibility_) return;
  for (const auto& application : lookup_(key)) {
    biDic_.emplace(key, key);
    const std::string& context = biDic_[key];
    std::int32_t pid = application.processIdentifier;
    int error = 0;
    if (!observerDic_.count(key)) {
      auto observer = accessibility_->createObserver(
          pid,
          [this](const AccessibilityElement& element, const std::string& name) {
            axObserverCallback(element, name);
          },
          error);
      if (!observer) {
        log_("AXObserverCreate Error " + std::to_string(error));
        // A failed observer ends the setup of this key, while a missing application element
        // further down only moves on to the next process.
        return;
      }
      observerDic_[key] = std::move(observer);
    }
    if (!observerForSystemDic_.count(key)) {
      // The key is captured by copy, so the callback can find its settings and registrations
      // without relying on a local reference.
      auto observer = accessibility_->createObserver(
          pid,
          [this, context](const AccessibilityElement& element, const std::string& name) {
            axObserverCallbackForSystem(element, name, context);
          },
          error);
      if (!observer) {
        log_("AXObserverCreate Error " + std::to_string(error));
        return;
      }
      observerForSystemDic_[key] = std::move(observer);
    }
    if (!appElementDic_.count(key)) {
      auto element = accessibility_->applicationElement(pid);
      if (!element) continue;
      appElementDic_[key] = *element;
    }
    const AccessibilityElement& applicationElement = appElementDic_[key];
    // Window creation is observed whatever the settings say, because paths that start at
    // "CreatedWindow" can only be followed once such a window appears.
    observerForSystemDic_[key]->addNotification(applicationElement, kWindowCreated);
    std::vector<ScriptRecord> settings = settingsOf(key);
    // The "*" settings are added to those of a named key. Without the test, a call for "*" itself
    // would collect the same settings twice.
    if (key != kAll) {
      std::vector<ScriptRecord> shared = settingsOf(kAll);
      settings.insert(settings.end(), shared.begin(), shared.end());
    }
    registerSettings(key, settings, pid, applicationElement);
  }
}

void AccessibilityNotifications::registerSettings(const std::string& key,
                                                  const std::vector<ScriptRecord>& settings,
                                                  std::int32_t pid,
                                                  const AccessibilityElement& applicationElement) {
  for (const ScriptRecord& setting : settings) {
    const std::string& name = *textField(setting, "name");
    // The two fields are independent: a setting with target "*" and a targetlist registers its
    // name on the application element and also on every element the path yields.
    if (const std::string* target = textField(setting, "target");
        target && (*target == "*" || *target == "AXApplication"))
      addNotificationToElement(name, applicationElement, key);
    if (const ScriptList* path = nonEmptyList(setting, "targetlist"))
      for (const auto& element :
           utilities_->getElementFromApp(ScriptValue(pid), *path, std::nullopt))
        addNotificationToElement(name, element, key);
  }
}

void AccessibilityNotifications::addNotificationToElement(const std::string& name,
                                                          const AccessibilityElement& element,
                                                          const std::string& key) {
  auto& registrations = checkSearchFieldDic_[key];
  // A pair of name and element is registered once per key. The same element under a second name is
  // a new registration.
  for (const Registration& registration : registrations)
    if (registration.name == name && registration.element == element) return;
  if (auto observer = observerDic_.find(key); observer != observerDic_.end())
    observer->second->addNotification(element, name);
  // Destruction is reported to the second observer, so it reaches the clean-up in
  // axObserverCallbackForSystem and not the script's handler.
  if (auto observer = observerForSystemDic_.find(key); observer != observerForSystemDic_.end())
    observer->second->addNotification(element, kElementDestroyed);
  registrations.push_back({name, element});
}

std::optional<platform::RunningApplication> AccessibilityNotifications::applicationOfProcess(
    std::int32_t pid) const {
  for (const auto& application : workspace_.runningApplications())
    if (application.processIdentifier == pid) return application;
  return std::nullopt;
}

void AccessibilityNotifications::axObserverCallback(const AccessibilityElement& element,
                                                    const std::string& name) {
  // The slot is filled before the handler runs, so the script can already refer to the element
  // that sent the notification.
  slots_.setHadleAXNotificationElementRef(element);
  ScriptRecord record = applicationRecord_(applicationOfProcess(element.pid));
  if (!name.empty()) handler_({ScriptValue(name), ScriptValue(std::move(record))});
}

void AccessibilityNotifications::axObserverCallbackForSystem(const AccessibilityElement& element,
                                                             const std::string& name,
                                                             const std::string& key) {
  if (name == kElementDestroyed) {
    auto found = checkSearchFieldDic_.find(key);
    if (found == checkSearchFieldDic_.end()) return;
    auto& registrations = found->second;
    // Walking from the back keeps the indexes still to be visited valid after an erase. All names
    // registered on the destroyed element go, not just the first.
    for (auto it = registrations.size(); it-- > 0;)
      if (registrations[it].element == element) registrations.erase(registrations.begin() + it);
    return;
  }
  if (name != kWindowCreated) return;
  // A new window makes the "CreatedWindow" paths resolvable: each is followed with the window
  // passed along, and the elements found are registered under the setting's name.
  for (const ScriptRecord& setting : settingsOf(key)) {
    const ScriptList* path = nonEmptyList(setting, "targetlist");
    if (!path || !startsAtCreatedWindow(*path)) continue;
    const std::string& notification = *textField(setting, "name");
    for (const auto& found :
         utilities_->getElementFromApp(ScriptValue(element.pid), *path, element))
      addNotificationToElement(notification, found, key);
  }
}

void AccessibilityNotifications::removeAXObserverCallback(const std::string& key) {
  // The registrations must go together with the observers. If they stayed,
  // addNotificationToElement would take them for live ones and the new observers would get
  // nothing.
  checkSearchFieldDic_.erase(key);
  observerDic_.erase(key);
  observerForSystemDic_.erase(key);
  appElementDic_.erase(key);
}

void AccessibilityNotifications::didLaunchApplicationForAXNotification(std::int32_t pid) {
  auto application = applicationOfProcess(pid);
  if (!application) return;
  auto key = fileKeyOf(*application);
  if (!key) return;
  if (axNotificationSettingDic_.contains(kAll)) {
    // A relaunched application has a new process, so observers and elements kept from the old one
    // are dropped before setup. Otherwise setup would find them in the maps and reuse them.
    removeAXObserverCallback(*key);
    setup_axObserverCallback(*key);
  }
  if (axNotificationSettingDic_.contains(std::string_view(*key))) {
    removeAXObserverCallback(*key);
    setup_axObserverCallback(*key);
  }
}

}  // namespace tarvel
