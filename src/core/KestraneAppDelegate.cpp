/*
 * Brings the host up, passes events to the script and takes the host down again. The constructor
 * leaves most subsystem pointers null; awakeFromNib fills them, so it has to run before the
 * methods that reach through them. Subsystems call back through lambdas that capture the delegate,
 * and their handler calls meet in doAppleScriptWithFunction, which passes them to the runner until
 * terminated_ is set. A quit runs the quit handler, then the saves, then stops external programs,
 * and quitSequenceStarted_ keeps that to a single pass.
 */
#include "core/KestraneAppDelegate.h"

#include <cerrno>
#include <cstring>

#include "automation/InputSynthesisCommands.h"
#include "commands/CommandTable.h"
#include "commands/external/ExternalCommandRunner.h"
#include "commands/notices/Notices.h"
#include "commands/notices/Sounds.h"
#include "commands/store/ScriptVariableStore.h"
#include "core/Bundle.h"
#include "platform/Files.h"
#include "script/ScriptStop.h"
#include "values/Conversion.h"
#include "values/RecordHelpers.h"

namespace tarvel {

namespace {
KestraneAppDelegate* sharedDelegate = nullptr;
}

KestraneAppDelegate* KestraneAppDelegate::shared() {
  return sharedDelegate;
}

KestraneAppDelegate::KestraneAppDelegate(PlatformServices services, std::string bundlePath,
                                         EngineFactory engineFactory)
    : services_(std::move(services)),
      bundle_(loadBundleFacts(bundlePath)),
      engineFactory_(std::move(engineFactory)),
      scriptVarStore_(std::make_unique<ScriptVariableStore>()) {}

KestraneAppDelegate::~KestraneAppDelegate() {
  if (sharedDelegate == this) sharedDelegate = nullptr;
}

void KestraneAppDelegate::log(const std::string& message) {
  try {
    if (services_.log) services_.log->log(message);
  } catch (const std::exception&) {
    // Out of memory: the line is lost, and whatever was being done goes on.
  }
}

void KestraneAppDelegate::awakeFromNib() {
  sharedDelegate = this;
  // Services provider, the status item's right-click hook and the accessibility launch
  // observer are installed by their subsystems when those exist.
  isDebugLog = true;
  applicationInfo_ = std::make_unique<ApplicationInfo>(*services_.screens, *services_.input,
                                                       *services_.workspace, *services_.machine);
  applicationInfo_->didChangeScreenParameters();
  setUpAutomation();
  setSetObjectNullValue(ScriptValue::missing());
  setAddObjectOrNullObject(ScriptValue::missing());
  didFinishLoadForFrameDelay = 0.5f;

  // The engine factory takes this struct by move, so the callbacks and the command list have to be
  // complete before that call; a row added afterwards would not reach the engine.
  ScriptHost host;
  host.sendCommand = [this](FourCharCode eventClass, FourCharCode eventId,
                            const std::optional<Descriptor>& direct) {
    return sendCommand(eventClass, eventId, direct);
  };
  host.sendCommandShared = [this](FourCharCode eventClass, FourCharCode eventId,
                                  const std::optional<Descriptor>& direct) {
    return sendCommandShared(eventClass, eventId, direct);
  };
  for (const auto& row : commandTable())
    host.commands.push_back(
        {std::string(row.command), row.eventClass, row.eventId, commandTextShortcut(row.command)});
  host.log = [this](const std::string& message) { log(message); };
  host.hasEnded = [this] { return terminated_; };
  host.exitProcess = [this](int code) { exitWithStatus(code); };
  engine_ = engineFactory_(std::move(host));

  HandlerRunner::Collaborators runnerParts;
  // A plain pointer: engine_ keeps the ownership. It is declared before runner_ in the class, so
  // the runner is destroyed first; keep that order.
  runnerParts.engine = engine_.get();
  runnerParts.contextDescriptors = [this] { return contextDescriptors(); };
  runnerParts.handleAppleScriptResult = [this](const std::optional<Descriptor>& result) {
    handleAppleScriptResult(result);
  };
  runnerParts.log = [this](const std::string& message) { log(message); };
  runnerParts.fileChanges = services_.fileChanges;
  runner_ = std::make_unique<HandlerRunner>(std::move(runnerParts));
  runner_->isLogAppleScriptError = 1;

  Lifecycle::Collaborators lifecycleParts;
  lifecycleParts.runLoop = services_.runLoop;
  lifecycleParts.runHandler = [this](const std::string& name, const ScriptList& argv) {
    doAppleScriptWithFunction(name, argv);
  };
  lifecycleParts.quit = [this] { quit(); };
  lifecycle_ = std::make_unique<Lifecycle>(std::move(lifecycleParts));

  externalCommands_ = std::make_unique<ExternalCommandRunner>(
      *services_.runLoop,
      [this](const std::string& name, const ScriptList& argv) {
        doAppleScriptWithFunction(name, argv);
      },
      [this](const std::string& line) { log(line); });
  if (services_.userDefaults) {
    // saveToDefaults writes under the same key; the two have to change together, or the variables
    // of the last run are not found.
    if (auto stored = services_.userDefaults->value("Dict"))
      scriptVarStore_->loadFromDefaultsValue(*stored);
  }
  runner_->setMainScriptPath(bundle_.mainScriptPath);
  // Saves that a crash or a power cut interrupted leave their temporary files behind.
  platform::removeLeftoverTemporaryFiles(bundle_.mainScriptPath);
  platform::removeLeftoverTemporaryFiles(initScriptPath());
  lifecycle_->quitAfterSec = 2.5f;
  lifecycle_->idleSec = 10;
  applicationInfo_->createCurrentAppInfoDic();
  setUpMenuBarItem();
  connectSystemNotifications();
  setUpWebViewWindows();
  setUpNoticesAndSounds();
  setUpInput();
  registerCommandTable();
  services_.screens->setScreensChangedCallback(
      [this] { applicationInfo_->didChangeScreenParameters(); });
}

void KestraneAppDelegate::connectSystemNotifications() {
  SystemNotifications::Collaborators parts;
  parts.workspace = services_.workspaceNotifications;
  parts.distributed = services_.distributedNotifications;
  parts.store = services_.configurationStore;
  parts.folders = services_.folderStreams;
  parts.runLoop = services_.runLoop;
  parts.runHandler = [this](const std::string& name, const ScriptList& argv) {
    doAppleScriptWithFunction(name, argv);
  };
  parts.applicationRecord = [this](const platform::RunningApplication& application) {
    return applicationInfo_->runAppDicWithNSRunningApplication(application);
  };
  systemNotifications_.connect(std::move(parts));
}

void KestraneAppDelegate::setUpMenuBarItem() {
  MenuEvents events;
  events.isDoEvent = [this](const std::string& event) { return isDoEvent(event); };
  events.runHandler = [this](const std::string& name, const ScriptList& argv) {
    doAppleScriptWithFunction(name, argv);
  };
  events.quit = [this] { quit(); };
  // statusItemController_ is still null here. The lambda looks it up when called, so it must not
  // be invoked before this method has created the controller.
  events.releaseContextMenuWindow = [this] { statusItemController_->releaseContextMenuWindow(); };
  // The builder has to be made before events is moved into the controller's parts; in the other
  // order it would get moved-from callbacks.
  menuBuilder_ = std::make_unique<MenuBuilder>(menuSettings_, events);
  menuBuilder_->setLoginItems(
      services_.loginItems,
      {bundle_.bundlePath, bundleIdentifierOf(bundle_), services_.programPath});

  StatusItemController::Collaborators parts;
  parts.statusBar = services_.statusBar;
  parts.screens = services_.screens;
  parts.input = services_.input;
  parts.runLoop = services_.runLoop;
  parts.menuBuilder = menuBuilder_.get();
  parts.menuSettings = &menuSettings_;
  parts.events = std::move(events);
  statusItemController_ = std::make_unique<StatusItemController>(std::move(parts));
  // The status item's right mouse-down raises its event and opens no menu.
  statusItemController_->changeStatusItemRightMouseDownMethod();
}

// doInit runs without asking isDoEvent, while the run event has to pass it. If doInit quits the
// host, terminated_ is set by then and the run handler is dropped.
void KestraneAppDelegate::applicationDidFinishLaunching() {
  doSetting();
  doRun();
}

void KestraneAppDelegate::doSetting() {
  doAppleScriptWithFunction("doInit", {});
}

void KestraneAppDelegate::doRun() {
  doAppleScriptWithEvent("run", {});
}

bool KestraneAppDelegate::applicationShouldHandleReopen() {
  doAppleScriptWithEvent("reopen", {});
  return true;
}

// terminated_ is set only after applicationWillTerminate returns, because the quit handler has to
// get through the check in doAppleScriptWithFunction. A quit asked for by that handler finds
// quitSequenceStarted_ set and returns at once, as does applicationWillTerminate if
// terminateApplication leads back to it.
void KestraneAppDelegate::quit() {
  if (quitSequenceStarted_) return;
  applicationWillTerminate();
  // From here on no script code runs: a handler that asked for the quit ends with it.
  terminated_ = true;
  if (services_.terminateApplication) services_.terminateApplication();
}

// The status is stored first, so that it is in place when quit() calls terminateApplication. The
// last call wins: status 3 from an ordinary handler starts the sequence, and status 4 from the
// quit handler then replaces it and stops only that handler.
void KestraneAppDelegate::exitWithStatus(int status) {
  exitStatus_ = status;
  if (!quitSequenceStarted_)
    quit();
  else
    requestScriptStop();  // os.exit in the quit handler: the sequence goes on to the saves
}

void KestraneAppDelegate::applicationWillTerminate() {
  if (quitSequenceStarted_) return;
  quitSequenceStarted_ = true;
  // Every step runs even when the one before ran out of memory: the saves matter most.
  auto step = [](auto&& work) {
    try {
      work();
    } catch (const std::exception&) {
    }
  };
  // A signal that stopped a handler asked for this quit; the quit handler may run.
  withdrawScriptStop();
  // Comes first, so that changes the quit handler makes to the script or its variables can still
  // be picked up by the saves below.
  step([this] { doAppleScriptWithEvent("quit", {}); });
  // A second stop may have ended the quit handler; the saves run regardless.
  withdrawScriptStop();
  step([this] {
    // The script is fetched only after this call, so the save writes what the runner holds then;
    // with no main script held, no file is written.
    runner_->release_mainScript_if_changed();
    if (const auto& script = runner_->mainScript())
      runner_->saveToFile(*script, runner_->mainScriptPath());
  });
  step([this] {
    // The flag is read this late so that a control record returned by the quit handler can still
    // turn the save on or off.
    if (lifecycle_->save_scriptVarDic) saveToDefaults();
  });
  // Programs still running would outlive the applet; they are asked to stop.
  step([this] { externalCommands_->terminateAllCommands(); });
}

void KestraneAppDelegate::runInitScript() {
  if (lifecycle_->runServiceCount != 0) return;
  runner_->doAppleScriptWithScriptFile(initScriptPath(), "doinit", nullptr);
}

std::string KestraneAppDelegate::initScriptPath() const {
  return bundle_.bundlePath + "/Contents/Resources/Scripts/init.scpt";
}

void KestraneAppDelegate::saveToDefaults() {
  if (!services_.userDefaults) return;
  services_.userDefaults->setValue("Dict", scriptVarStore_->valueForDefaults());
  if (!services_.userDefaults->synchronize())
    log(std::string("Cannot save the user defaults: ") + std::strerror(errno));
}

// The shared cut-off: timers, hot keys, menu actions and notifications that arrive after the quit
// sequence end here without reaching the script.
void KestraneAppDelegate::doAppleScriptWithFunction(const std::string& name,
                                                    const ScriptList& argv) {
  if (terminated_) return;
  runner_->doAppleScriptWithFunction(name, argv);
}

// The handler name is "do" plus the event as given, so "run" calls "dorun". The result says that
// the event was enabled, not that a handler ran: once terminated_ is set, an enabled event still
// gives true.
bool KestraneAppDelegate::doAppleScriptWithEvent(const std::string& event, const ScriptList& argv) {
  if (!isDoEvent(event)) return false;
  doAppleScriptWithFunction("do" + event, argv);
  return true;
}

// Expects a name and an argument list: {"doX", {1, 2}} calls doX with 1 and 2. A second element
// that is no list gives a call without arguments; fewer than two elements, or a name that is not
// text, gives no call.
void KestraneAppDelegate::doAppleScriptWithArray(const ScriptList& nameAndArguments) {
  if (nameAndArguments.size() < 2 || !nameAndArguments[0].isText()) return;
  const ScriptValue& arguments = nameAndArguments[1];
  doAppleScriptWithFunction(nameAndArguments[0].text(),
                            arguments.isList() ? arguments.list() : ScriptList{});
}

bool KestraneAppDelegate::isDoEvent(const std::string& event) {
  return runner_->isDoEvent(event);
}

namespace {
// Null stands for a record that could not be converted. Both caches below treat null as empty, so
// the next request tries the conversion again.
std::shared_ptr<const Descriptor> converted(const ScriptRecord& record) {
  auto descriptor = descriptorFromScriptValue(ScriptValue(record));
  return descriptor ? std::make_shared<const Descriptor>(std::move(*descriptor)) : nullptr;
}
}  // namespace

std::pair<std::shared_ptr<const Descriptor>, std::shared_ptr<const Descriptor>>
KestraneAppDelegate::contextDescriptors() {
  ApplicationRecordInputs inputs = applicationInfo_->activeApplicationRecordInputs();
  if (!activeDescriptor_ || !(inputs == activeRecordInputs_)) {
    // Converted before inputs is moved into activeRecordInputs_, since the conversion still reads
    // inputs.application.
    activeDescriptor_ =
        converted(applicationInfo_->runAppDicWithNSRunningApplication(inputs.application));
    activeRecordInputs_ = std::move(inputs);
  }
  return {activeDescriptor_, hostRecordDescriptor()};
}

std::shared_ptr<const Descriptor> KestraneAppDelegate::hostRecordDescriptor() {
  // The refresh has to come before the versions are compared, or an outdated record could be
  // returned.
  applicationInfo_->setValueTocurrentAppInfoDic(webViewWindows_.windowFacts(), bundle_);
  // The null test forces the first conversion even if both versions are 0. Later, a kept version
  // of 7 against a current 7 returns the same descriptor, while a current 8 converts the record
  // again.
  if (!hostDescriptor_ || hostRecordVersion_ != applicationInfo_->currentAppInfoVersion()) {
    hostDescriptor_ = converted(applicationInfo_->currentAppInfoDic());
    hostRecordVersion_ = applicationInfo_->currentAppInfoVersion();
  }
  return hostDescriptor_;
}

}  // namespace tarvel
