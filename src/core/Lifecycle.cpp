/*
 * Keeps three kinds of timer on the run loop: a repeating idle timer, one-shot timers by name, and
 * a repeating quit timer. Starting one first cancels its predecessor, so each kind or name has at
 * most one pending. An id of 0 means no idle or quit timer, and due times are kept alongside for
 * the queries at the end.
 */
#include "core/Lifecycle.h"

#include "values/NumberReading.h"

namespace tarvel {

Lifecycle::Lifecycle(Collaborators collaborators) : collaborators_(std::move(collaborators)) {}

void Lifecycle::startIdleTimer() {
  stopIdleTimer();
  auto* loop = collaborators_.runLoop;
  idleDue_ = loop->now() + idleSec;
  idleTimer_ = loop->addTimer(idleSec, true, [this] {
    // Set before doIdle, so the time the handler takes is not counted: with idleSec 10 and a
    // firing at 20 the due time is 30, not 32 after a handler of 2 seconds.
    idleDue_ = collaborators_.runLoop->now() + idleSec;
    doIdle();
  });
}

void Lifecycle::stopIdleTimer() {
  if (idleTimer_ != 0) collaborators_.runLoop->cancelTimer(idleTimer_);
  idleTimer_ = 0;
}

void Lifecycle::doIdle() {
  collaborators_.runHandler("doIdle", {});
}

void Lifecycle::scheduleRunAfterSec(const std::string& name, const ScriptValue& seconds,
                                    const ScriptValue& userInfo) {
  // A zero, negative or unreadable delay cancels the timer but leaves an earlier delay and user
  // value in the record.
  if (readReal(seconds).value_or(0) > 0) {
    runAfterSecHandlerToSecDic.set(name, seconds);
    runAfterSecHandlerToSecDic.set("UserInfo=" + name, userInfo);
    startRunAfterSecTimer(name);
  } else {
    stopRunAfterSecTimer(name);
  }
}

void Lifecycle::startRunAfterSecTimer(const std::string& name) {
  stopRunAfterSecTimer(name);
  const ScriptValue* delay = runAfterSecHandlerToSecDic.find(name);
  // A name without a stored delay gets a timer of 0 seconds.
  double seconds = delay ? static_cast<float>(readReal(*delay).value_or(0)) : 0;
  auto* loop = collaborators_.runLoop;
  runAfterDue_[name] = loop->now() + seconds;
  runAfterTimers_[name] = loop->addTimer(seconds, false, [this, name] { runAfterSec(name); });
}

void Lifecycle::stopRunAfterSecTimer(const std::string& name) {
  auto it = runAfterTimers_.find(name);
  if (it == runAfterTimers_.end()) return;
  collaborators_.runLoop->cancelTimer(it->second);
  runAfterTimers_.erase(it);
  runAfterDue_.erase(name);
}

void Lifecycle::runAfterSec(const std::string& name) {
  // Cleared before the handler runs, so a handler that schedules the same name again keeps its new
  // timer.
  stopRunAfterSecTimer(name);
  const ScriptValue* userInfo = runAfterSecHandlerToSecDic.find("UserInfo=" + name);
  collaborators_.runHandler("doAfterSec" + name, {userInfo ? *userInfo : ScriptValue::missing()});
}

void Lifecycle::startQuitTimer() {
  stopQuitTimer();
  auto* loop = collaborators_.runLoop;
  quitDue_ = loop->now() + quitAfterSec;
  quitTimer_ = loop->addTimer(quitAfterSec, true, [this] { checkTerminate(); });
}

void Lifecycle::stopQuitTimer() {
  if (quitTimer_ != 0) collaborators_.runLoop->cancelTimer(quitTimer_);
  quitTimer_ = 0;
}

void Lifecycle::checkTerminate() {
  collaborators_.quit();
}

double Lifecycle::idleTimerDueIn() const {
  return idleTimer_ ? idleDue_ - collaborators_.runLoop->now() : -1;
}

double Lifecycle::quitTimerDueIn() const {
  return quitTimer_ ? quitDue_ - collaborators_.runLoop->now() : -1;
}

double Lifecycle::runAfterDueIn(const std::string& name) const {
  auto it = runAfterDue_.find(name);
  return it == runAfterDue_.end() ? -1 : it->second - collaborators_.runLoop->now();
}

}  // namespace tarvel
