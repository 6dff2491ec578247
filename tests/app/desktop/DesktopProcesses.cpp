/*
 * Starts and observes other programs for the desktop tests. ChildProgram forks one that keeps
 * running and owns it until stop() has collected its exit status, while output() runs a short one
 * to its end and blocks meanwhile. eventually() is the polling loop behind the waits, including
 * the one in stop(). The bus query goes through output() and reads only the exit status.
 */
#include "app/desktop/DesktopProcesses.h"

#include <fcntl.h>
#include <glib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

namespace tarvel::test {

ChildProgram::ChildProgram(const std::vector<std::string>& argv,
                           const std::filesystem::path& logFile,
                           const std::vector<std::string>& unsetEnvironment) {
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  // O_APPEND puts each write at the current end, so programs that share the log do not overwrite
  // one another.
  int log = ::open(logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  pid_ = ::fork();
  // Only the child runs this block. It leaves through execvp or, when that fails, through
  // _exit(127), which skips the exit handlers copied from the test process.
  if (pid_ == 0) {
    int input = ::open("/dev/null", O_RDONLY);
    ::dup2(input, 0);
    ::dup2(log, 1);
    ::dup2(log, 2);
    ::setpgid(0, 0);
    for (const std::string& name : unsetEnvironment) ::unsetenv(name.c_str());
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  ::close(log);
}

ChildProgram::~ChildProgram() {
  stop();
}

bool ChildProgram::running() const {
  if (pid_ <= 0 || exited_) return false;
  // An ended child can be collected only once, so exited_ remembers it and status_ keeps the
  // result for stop().
  if (::waitpid(pid_, &status_, WNOHANG) == pid_) exited_ = true;
  return !exited_;
}

int ChildProgram::stop(double seconds) {
  // After a stop pid_ is -1, so the destructor's second call does nothing and no signal can reach
  // a reused pid.
  if (pid_ <= 0) return -1;
  if (running()) {
    ::kill(pid_, SIGTERM);
    if (!eventually([this] { return !running(); }, seconds)) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status_, 0);
      exited_ = true;
      pid_ = -1;
      return -1;
    }
  }
  pid_ = -1;
  // Ending by a signal also gives -1, even without SIGKILL; a program that had already exited
  // gives its own status.
  return WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
}

bool eventually(const std::function<bool()>& condition, double seconds) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  // The condition is tested before the clock, so it runs at least once even with a time of 0.
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

std::string output(const std::vector<std::string>& argv, int* status) {
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  char* out = nullptr;
  int wait = 0;
  if (!g_spawn_sync(nullptr, args.data(), nullptr,
                    GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_STDERR_TO_DEV_NULL), nullptr, nullptr,
                    &out, nullptr, &wait, nullptr)) {
    if (status) *status = -1;
    return {};
  }
  // Any unsuccessful end becomes 1, so status takes only the values 0, 1 and -1.
  if (status) *status = g_spawn_check_wait_status(wait, nullptr) ? 0 : 1;
  std::string text = out ? out : "";
  g_free(out);
  return text;
}

bool sessionNameOwned(const std::string& name) {
  int status = 0;
  output({"gdbus", "call", "--session", "-d", "org.freedesktop.DBus", "-o", "/org/freedesktop/DBus",
          "-m", "org.freedesktop.DBus.GetNameOwner", name},
         &status);
  return status == 0;
}

std::string fileText(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  // A file that does not exist yet reads as empty text, which lets callers poll for it.
  text << in.rdbuf();
  return text.str();
}

bool haveProgram(const std::string& name) {
  char* path = g_find_program_in_path(name.c_str());
  bool found = path != nullptr;
  g_free(path);
  return found;
}

bool haveDisplay() {
  const char* display = std::getenv("DISPLAY");
  return display && *display && std::getenv("DBUS_SESSION_BUS_ADDRESS");
}

}  // namespace tarvel::test
