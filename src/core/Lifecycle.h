#pragma once

#include <functional>
#include <map>
#include <string>

#include "platform/RunLoop.h"
#include "values/ScriptValue.h"

namespace tarvel {

// The timers that call the script (idle, named run-after, quit) and the lifecycle
// fields that control records set.
class Lifecycle {
 public:
  struct Collaborators {
    platform::RunLoop* runLoop = nullptr;
    // Runs a handler of the main script (not gated).
    std::function<void(const std::string& name, const ScriptList& argv)> runHandler;
    std::function<void()> quit;
  };

  explicit Lifecycle(Collaborators collaborators);

  void startIdleTimer();
  void stopIdleTimer();
  void doIdle();

  // Stores the delay and user value of a run-after name and (re)starts its timer.
  void scheduleRunAfterSec(const std::string& name, const ScriptValue& seconds,
                           const ScriptValue& userInfo);
  void startRunAfterSecTimer(const std::string& name);
  void stopRunAfterSecTimer(const std::string& name);
  void runAfterSec(const std::string& name);

  void startQuitTimer();
  void stopQuitTimer();
  void checkTerminate();

  float idleSec = 10;
  float quitAfterSec = 2.5f;
  int runServiceCount = 0;
  bool save_scriptVarDic = false;
  // Delay under n and the user value under "UserInfo=" + n.
  ScriptRecord runAfterSecHandlerToSecDic;

  bool idleTimerRunning() const { return idleTimer_ != 0; }
  bool quitTimerRunning() const { return quitTimer_ != 0; }
  // Pending run-after timers ("NSTimer=" + n entries), by name.
  const std::map<std::string, platform::RunLoop::TimerId>& pendingRunAfterTimers() const {
    return runAfterTimers_;
  }
  // Seconds until a timer fires next, or negative when it is not pending.
  double idleTimerDueIn() const;
  double quitTimerDueIn() const;
  double runAfterDueIn(const std::string& name) const;

 private:
  Collaborators collaborators_;
  platform::RunLoop::TimerId idleTimer_ = 0;
  double idleDue_ = 0;
  platform::RunLoop::TimerId quitTimer_ = 0;
  double quitDue_ = 0;
  std::map<std::string, platform::RunLoop::TimerId> runAfterTimers_;
  std::map<std::string, double> runAfterDue_;
};

}  // namespace tarvel
