/*
 * Runs the built program as a child process with its standard input and output on pipes, so that a
 * test can send lines, read lines against a deadline, signal it and wait for its exit. Raw output
 * gathers in `buffer_`, which `nextLine` and `waitForExit` both fill, so text drained while
 * waiting for the exit can still be read as lines afterwards. Once `status_` is set the child has
 * been reaped and its pid is no longer used. A separate helper searches `/proc` for processes by
 * command-line argument.
 */
#include "app/AppletProcess.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <exception>
#include <fstream>
#include <iterator>
#include <thread>

extern char** environ;

namespace tarvel::test {

namespace {
using Clock = std::chrono::steady_clock;

// Clamped at zero because `poll` takes a negative timeout as no limit at all.
int remainingMilliseconds(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() < 0 ? 0 : static_cast<int>(left.count());
}
}  // namespace

AppletProcess::AppletProcess(const std::vector<std::string>& arguments,
                             const std::filesystem::path& configFolder,
                             const std::vector<std::string>& prefix) {
  int in[2], out[2];
  // Close-on-exec keeps the parent's pipe ends out of the child. If it inherited the write end of
  // its own input, it would not see end of file after `closeInput`. The copies made by `dup2`
  // below do not carry the flag.
  if (::pipe2(in, O_CLOEXEC) != 0) return;
  if (::pipe2(out, O_CLOEXEC) != 0) return;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  // A prefix goes in front of the program, so its first word becomes the command that is started
  // and the program one of its arguments.
  std::vector<std::string> words = prefix;
  words.push_back(TARVEL_BINARY_DIR "/bin/tarvel");
  words.insert(words.end(), arguments.begin(), arguments.end());
  // These pointers refer into `words`, which must stay unchanged until the spawn is done.
  std::vector<char*> argv;
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  std::vector<std::string> environment;
  // `rfind` at position 0 is a starts-with test. Dropping the inherited entry leaves the one added
  // below as the sole setting.
  for (char** entry = environ; *entry; ++entry)
    if (std::string(*entry).rfind("XDG_CONFIG_HOME=", 0) != 0) environment.push_back(*entry);
  environment.push_back("XDG_CONFIG_HOME=" + configFolder.string());
  std::vector<char*> envp;
  for (auto& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  // With `pid_` at -1, `signal`, `waitForExit` and the destructor leave processes alone.
  if (::posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
  // The child holds its own copies by now. Keeping `out[1]` open here would stop `read` from ever
  // reporting the end of the output.
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  ::close(out[1]);
  input_ = in[1];
  output_ = out[0];
}

AppletProcess::~AppletProcess() {
  closeInput();
  closeOutput();
  // SIGKILL cannot be caught or ignored, so the blocking wait that follows ends, and it reaps the
  // child.
  if (pid_ > 0 && !status_) {
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
}

void AppletProcess::send(const std::string& line) {
  const std::string text = line + "\n";
  // A line sent after `closeInput` is silently dropped.
  if (input_ >= 0) [[maybe_unused]]
    auto written = ::write(input_, text.data(), text.size());
}

void AppletProcess::closeInput() {
  if (input_ >= 0) ::close(input_);
  // Makes a repeated call, such as the destructor's, do nothing instead of closing a descriptor
  // number that may be in use again.
  input_ = -1;
}

void AppletProcess::closeOutput() {
  if (output_ >= 0) ::close(output_);
  output_ = -1;
}

std::optional<std::string> AppletProcess::nextLine(double seconds) {
  const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                           std::chrono::duration<double>(seconds));
  while (true) {
    // Buffered lines are served before the pipe is touched, so they are returned even when no time
    // is left or the output is closed.
    if (auto end = buffer_.find('\n'); end != std::string::npos) {
      std::string line = buffer_.substr(0, end);
      buffer_.erase(0, end + 1);
      lines_.push_back(line);
      return line;
    }
    if (output_ < 0) return std::nullopt;
    pollfd watched{output_, POLLIN, 0};
    // On a timeout a partial line stays in `buffer_` for the next call.
    if (::poll(&watched, 1, remainingMilliseconds(deadline)) <= 0) return std::nullopt;
    char chunk[4096];
    const ssize_t n = ::read(output_, chunk, sizeof chunk);
    if (n <= 0) {
      closeOutput();
      if (buffer_.empty()) return std::nullopt;
      // Ends a last line that came without a newline: a leftover "abc" is returned as "abc" on the
      // next pass, and the call after that gives `nullopt`.
      buffer_ += '\n';
      continue;
    }
    buffer_.append(chunk, static_cast<std::size_t>(n));
  }
}

bool AppletProcess::waitForLineContaining(const std::string& part, double seconds) {
  const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                           std::chrono::duration<double>(seconds));
  while (Clock::now() < deadline) {
    // Passes on just the time left, so all the reads together keep to `seconds`. Lines that do not
    // match are consumed and a later `nextLine` will not return them.
    auto line = nextLine(std::chrono::duration<double>(deadline - Clock::now()).count());
    if (!line) return false;
    if (line->find(part) != std::string::npos) return true;
  }
  return false;
}

void AppletProcess::signal(int number) {
  // After reaping, the system may give the same pid to another process, so `status_` is checked
  // first.
  if (pid_ > 0 && !status_) ::kill(pid_, number);
}

std::optional<int> AppletProcess::waitForExit(double seconds) {
  const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                           std::chrono::duration<double>(seconds));
  while (!status_ && pid_ > 0) {
    int status = 0;
    const pid_t done = ::waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      // This is the raw wait status, to be taken apart with `WIFEXITED` and its relatives.
      status_ = status;
      break;
    }
    // Tested after `waitpid`, so a wait of zero seconds still notices a child that has already
    // ended.
    if (Clock::now() >= deadline) break;
    // Keep reading, so that a program writing its last lines is not held up by a full pipe.
    if (output_ >= 0) {
      pollfd watched{output_, POLLIN, 0};
      if (::poll(&watched, 1, 10) > 0) {
        char chunk[4096];
        const ssize_t n = ::read(output_, chunk, sizeof chunk);
        if (n > 0)
          buffer_.append(chunk, static_cast<std::size_t>(n));
        else
          closeOutput();
      }
    } else {
      // Paces the loop once the output is closed, as the 10 ms `poll` does before that.
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  return status_;
}

std::vector<pid_t> processesWithArgument(const std::string& marker) {
  std::vector<pid_t> found;
  DIR* folder = ::opendir("/proc");
  if (!folder) return found;
  while (const dirent* entry = ::readdir(folder)) {
    // Process folders in `/proc` are named by pid, so other entries are skipped.
    if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
    // A process that ends while its command line is read makes the read fail (ESRCH),
    // which the stream library reports by throwing: such a process is gone.
    std::string words;
    try {
      std::ifstream file(std::string("/proc/") + entry->d_name + "/cmdline", std::ios::binary);
      words.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    } catch (const std::exception&) {
      continue;
    }
    std::size_t start = 0;
    // Each argument ends in a NUL byte. For "run\0-x\0" the first word spans 0 to 3 and the next
    // starts at 4. The whole word must equal the marker, so "-x" does not match "-xy".
    for (std::size_t end; (end = words.find('\0', start)) != std::string::npos; start = end + 1) {
      if (words.compare(start, end - start, marker) == 0) {
        found.push_back(static_cast<pid_t>(std::stol(entry->d_name)));
        // One match is enough, and stopping here lists a pid once even if the argument is
        // repeated.
        break;
      }
    }
  }
  ::closedir(folder);
  return found;
}

}  // namespace tarvel::test
