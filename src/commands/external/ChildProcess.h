#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "commands/external/OutputBuffer.h"

namespace tarvel {

enum class OutputStream { standardOutput, standardError };

// One started program with a pipe of its own for standard output and for standard error.
// Both pipes are read whenever the owner waits, so a program never stalls on a full pipe;
// what it writes piles up here until taken. Used by one thread at a time.
//
// The program is collected (waitpid on its own pid) only by reap(); until then a pid that
// has been seen ending stays a zombie, so signalling it can never reach another process.
class ChildProcess {
 public:
  using Clock = std::chrono::steady_clock;

  struct Options {
    std::string path;                    // run directly: no shell, no search path
    std::vector<std::string> arguments;  // after the program's own name
    std::string workingDirectory;
    bool keepStandardOutput = true;  // false: read and thrown away
    bool keepStandardError = true;
    // True: the program reads /dev/null; false: it shares the host's standard input.
    bool nullStandardInput = false;
  };

  // Starts the program with the host's environment and standard input (or /dev/null, as
  // the options say). No value when it cannot be started (no such file, not executable,
  // no such working folder, no pipes), with errno telling why.
  static std::unique_ptr<ChildProcess> start(const Options& options);

  // Closes the pipes; a program never reaped is killed and collected here.
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return pid_; }

  // Reads output until `done()` holds or the deadline passes (no deadline: until done).
  // `done` is asked before each wait; once the program is seen ending, everything it left
  // in the pipes has been read before `done` is asked again.
  void pumpUntil(std::optional<Clock::time_point> deadline, const std::function<bool()>& done);

  void waitForExit();
  void waitUntil(Clock::time_point deadline);
  // Until the stream has something to take, the stream is closed, or the program ended.
  void waitForOutputOrEnd(OutputStream stream);

  bool hasExited() const { return exited_; }
  bool isClosed(OutputStream stream) const;
  // The bytes read so far from the stream and not yet taken.
  std::string takeOutput(OutputStream stream);
  // Takes all but an unfinished UTF-8 character at the end, which waits for its other bytes.
  std::string takeCompleteText(OutputStream stream);

  // After the program was seen ending: its exit code, or the number of the signal that
  // ended it (15 for the termination signal).
  int exitStatus() const { return exitStatus_; }

  // Collects the program (waiting for its end if need be). Owners call it once the
  // program is no longer listed anywhere that signals it.
  void reap();

 private:
  struct Pipe {
    int fd = -1;
    bool keep = true;
    bool grown = false;
    OutputBuffer bytes;
  };

  ChildProcess() = default;
  Pipe& pipeFor(OutputStream stream);
  const Pipe& pipeFor(OutputStream stream) const;
  // Reads until the pipe is empty; closes it at end of file.
  void readAvailable(Pipe& pipe);
  // Looks whether the program has ended, without collecting it.
  bool checkExit();

  pid_t pid_ = -1;
  int pidFd_ = -1;  // readable once the program has ended; -1 where the kernel has none
  Pipe out_;
  Pipe err_;
  bool exited_ = false;
  bool reaped_ = false;
  int exitStatus_ = 0;
};

}  // namespace tarvel
