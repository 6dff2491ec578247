// `settle [SECONDS]`: waits (real time, at most SECONDS, 10 by default) until no external
// program of the applet runs and no work handed over to the main thread is waiting, so
// that a test sees every result before its next command.
#include <algorithm>
#include <chrono>
#include <cmath>

#include "app/HeadlessDriver.h"
#include "commands/external/ExternalCommandRunner.h"

namespace tarvel {

namespace {

constexpr double kDefaultSettleSeconds = 10;
// How often a real-time settle looks at the running programs.
constexpr double kSettlePollSeconds = 0.01;

}  // namespace

bool HeadlessDriver::settle(const std::vector<DriverArgument>& arguments) {
  double seconds = kDefaultSettleSeconds;
  if (!arguments.empty()) {
    const auto& json = arguments[0].json;
    if (!json || !json->is_number() || !std::isfinite(json->get<double>()) ||
        json->get<double>() < 0) {
      answer(Json{{"error", "settle needs a number of seconds"}});
      return true;
    }
    seconds = json->get<double>();
  }
  ExternalCommandRunner& programs = delegate_.externalCommands();
  if (!virtualLoop_) {
    settleInRealTime(loop_.now() + seconds);
    return false;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  for (;;) {
    // Programs are counted before the waiting work runs: a run that has ended has handed
    // over everything it had, and work that ran may have started new programs.
    const bool noPrograms = programs.activeRunCount() == 0;
    const bool ran = virtualLoop_->runPending();
    if (noPrograms && !ran) {
      answer(Json{{"ok", true}});
      return true;
    }
    const double left =
        std::chrono::duration<double>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) break;
    virtualLoop_->waitForWork(std::min(left, kSettlePollSeconds));
  }
  answer(Json{{"error", "still busy"}});
  return true;
}

void HeadlessDriver::settleInRealTime(double deadline) {
  // The loop runs handed-over work by itself, in the order it came; a call deferred now
  // runs after all of it.
  if (delegate_.externalCommands().activeRunCount() == 0) {
    loop_.defer([this, deadline] {
      if (delegate_.externalCommands().activeRunCount() == 0)
        answerLater(Json{{"ok", true}});
      else
        settleInRealTime(deadline);
    });
    return;
  }
  if (loop_.now() >= deadline) {
    answerLater(Json{{"error", "still busy"}});
    return;
  }
  loop_.addTimer(kSettlePollSeconds, false, [this, deadline] { settleInRealTime(deadline); });
}

}  // namespace tarvel
