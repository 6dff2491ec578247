#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "automation/UIElementCommands.h"
#include "automation/UIElementSlots.h"
#include "automation/UIElementUtilities.h"
#include "commands/CommandDispatcher.h"
#include "core/CommandReply.h"
#include "core/HandlerRunner.h"
#include "core/Lifecycle.h"
#include "core/PlatformServices.h"
#include "events/AccessibilityNotifications.h"
#include "events/ApplicationInfo.h"
#include "events/HotKeys.h"
#include "events/ServiceRequests.h"
#include "events/SystemNotifications.h"
#include "menus/MenuBuilder.h"
#include "menus/MenuSettings.h"
#include "menus/StatusItem.h"
#include "script/ScriptEngine.h"
#include "values/ScriptValue.h"
#include "webview/WebViewWindows.h"

namespace tarvel {

class ScriptVariableStore;
class Notices;
class Sounds;
class InputSynthesisCommands;
class ExternalCommandRunner;

// The one owner of the host's state. Each subsystem is an object of its own; the
// delegate creates them, routes events to the handler runner and applies control records.
class KestraneAppDelegate {
 public:
  using EngineFactory = std::function<std::unique_ptr<ScriptEngine>(ScriptHost)>;
  using CommandOperation = std::function<CommandReply(const std::optional<Descriptor>&)>;

  KestraneAppDelegate(PlatformServices services, std::string bundlePath,
                      EngineFactory engineFactory);
  ~KestraneAppDelegate();
  KestraneAppDelegate(const KestraneAppDelegate&) = delete;
  KestraneAppDelegate& operator=(const KestraneAppDelegate&) = delete;

  // The process-wide instance, published at start-up for system callbacks.
  static KestraneAppDelegate* shared();

  // Lifecycle.
  void awakeFromNib();
  void applicationDidFinishLaunching();
  bool applicationShouldHandleReopen();
  void applicationWillTerminate();
  void quit();
  void runInitScript();
  void saveToDefaults();
  void doSetting();
  void doRun();
  bool isTerminated() const { return terminated_; }
  // os.exit(code): the quit sequence, and the code the process then ends with.
  void exitWithStatus(int status);
  int exitStatus() const { return exitStatus_; }

  // The handler runner's entry points, for every event source.
  void doAppleScriptWithFunction(const std::string& name, const ScriptList& argv);
  bool doAppleScriptWithEvent(const std::string& event, const ScriptList& argv);
  void doAppleScriptWithArray(const ScriptList& nameAndArguments);
  bool isDoEvent(const std::string& event);

  // Services requests, opened files and URLs (not gated). doService answers the
  // replacement text to put on the requester's pasteboard, if one is set.
  std::optional<std::string> doService(const ServicePasteboard& pasteboard);
  void application_openFiles(const std::vector<std::string>& paths);
  void handleAppleEvent_getURL(const std::optional<std::string>& url);
  std::optional<ScriptValue> handleAppleEvent_getURL(const std::optional<Descriptor>& direct);

  // The control-record interpreter; no value stands for a failed call or no parameter.
  void handleAppleScriptResult(const std::optional<Descriptor>& result);

  // Commands.
  // The same with the reply shared, as the script engine takes it.
  std::shared_ptr<const Descriptor> sendCommandShared(
      FourCharCode eventClass, FourCharCode eventId,
      const std::optional<Descriptor>& directParameter);
  std::optional<Descriptor> sendCommand(FourCharCode eventClass, FourCharCode eventId,
                                        const std::optional<Descriptor>& directParameter);
  std::optional<ScriptValue> handleAppleEvent_NSLog(const std::optional<Descriptor>& direct);
  std::optional<ScriptValue> handleAppleEvent_runHandler(const std::optional<Descriptor>& direct);
  std::optional<ScriptValue> handleAppleEvent_handleResult(const std::optional<Descriptor>& direct);
  std::optional<ScriptValue> handleAppleEvent_activeAppInfoDic(
      const std::optional<Descriptor>& direct);
  // The refreshed host record in the form kept for the context records.
  CommandReply handleAppleEvent_currentAppInfoDic(const std::optional<Descriptor>& direct);
  std::optional<ScriptValue> handleAppleEvent_doCommand(const std::optional<Descriptor>& direct);
  std::optional<ScriptValue> handleAppleEvent_terminateCommand(
      const std::optional<Descriptor>& direct);
  std::optional<ScriptValue> handleAppleEvent_postNotification(
      const std::optional<Descriptor>& direct);
  std::optional<ScriptValue> handleAppleEvent_playSound(const std::optional<Descriptor>& direct);

  // State, read by the headless driver and the tests.
  HandlerRunner& runner() { return *runner_; }
  Lifecycle& lifecycle() { return *lifecycle_; }
  ApplicationInfo& applicationInfo() { return *applicationInfo_; }
  ScriptVariableStore& scriptVariableStore() { return *scriptVarStore_; }
  ExternalCommandRunner& externalCommands() { return *externalCommands_; }
  Notices& notices() { return *notices_; }
  Sounds& sounds() { return *sounds_; }
  SystemNotifications& systemNotifications() { return systemNotifications_; }
  AccessibilityNotifications& accessibilityNotifications() { return *accessibilityNotifications_; }
  UIElementSlots& uiElementSlots() { return uiElementSlots_; }
  UIElementCommands& uiElementCommands() { return *uiElementCommands_; }
  bool hasUIElementCommands() const { return uiElementCommands_ != nullptr; }
  HotKeys& hotKeys() { return *hotKeys_; }
  WebViewWindows& webViewWindows() { return webViewWindows_; }
  MenuSettings& menuSettings() { return menuSettings_; }
  MenuBuilder& menuBuilder() { return *menuBuilder_; }
  StatusItemController& statusItemController() { return *statusItemController_; }
  const BundleFacts& bundle() const { return bundle_; }
  const std::optional<ScriptValue>& handlerResult() const { return handlerResult_; }
  // How many control records have been applied: tells a caller whether a handler it ran
  // gave a result at all.
  std::uint64_t controlRecordCount() const { return controlRecordCount_; }
  // The main run loop the host runs on.
  platform::RunLoop* runLoop() const { return services_.runLoop; }

  bool isDebugLog = true;
  bool isPostFirstGrowl = false;
  std::optional<std::string> serviceReplaceString;
  float didFinishLoadForFrameDelay = 0.5f;
  ScriptRecord navigationActionResultDic;

 private:
  // The handling operation of every command the host has, by command name.
  std::unordered_map<std::string_view, CommandOperation> commandOperations();
  // The quick road of a command for a parameter of texts alone; empty for most commands.
  static decltype(CommandBinding::textShortcut) commandTextShortcut(std::string_view command);
  void registerCommandTable();
  // The control record, its keys already lower-cased, applied key by key.
  void applyControlRecord(const ScriptRecord& record);
  void log(const std::string& message);
  std::string initScriptPath() const;
  // The context records converted for the script; a conversion is kept while what its
  // record is built from stays the same, since most calls see the same pointer, screens
  // and host state.
  std::pair<std::shared_ptr<const Descriptor>, std::shared_ptr<const Descriptor>>
  contextDescriptors();
  // The refreshed host record, converted for the script (kept while it is unchanged).
  std::shared_ptr<const Descriptor> hostRecordDescriptor();
  void applyMenuBarItemKeys(const ScriptRecord& record);
  // Creates the menu builder and the status item and connects them to the handler runner.
  void setUpMenuBarItem();
  // Creates the notice services' client and the sound table.
  void setUpNoticesAndSounds();
  // Hands the platform's notification centers, store and folder streams to their subsystem.
  void connectSystemNotifications();
  // Creates the element library, the element commands and the accessibility notifications.
  void setUpAutomation();
  // The element commands' operations, by command name.
  std::unordered_map<std::string_view, CommandOperation> automationCommandOperations();
  // Runs the handler of an accessibility notification: {name, application record}.
  void doAXNotificationWithArray(const ScriptList& nameAndRecord);
  // Connects the web-view windows to the platform and the handler runner.
  void setUpWebViewWindows();
  // Creates the hot keys and the input synthesis commands over the platform's services.
  void setUpInput();

  PlatformServices services_;
  BundleFacts bundle_;
  EngineFactory engineFactory_;
  std::unique_ptr<ScriptEngine> engine_;
  CommandDispatcher dispatcher_;
  std::unique_ptr<ApplicationInfo> applicationInfo_;
  std::unique_ptr<HandlerRunner> runner_;
  std::unique_ptr<Lifecycle> lifecycle_;
  std::unique_ptr<ScriptVariableStore> scriptVarStore_;
  std::unique_ptr<ExternalCommandRunner> externalCommands_;
  std::unique_ptr<Notices> notices_;
  std::unique_ptr<Sounds> sounds_;
  SystemNotifications systemNotifications_;
  UIElementSlots uiElementSlots_;
  std::unique_ptr<UIElementUtilities> uiElementUtilities_;
  std::unique_ptr<UIElementCommands> uiElementCommands_;
  std::unique_ptr<AccessibilityNotifications> accessibilityNotifications_;
  std::unique_ptr<HotKeys> hotKeys_;
  std::unique_ptr<InputSynthesisCommands> inputSynthesis_;
  WebViewWindows webViewWindows_;
  MenuSettings menuSettings_;
  std::unique_ptr<MenuBuilder> menuBuilder_;
  std::unique_ptr<StatusItemController> statusItemController_;
  std::optional<ScriptValue> handlerResult_;
  std::uint64_t controlRecordCount_ = 0;
  ApplicationRecordInputs activeRecordInputs_;
  std::uint64_t hostRecordVersion_ = 0;
  std::shared_ptr<const Descriptor> activeDescriptor_, hostDescriptor_;
  bool quitSequenceStarted_ = false;
  bool terminated_ = false;
  int exitStatus_ = 0;
};

}  // namespace tarvel
