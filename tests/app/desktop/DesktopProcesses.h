#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace tarvel::test {

// A program started for a test, stopped (SIGTERM, then SIGKILL) when this goes.
class ChildProgram {
 public:
  // Standard output and error go to `logFile` (appended), standard input is /dev/null.
  ChildProgram(const std::vector<std::string>& argv, const std::filesystem::path& logFile,
               const std::vector<std::string>& unsetEnvironment = {});
  ~ChildProgram();
  ChildProgram(const ChildProgram&) = delete;
  ChildProgram& operator=(const ChildProgram&) = delete;

  pid_t pid() const { return pid_; }
  bool running() const;
  // Sends SIGTERM and waits up to `seconds` for the end; SIGKILL after that. Returns
  // the exit status, or -1 when it had to be killed.
  int stop(double seconds = 5.0);

 private:
  pid_t pid_ = -1;
  mutable bool exited_ = false;
  mutable int status_ = 0;
};

// True when the condition holds within the time (polled every 10 ms).
bool eventually(const std::function<bool()>& condition, double seconds = 5.0);
// Runs a program to its end; its standard output is returned, and its exit status in
// `status` (-1 when it could not start).
std::string output(const std::vector<std::string>& argv, int* status = nullptr);
// True when the name has an owner on the session bus. Asked of the bus daemon, so that
// asking never starts a service by activation.
bool sessionNameOwned(const std::string& name);
std::string fileText(const std::filesystem::path& path);
bool haveProgram(const std::string& name);
bool haveDisplay();

}  // namespace tarvel::test
