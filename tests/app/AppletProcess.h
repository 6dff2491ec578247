#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tarvel::test {

// The tarvel program running an applet, talked to while it runs: its standard input and
// output are pipes held by the test.
class AppletProcess {
 public:
  // Starts `[prefix...] tarvel ARGUMENTS` with XDG_CONFIG_HOME set to `configFolder`.
  AppletProcess(const std::vector<std::string>& arguments,
                const std::filesystem::path& configFolder,
                const std::vector<std::string>& prefix = {});
  ~AppletProcess();  // kills the program if it still runs
  AppletProcess(const AppletProcess&) = delete;
  AppletProcess& operator=(const AppletProcess&) = delete;

  bool started() const { return pid_ > 0; }
  void send(const std::string& line);
  void closeInput();
  // Stops reading: the program's next write finds no reader.
  void closeOutput();
  // The next output line, or none when the output ended or `seconds` passed.
  std::optional<std::string> nextLine(double seconds = 20);
  // Reads lines until one contains `part` (true) or the time is up (false).
  bool waitForLineContaining(const std::string& part, double seconds = 20);
  void signal(int number);
  // The raw wait status once the program has ended, or none after `seconds`.
  std::optional<int> waitForExit(double seconds = 20);
  const std::vector<std::string>& lines() const { return lines_; }

 private:
  pid_t pid_ = -1;
  int input_ = -1;
  int output_ = -1;
  std::string buffer_;
  std::vector<std::string> lines_;
  std::optional<int> status_;
};

// Processes (of any parent) whose command line holds `marker` as one of its words.
std::vector<pid_t> processesWithArgument(const std::string& marker);

}  // namespace tarvel::test
