#pragma once

#include <cerrno>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/SimulatedPlatform.h"
#include "core/KestraneAppDelegate.h"
#include "platform/SystemLog.h"
#include "platform/UserDefaults.h"
#include "platform/sim/ManualRunLoop.h"
#include "platform/sim/SimDesktop.h"
#include "platform/sim/SimLoginItems.h"
#include "platform/sim/SimStatusBar.h"

namespace tarvel::testing {

// User defaults kept in memory; `synchronizeCount` tells how often they were written.
class MemoryUserDefaults : public platform::UserDefaults {
 public:
  std::optional<ScriptValue> value(const std::string& key) const override {
    const ScriptValue* v = values.find(key);
    return v ? std::optional<ScriptValue>(*v) : std::nullopt;
  }
  void setValue(const std::string& key, const ScriptValue& v) override { values.set(key, v); }
  void removeValue(const std::string& key) override { values.erase(key); }
  bool synchronize() override {
    ++synchronizeCount;
    if (failWithError != 0) errno = failWithError;
    return failWithError == 0;
  }
  ScriptRecord values;
  int synchronizeCount = 0;
  int failWithError = 0;  // non-zero: writing fails with this errno
};

class CapturingLog : public platform::SystemLog {
 public:
  void log(const std::string& message) override { lines.push_back(message); }
  std::vector<std::string> lines;
};

// An applet bundle in a temporary folder, run on the simulated desktop in virtual time
// with the real Lua engine.
class AppletFixture {
 public:
  explicit AppletFixture(const std::string& mainScript, const std::string& initScript = {});
  ~AppletFixture();

  // Creates the delegate, runs its start-up and the launch handlers.
  void launch();
  // Creates the delegate and runs its start-up only.
  void awake();

  KestraneAppDelegate& delegate() { return *delegate_; }
  platform::ManualRunLoop& loop() { return loop_; }
  platform::SimDesktop& desktop() { return simulated_.desktop; }
  platform::SimStatusBar& statusBar() { return simulated_.statusBar; }
  platform::SimLoginItems& loginItems() { return simulated_.loginItems; }
  platform::SimNotices& notices() { return simulated_.notices; }
  platform::SimSystemNotifications& notifications() { return simulated_.notifications; }
  platform::SimWebViews& webViews() { return simulated_.webViews; }
  platform::SimHotKeys& hotKeys() { return simulated_.hotKeys; }
  platform::SimInputSynthesis& inputSynthesis() { return simulated_.inputSynthesis; }
  CapturingLog& log() { return log_; }
  MemoryUserDefaults& defaults() { return defaults_; }
  bool terminated() const { return terminateCount_ > 0; }
  int terminateCount() const { return terminateCount_; }

  std::filesystem::path bundlePath() const { return bundle_; }
  std::filesystem::path mainScriptPath() const;
  std::filesystem::path initScriptPath() const;
  std::string readMainScript() const;
  void writeMainScript(const std::string& source);
  // Lines the script logged with tarvel.NSLog, in order.
  std::vector<std::string> logLines() const { return log_.lines; }
  bool logged(const std::string& line) const;

  // Hands a handler's result to the control-record interpreter the way the handler runner
  // does: converted to a descriptor first.
  void applyControlRecord(const ScriptValue& result);

  // Sends a command as a script would, with a value as its direct parameter.
  std::optional<ScriptValue> send(const char* eventClass, const char* eventId,
                                  const std::optional<ScriptValue>& parameter);

 private:
  std::filesystem::path root_;
  std::filesystem::path bundle_;
  platform::ManualRunLoop loop_;
  SimulatedPlatform simulated_;
  CapturingLog log_;
  MemoryUserDefaults defaults_;
  int terminateCount_ = 0;
  std::unique_ptr<KestraneAppDelegate> delegate_;
};

}  // namespace tarvel::testing
