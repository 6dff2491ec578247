#include "commands/external/ExternalCommandRunner.h"

#include <signal.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_set>

#include "commands/external/ChildProcess.h"
#include "commands/external/CommandSettings.h"
#include "commands/external/Utf8Output.h"

namespace tarvel {

namespace {
const char kParameterErrorLine[] = "Command : parameter error";
const char kResultHandlerPrefix[] = "doCommandResult";
// The terminateAllCommands count when this worker's run was asked for: a program asked
// for before a terminateAllCommands (the quit) is stopped even when it starts after it.
thread_local std::uint64_t countWhenAskedFor = 0;
// Whether this worker's run still counts in Shared::firstStartsPending.
thread_local bool firstStartPending = false;
}  // namespace

// What the workers share with the runner. Workers keep it alive; `runner` is touched only
// on the main thread and only while `alive` holds.
struct ExternalCommandRunner::Shared : std::enable_shared_from_this<ExternalCommandRunner::Shared> {
  Shared(platform::RunLoop& loop, HandlerCall call, LogFunction logLine)
      : runLoop(loop), handlerCall(std::move(call)), log(std::move(logLine)) {}

  platform::RunLoop& runLoop;
  HandlerCall handlerCall;
  LogFunction log;
  ExternalCommandRunner* runner = nullptr;
  std::atomic<bool> alive{true};
  std::atomic<std::size_t> activeRuns{0};
  std::atomic<bool> nullStandardInput{false};

  // Programs started and not yet collected, for terminateAllCommands. A pid is removed
  // under this lock when it is collected, so a signal sent under it never reaches a pid
  // that the system has handed to another process.
  std::mutex liveMutex;
  std::unordered_set<pid_t> livePids;
  std::uint64_t terminateAllCount = 0;
  // Runs asked for whose first program has not been started yet. signalAllLive waits for
  // them: the quit that follows may end the process, and a program started a moment later
  // would live on as an orphan instead of being signalled.
  std::size_t firstStartsPending = 0;
  std::condition_variable firstStartsDone;

  // Workers hand work to the run loop only under this lock and while `alive` holds, and the
  // runner's end clears `alive` under it: a worker still running when the quit tears the
  // host down never reaches the run loop, which ends after the runner.
  std::mutex gateMutex;
  std::condition_variable mainCallDone;

  // Runs `work` on the main thread and waits; nothing runs once the runner is gone, and a
  // worker waiting then stops waiting.
  void onMain(const std::function<void(ExternalCommandRunner&)>& work) {
    auto done = std::make_shared<bool>(false);
    std::unique_lock<std::mutex> gate(gateMutex);
    if (!alive.load()) return;
    if (runLoop.isMainThread()) {
      gate.unlock();
      if (runner) work(*runner);
      return;
    }
    // `work` is only touched while `alive` holds, and the worker waits for as long as it
    // does: both change on the main thread only.
    runLoop.defer([self = shared_from_this(), done, &work] {
      if (self->alive.load() && self->runner) work(*self->runner);
      {
        std::lock_guard<std::mutex> lock(self->gateMutex);
        *done = true;
      }
      self->mainCallDone.notify_all();
    });
    mainCallDone.wait(gate, [&] { return *done || !alive.load(); });
  }

  // Runs `work` on the main thread later, without waiting. The main thread takes work in
  // the order it was handed over, so what a worker posts runs before what it hands over
  // next.
  void post(std::function<void(ExternalCommandRunner&)> work) {
    std::lock_guard<std::mutex> gate(gateMutex);
    if (!alive.load()) return;
    runLoop.defer([self = shared_from_this(), work = std::move(work)] {
      if (self->alive.load() && self->runner) work(*self->runner);
    });
  }

  // On the main thread, when the runner ends.
  void close() {
    {
      std::lock_guard<std::mutex> gate(gateMutex);
      alive.store(false);
      runner = nullptr;
    }
    mainCallDone.notify_all();
  }

  // On the main thread: calls "doCommandResult" + handler with the four arguments; no
  // handler, no call.
  void invokeResultHandler(const std::string& handler, ScriptValue out, ScriptValue err,
                           ScriptValue status, const ScriptRecord& commandDic) {
    if (handler.empty()) return;
    handlerCall(
        kResultHandlerPrefix + handler,
        ScriptList{std::move(out), std::move(err), std::move(status), ScriptValue(commandDic)});
  }

  // The same from a worker, which waits until the handler has returned.
  void callResultHandler(const std::string& handler, ScriptValue out, ScriptValue err,
                         ScriptValue status, const ScriptRecord& commandDic) {
    if (handler.empty()) return;
    onMain([&](ExternalCommandRunner&) {
      invokeResultHandler(handler, std::move(out), std::move(err), std::move(status), commandDic);
    });
  }

  std::uint64_t currentTerminateAllCount() {
    std::lock_guard<std::mutex> lock(liveMutex);
    return terminateAllCount;
  }

  // Starts the program and enters it in livePids. A terminateAllCommands that ran since
  // the run was asked for has not seen the program, so it is signalled here instead.
  std::unique_ptr<ChildProcess> startProgram(ChildProcess::Options options) {
    options.nullStandardInput = nullStandardInput.load();
    const std::uint64_t countBefore = countWhenAskedFor;
    std::unique_ptr<ChildProcess> child = ChildProcess::start(options);
    if (!child) {
      const int startError = errno;
      finishPendingFirstStart();
      errno = startError;
      // The run ends without a handler call; the line tells the author why.
      post([this, line = "Cannot start " + options.path + ": " +
                         std::strerror(errno)](ExternalCommandRunner&) { log(line); });
      return nullptr;
    }
    {
      std::lock_guard<std::mutex> lock(liveMutex);
      livePids.insert(child->pid());
      if (terminateAllCount != countBefore) ::kill(child->pid(), SIGTERM);
    }
    finishPendingFirstStart();
    return child;
  }

  void addPendingFirstStart() {
    std::lock_guard<std::mutex> lock(liveMutex);
    ++firstStartsPending;
  }

  // Called by a worker once its first program is started and entered (or will never be);
  // only the first call of a run counts.
  void finishPendingFirstStart() {
    if (!firstStartPending) return;
    firstStartPending = false;
    {
      std::lock_guard<std::mutex> lock(liveMutex);
      --firstStartsPending;
    }
    firstStartsDone.notify_all();
  }

  // Collects the program; one that is somehow still running (a run cut short by an
  // error) is killed first, so that no run leaves a process behind.
  void collect(ChildProcess& child) {
    std::lock_guard<std::mutex> lock(liveMutex);
    if (!child.hasExited()) ::kill(child.pid(), SIGKILL);
    child.reap();
    livePids.erase(child.pid());
  }

  // Signals every running program, then waits (a bounded time) for runs asked for earlier
  // that are still starting their program: they signal it themselves on seeing the count.
  void signalAllLive() {
    std::unique_lock<std::mutex> lock(liveMutex);
    ++terminateAllCount;
    for (pid_t pid : livePids) ::kill(pid, SIGTERM);
    firstStartsDone.wait_for(lock, std::chrono::seconds(2),
                             [this] { return firstStartsPending == 0; });
  }
};

namespace {

// Collects the run's program when the run's form ends, however it ends. The forms
// unregister the program before that, so a collected pid is never in the table.
class CollectOnExit {
 public:
  explicit CollectOnExit(std::function<void()> collect) : collect_(std::move(collect)) {}
  ~CollectOnExit() { collect_(); }

 private:
  std::function<void()> collect_;
};

}  // namespace

ExternalCommandRunner::ExternalCommandRunner(platform::RunLoop& runLoop,
                                             HandlerCall doAppleScriptWithFunction, LogFunction log)
    : shared_(
          std::make_shared<Shared>(runLoop, std::move(doAppleScriptWithFunction), std::move(log))) {
  shared_->runner = this;
}

ExternalCommandRunner::~ExternalCommandRunner() {
  shared_->close();
  shared_->signalAllLive();
}

void ExternalCommandRunner::setNullStandardInput(bool null) {
  shared_->nullStandardInput.store(null);
}

std::size_t ExternalCommandRunner::activeRunCount() const {
  return shared_->activeRuns.load();
}

void ExternalCommandRunner::doCommand(const ScriptRecord& commandDic) {
  shared_->activeRuns.fetch_add(1);
  shared_->addPendingFirstStart();
  try {
    std::thread([shared = shared_, commandDic,
                 askedAt = shared_->currentTerminateAllCount()]() mutable {
      countWhenAskedFor = askedAt;
      firstStartPending = true;
      doCommandOnThread(std::move(shared), std::move(commandDic));
    }).detach();
  } catch (...) {
    // No thread to be had: the run does not happen.
    firstStartPending = true;
    shared_->finishPendingFirstStart();
    shared_->activeRuns.fetch_sub(1);
  }
}

void ExternalCommandRunner::doCommandOnThread(std::shared_ptr<Shared> shared,
                                              ScriptRecord commandDic) {
  try {
    const CommandSettings settings = readCommandSettings(commandDic);
    if (!settings.commandPath) {
      // Before the visit to the main thread, which may be waiting in signalAllLive.
      shared->finishPendingFirstStart();
      shared->onMain([&](ExternalCommandRunner&) { shared->log(kParameterErrorLine); });
    } else if (settings.interval) {
      doCommand(*shared, *settings.commandPath, settings.arguments, settings.currentDirectory,
                settings.handler, *settings.interval, settings.readStandardError, commandDic);
    } else {
      doCommand(*shared, *settings.commandPath, settings.arguments, settings.currentDirectory,
                settings.handler, commandDic);
    }
  } catch (...) {
    // Out of memory or the like: this run ends; the host goes on.
  }
  shared->finishPendingFirstStart();
  shared->activeRuns.fetch_sub(1);
}

void ExternalCommandRunner::doCommand(Shared& shared, const std::string& commandPath,
                                      const std::vector<std::string>& param,
                                      const std::string& currentDirPath, const std::string& handler,
                                      const ScriptRecord& commandDic) {
  std::unique_ptr<ChildProcess> child =
      shared.startProgram({commandPath, param, currentDirPath, true, true});
  if (!child) return;
  CollectOnExit collectAtEnd([&] { shared.collect(*child); });
  auto task = std::make_shared<CommandTask>(CommandTask{child->pid()});
  // The worker goes on to wait for the program meanwhile.
  shared.post(
      [task, commandDic](ExternalCommandRunner& runner) { runner.addTaskToDic(task, commandDic); });

  // Both pipes are read while waiting, so a program that writes more than a pipe holds
  // goes on writing instead of waiting for a reader that only comes at its end.
  child->waitForExit();
  ScriptValue out = textFromProgramOutput(child->takeOutput(OutputStream::standardOutput));
  ScriptValue err = textFromProgramOutput(child->takeOutput(OutputStream::standardError));
  ScriptValue status = ScriptValue::integer(child->exitStatus());

  // Unregistration and the handler call share one visit to the main thread, in that
  // order. The program is collected only after it has left the table: while it is listed,
  // its pid cannot pass to another process.
  shared.onMain([&](ExternalCommandRunner& runner) {
    runner.removeTaskFromDic(task, commandDic);
    shared.invokeResultHandler(handler, std::move(out), std::move(err), std::move(status),
                               commandDic);
  });
}

void ExternalCommandRunner::doCommand(Shared& shared, const std::string& commandPath,
                                      const std::vector<std::string>& param,
                                      const std::string& currentDirPath, const std::string& handler,
                                      double interval, bool readStandardError,
                                      const ScriptRecord& commandDic) {
  const OutputStream chosen =
      readStandardError ? OutputStream::standardError : OutputStream::standardOutput;
  // The other stream is read too, so that it never fills up, but what it holds is dropped.
  std::unique_ptr<ChildProcess> child = shared.startProgram(
      {commandPath, param, currentDirPath, !readStandardError, readStandardError});
  if (!child) return;
  CollectOnExit collectAtEnd([&] { shared.collect(*child); });
  auto task = std::make_shared<CommandTask>(CommandTask{child->pid()});
  // The worker goes on to wait for the program meanwhile.
  shared.post(
      [task, commandDic](ExternalCommandRunner& runner) { runner.addTaskToDic(task, commandDic); });

  const auto pause = std::chrono::duration_cast<ChildProcess::Clock::duration>(
      std::chrono::duration<double>(std::min(interval, 1e9)));
  for (;;) {
    child->waitUntil(ChildProcess::Clock::now() + pause);
    // Like a blocking read: wait until the program writes, closes the stream or ends.
    child->waitForOutputOrEnd(chosen);
    const bool ended = child->hasExited();
    // A character cut between two reads is held back until its last byte has come, so
    // that neither piece turns into "". After the end, whatever is left is delivered.
    ScriptValue text = textFromProgramOutput(child->takeCompleteText(chosen));
    if (text.text().empty() && !ended) continue;
    ScriptValue status = ended ? ScriptValue::integer(child->exitStatus()) : ScriptValue::missing();
    ScriptValue other("");
    if (readStandardError)
      shared.callResultHandler(handler, std::move(other), std::move(text), std::move(status),
                               commandDic);
    else
      shared.callResultHandler(handler, std::move(text), std::move(other), std::move(status),
                               commandDic);
    if (ended) break;
  }

  shared.onMain([&](ExternalCommandRunner& runner) { runner.removeTaskFromDic(task, commandDic); });
}

ExternalCommandRunner::TaskList* ExternalCommandRunner::findTaskList(const ScriptValue& key) {
  for (TaskList& list : commandDicToTaskArrayDic_)
    if (list.key == key) return &list;
  return nullptr;
}

void ExternalCommandRunner::addTaskToDic(const std::shared_ptr<CommandTask>& task,
                                         const ScriptRecord& commandDic) {
  ScriptValue key = registrationKey(commandDic);
  if (TaskList* list = findTaskList(key)) {
    list->tasks.push_back(task);
    return;
  }
  commandDicToTaskArrayDic_.push_back(TaskList{std::move(key), {task}});
}

void ExternalCommandRunner::removeTaskFromDic(const std::shared_ptr<CommandTask>& task,
                                              const ScriptRecord& commandDic) {
  TaskList* list = findTaskList(registrationKey(commandDic));
  if (!list) return;
  auto& tasks = list->tasks;
  tasks.erase(std::remove(tasks.begin(), tasks.end(), task), tasks.end());
  if (tasks.empty())
    commandDicToTaskArrayDic_.erase(commandDicToTaskArrayDic_.begin() +
                                    (list - commandDicToTaskArrayDic_.data()));
}

void ExternalCommandRunner::terminateCommand(const ScriptValue& value) {
  // A listed task has not been collected (workers unregister first), so its pid is
  // still its own.
  auto terminate = [](const TaskList& list) {
    for (const auto& task : list.tasks) ::kill(task->pid, SIGTERM);
  };
  if (value.isText() && value.text() == "*") {
    for (const TaskList& list : commandDicToTaskArrayDic_) terminate(list);
    commandDicToTaskArrayDic_.clear();
    return;
  }
  const ScriptValue key = value.isRecord() ? registrationKey(value.record()) : value;
  TaskList* list = findTaskList(key);
  if (!list) return;
  terminate(*list);
  commandDicToTaskArrayDic_.erase(commandDicToTaskArrayDic_.begin() +
                                  (list - commandDicToTaskArrayDic_.data()));
}

void ExternalCommandRunner::terminateAllCommands() {
  commandDicToTaskArrayDic_.clear();
  shared_->signalAllLive();
}

}  // namespace tarvel
