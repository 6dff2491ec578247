// The delegate's desktop-automation part: the element library over the platform's
// accessibility service, the element commands and the accessibility notifications.
#include "commands/CommandParameters.h"
#include "core/KestraneAppDelegate.h"

namespace tarvel {

// Creates the automation objects in order of dependence: the element utilities, then the commands
// that refer to them, then the notifications. All three share uiElementSlots_.
void KestraneAppDelegate::setUpAutomation() {
  // The lambda reads applicationInfo_ when it is called, not here, so that object must exist by
  // the first lookup.
  auto lookup = [this](const std::string& text) {
    return applicationInfo_->runningApplicationsWithNameOrBundleIdentifier(text);
  };
  // Without an accessibility service both pointers stay unset, and automationCommandOperations
  // uses this to decide whether the element commands are offered.
  if (services_.accessibility) {
    uiElementUtilities_ = std::make_unique<UIElementUtilities>(
        *services_.accessibility, lookup, uiElementSlots_, services_.inputSynthesis);
    uiElementCommands_ = std::make_unique<UIElementCommands>(uiElementSlots_, *uiElementUtilities_);
  }
  // Created even without the service, so the service and the utilities are passed as pointers that
  // may be null. The workspace is dereferenced and therefore has to be present.
  accessibilityNotifications_ = std::make_unique<AccessibilityNotifications>(
      services_.accessibility, *services_.workspace, uiElementUtilities_.get(), uiElementSlots_,
      lookup,
      [this](const std::optional<platform::RunningApplication>& application) {
        return applicationInfo_->runAppDicWithNSRunningApplication(application);
      },
      [this](const ScriptList& nameAndRecord) { doAXNotificationWithArray(nameAndRecord); },
      [this](const std::string& message) { log(message); });
}

void KestraneAppDelegate::doAXNotificationWithArray(const ScriptList& nameAndRecord) {
  // Two items are needed, a text name and the record; anything else is dropped without a reply.
  if (nameAndRecord.size() < 2 || !nameAndRecord[0].isText()) return;
  // The handler name is "do" plus the notification's name: for "Moved" the script's "doMoved" is
  // called with the record as its single argument.
  doAppleScriptWithFunction("do" + nameAndRecord[0].text(), {nameAndRecord[1]});
}

std::unordered_map<std::string_view, KestraneAppDelegate::CommandOperation>
KestraneAppDelegate::automationCommandOperations() {
  // Returns an empty map when the element commands were not created, so setUpAutomation has to run
  // before the command table is built.
  if (!uiElementCommands_) return {};
  using Method = std::optional<ScriptValue> (UIElementCommands::*)(const ScriptList&);
  // Binds a member function to the delegate, not to the current commands object:
  // uiElementCommands_ is read at each call and must still be set then.
  auto command = [this](Method method) -> CommandOperation {
    return [this, method](const std::optional<Descriptor>& direct) {
      return (uiElementCommands_.get()->*method)(listParameter(direct));
    };
  };
  return {
      {"getHadleAXNotificationElementRefValue",
       command(&UIElementCommands::handleAppleEvent_getHadleAXNotificationElementRefValue)},
      {"setHadleAXNotificationElementRefValue",
       command(&UIElementCommands::handleAppleEvent_setHadleAXNotificationElementRefValue)},
      {"setUIElement", command(&UIElementCommands::handleAppleEvent_setUIElement)},
      {"AXELToUIEl",
       [this](const std::optional<Descriptor>&) {
         // This method takes no argument list, so it does not fit the helper above and the
         // parameter is ignored.
         return uiElementCommands_->handleAppleEvent_AXELToUIEl();
       }},
      {"UIElSave", command(&UIElementCommands::handleAppleEvent_UIElSave)},
      {"UIElLoad", command(&UIElementCommands::handleAppleEvent_UIElLoad)},
      {"setUIElementValue", command(&UIElementCommands::handleAppleEvent_setUIElementValue)},
      {"getUIElementValue", command(&UIElementCommands::handleAppleEvent_getUIElementValue)},
      {"UIElFind", command(&UIElementCommands::handleAppleEvent_UIElFind)},
      {"UIElPerformAction", command(&UIElementCommands::handleAppleEvent_UIElPerformAction)},
  };
}

}  // namespace tarvel
