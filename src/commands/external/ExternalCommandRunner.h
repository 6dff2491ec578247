#pragma once

#include <sys/types.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/RunLoop.h"
#include "values/ScriptValue.h"

namespace tarvel {

// A running program as the running-program table lists it.
struct CommandTask {
  pid_t pid = -1;
};

// Runs external programs for the script, each on a worker thread of its own, and keeps the
// table of running programs so that the script can stop them.
//
// Threads: the table is read and changed only on the main thread. Workers hand every
// registration, unregistration, log line and result-handler call to the main thread with
// runOnMainAndWait and wait for it, so handler calls of one run never overlap and the
// script is only ever entered on the main thread.
//
// Exit status: a program that ends normally delivers its exit code; one ended by a signal
// delivers the number of that signal, so a program stopped by terminateCommand (SIGTERM)
// delivers 15.
//
// Lifetime: the runner lives as long as the host; the run loop must outlive it. Destroying
// it (on the main thread) sends the termination signal to every program still running;
// workers still going then end without calling back.
class ExternalCommandRunner {
 public:
  using HandlerCall =
      std::function<void(const std::string& handlerName, const ScriptList& arguments)>;
  using LogFunction = std::function<void(const std::string& line)>;

  struct TaskList {
    ScriptValue key;  // the "name" entry, or the whole command record
    std::vector<std::shared_ptr<CommandTask>> tasks;
  };

  ExternalCommandRunner(platform::RunLoop& runLoop, HandlerCall doAppleScriptWithFunction,
                        LogFunction log);
  ~ExternalCommandRunner();
  ExternalCommandRunner(const ExternalCommandRunner&) = delete;
  ExternalCommandRunner& operator=(const ExternalCommandRunner&) = delete;

  // The command and the control key "command": starts a run of the record on a new
  // thread and returns at once. Callable from any thread.
  void doCommand(const ScriptRecord& commandDic);

  // Main thread. "*" stops every registered run; otherwise the key is the "name" entry of
  // a record that has one, else the value itself. The key leaves the table at once; each
  // stopped run still delivers its final handler call.
  void terminateCommand(const ScriptValue& value);

  // Main thread, for the quit sequence: empties the table and sends the termination
  // signal to every program of this runner that has not been collected yet, registered
  // or not.
  void terminateAllCommands();

  // Main thread: add the task to, or remove it from, the list under the record's key.
  // Removing a task that is not listed (its key was terminated) does nothing.
  void addTaskToDic(const std::shared_ptr<CommandTask>& task, const ScriptRecord& commandDic);
  void removeTaskFromDic(const std::shared_ptr<CommandTask>& task, const ScriptRecord& commandDic);

  // Main thread: the running-program table, in registration order of its keys.
  const std::vector<TaskList>& commandDicToTaskArrayDic() const {
    return commandDicToTaskArrayDic_;
  }

  // Programs started from now on read /dev/null (true) or share the host's standard input
  // (false, the default). A host whose standard input carries its own commands (the
  // headless driver) keeps it from the programs this way.
  void setNullStandardInput(bool null);

  // Runs whose worker has not finished yet (any thread).
  std::size_t activeRunCount() const;

 private:
  struct Shared;

  // The worker thread's body: reads the record and runs the form it asks for.
  static void doCommandOnThread(std::shared_ptr<Shared> shared, ScriptRecord commandDic);
  // Single-shot form: starts and registers the program, waits for its end, then
  // unregisters it and calls the handler once with everything it wrote. A program that
  // cannot be started ends the run with no call.
  static void doCommand(Shared& shared, const std::string& commandPath,
                        const std::vector<std::string>& param, const std::string& currentDirPath,
                        const std::string& handler, const ScriptRecord& commandDic);
  // Polling form: delivers the chosen stream to the handler piece by piece while the
  // program runs, then once more with the exit status.
  static void doCommand(Shared& shared, const std::string& commandPath,
                        const std::vector<std::string>& param, const std::string& currentDirPath,
                        const std::string& handler, double interval, bool readStandardError,
                        const ScriptRecord& commandDic);

  TaskList* findTaskList(const ScriptValue& key);

  std::shared_ptr<Shared> shared_;
  std::vector<TaskList> commandDicToTaskArrayDic_;
};

}  // namespace tarvel
