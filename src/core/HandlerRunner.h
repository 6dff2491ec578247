#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/FileChangeMonitor.h"
#include "script/ScriptEngine.h"
#include "values/Descriptor.h"
#include "values/ScriptValue.h"

namespace tarvel {

// The one road into the applet script: runs handlers of the loaded main script with the
// two context records appended, keeps the script current with its file, gates events and
// disables those the script has no handler for, logs failures, and hands every result to
// the control-record interpreter.
class HandlerRunner {
 public:
  struct Collaborators {
    ScriptEngine* engine = nullptr;
    // The active application's record and the host record, refreshed for this call and
    // converted for the script (the host keeps a conversion while its record is unchanged).
    // The one road of the context records: calls hand these over, makeArgv reads them back.
    std::function<std::pair<std::shared_ptr<const Descriptor>, std::shared_ptr<const Descriptor>>()>
        contextDescriptors;
    // The control-record interpreter; no value stands for a failed call.
    std::function<void(const std::optional<Descriptor>&)> handleAppleScriptResult;
    std::function<void(const std::string&)> log;
    // Tells when the main script may have changed; without it the file is checked
    // before every call.
    platform::FileChangeMonitors* fileChanges = nullptr;
  };

  explicit HandlerRunner(Collaborators collaborators);
  ~HandlerRunner();
  HandlerRunner(const HandlerRunner&) = delete;
  HandlerRunner& operator=(const HandlerRunner&) = delete;

  void setMainScriptPath(std::string path) {
    mainScriptPath_ = std::move(path);
    mainScriptMonitor_.reset();
    monitorSettled_ = false;
  }
  const std::string& mainScriptPath() const { return mainScriptPath_; }

  // Runs a handler of the main script; the delegate's entry points (the event form and
  // the [name, arguments] form) come here.
  void doAppleScriptWithFunction(const std::string& name, const ScriptList& argv);
  bool isDoEvent(const std::string& event);
  ScriptList makeArgv(const ScriptList& argv) const;
  void release_mainScript_if_changed();
  std::optional<Descriptor> doAppleScriptWithScriptFile(const std::string& path,
                                                        const std::string& functionName,
                                                        const ScriptList* argv);
  // Stores the script and writes it atomically; a failure is logged with its reason and
  // leaves the file as it was.
  bool saveToFile(CompiledScript& script, const std::string& path);

  // The loaded main script, or none (saved at quit by the lifecycle).
  const std::shared_ptr<CompiledScript>& mainScript() const { return mainScript_; }

  // Event gate state.
  void setEventList(const std::vector<std::string>& lowerCaseNames);
  const std::vector<std::string>& eventDic() const { return eventDic_; }
  const std::vector<std::string>& disableEventDic() const { return disableEventDic_; }
  const std::vector<std::pair<std::string, int>>& currentEventNameDic() const {
    return currentEventNameDic_;
  }
  bool isEventDisabled(const std::string& event) const;

  std::int32_t isLogAppleScriptError = 1;

  // Every character outside ASCII letters, digits and "_" becomes "_".
  static std::string sanitizedHandlerName(const std::string& name);

  // The main script file as the check before every call sees it.
  struct FileStamp {
    std::int64_t seconds = 0, nanoseconds = 0;
    std::uint64_t device = 0, inode = 0;
    std::int64_t size = 0;
    bool operator==(const FileStamp&) const = default;
  };

 private:
  // Calls the handler with the arguments followed by the two context records.
  CallOutcome callWithContext(CompiledScript& script, const std::string& lowerName,
                              const ScriptList& argv) const;
  void mapFailure(const std::string& sanitizedName, std::optional<ScriptError>& error);
  void logFailure(const ScriptError& error, const std::string& sanitizedName) const;

  Collaborators collaborators_;
  std::string mainScriptPath_;
  std::shared_ptr<CompiledScript> mainScript_;
  std::optional<FileStamp> mainScriptDate_;
  // The file's change time at the last check. The kernel sets it at every write, and no
  // one can set it back: once it lies a few seconds in the past and the monitor reported
  // nothing since, an edit can only come with a new change time, and the monitor is not
  // asked again until the change time moves.
  std::optional<std::pair<std::int64_t, std::int64_t>> mainScriptChangeTime_;
  bool monitorSettled_ = false;
  std::unique_ptr<platform::FileChangeMonitor> mainScriptMonitor_;
  bool loadingMainScript_ = false;
  std::vector<std::string> eventDic_{"*"};
  std::vector<std::string> disableEventDic_;
  std::vector<std::pair<std::string, int>> currentEventNameDic_;
};

}  // namespace tarvel
