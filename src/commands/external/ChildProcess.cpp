#include "commands/external/ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "commands/external/Utf8Output.h"

extern char** environ;

namespace tarvel {

namespace {

constexpr std::size_t kReadChunk = 1024 * 1024;
constexpr std::size_t kDefaultPipeBytes = 64 * 1024;
constexpr std::size_t kGrownPipeBytes = 1024 * 1024;
// Without a process descriptor the end of a program is found by looking this often.
constexpr int kExitCheckMilliseconds = 10;

thread_local std::string readScratch;

void closeQuietly(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

int openProcessDescriptor(pid_t pid) {
#ifdef SYS_pidfd_open
  // Always close-on-exec; readable once the process has ended.
  return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
  (void)pid;
  return -1;
#endif
}

int pollTimeout(std::optional<ChildProcess::Clock::time_point> deadline) {
  if (!deadline) return -1;
  auto remaining = *deadline - ChildProcess::Clock::now();
  auto milliseconds = std::chrono::ceil<std::chrono::milliseconds>(remaining).count();
  if (milliseconds <= 0) return 0;
  return milliseconds > INT_MAX ? INT_MAX : static_cast<int>(milliseconds);
}

}  // namespace

std::unique_ptr<ChildProcess> ChildProcess::start(const Options& options) {
  // Close-on-exec on every end, so that programs started at the same time by other runs
  // never inherit this run's pipes; the child gets its write ends through dup2, which
  // clears the flag on the copy.
  int outPipe[2];
  int errPipe[2];
  if (::pipe2(outPipe, O_CLOEXEC) != 0) return nullptr;
  if (::pipe2(errPipe, O_CLOEXEC) != 0) {
    const int error = errno;
    ::close(outPipe[0]);
    ::close(outPipe[1]);
    errno = error;
    return nullptr;
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, outPipe[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, errPipe[1], STDERR_FILENO);
  if (options.nullStandardInput)
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addchdir_np(&actions, options.workingDirectory.c_str());

  // The program starts with no blocked signals and the default action for SIGPIPE, whatever
  // the calling thread or the host set for themselves.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t signals;
  sigemptyset(&signals);
  posix_spawnattr_setsigmask(&attributes, &signals);
  sigaddset(&signals, SIGPIPE);
  posix_spawnattr_setsigdefault(&attributes, &signals);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<char*> argv;
  argv.reserve(options.arguments.size() + 2);
  argv.push_back(const_cast<char*>(options.path.c_str()));
  for (const std::string& argument : options.arguments)
    argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);

  pid_t pid = -1;
  const int failure =
      ::posix_spawn(&pid, options.path.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  ::close(outPipe[1]);
  ::close(errPipe[1]);
  if (failure != 0) {
    ::close(outPipe[0]);
    ::close(errPipe[0]);
    errno = failure;
    return nullptr;
  }

  std::unique_ptr<ChildProcess> child(new ChildProcess());
  child->pid_ = pid;
  child->pidFd_ = openProcessDescriptor(pid);
  child->out_.fd = outPipe[0];
  child->out_.keep = options.keepStandardOutput;
  child->err_.fd = errPipe[0];
  child->err_.keep = options.keepStandardError;
  ::fcntl(child->out_.fd, F_SETFL, O_NONBLOCK);
  ::fcntl(child->err_.fd, F_SETFL, O_NONBLOCK);
  return child;
}

ChildProcess::~ChildProcess() {
  closeQuietly(out_.fd);
  closeQuietly(err_.fd);
  if (pid_ > 0 && !reaped_) {
    if (!exited_) ::kill(pid_, SIGKILL);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
  }
  closeQuietly(pidFd_);
}

ChildProcess::Pipe& ChildProcess::pipeFor(OutputStream stream) {
  return stream == OutputStream::standardOutput ? out_ : err_;
}

const ChildProcess::Pipe& ChildProcess::pipeFor(OutputStream stream) const {
  return stream == OutputStream::standardOutput ? out_ : err_;
}

bool ChildProcess::isClosed(OutputStream stream) const {
  return pipeFor(stream).fd < 0;
}

void ChildProcess::readAvailable(Pipe& pipe) {
  while (pipe.fd >= 0) {
    ssize_t count;
    if (pipe.keep) {
      // Straight into the kept bytes: no copy through a scratch buffer.
      std::size_t room = 0;
      char* space = pipe.bytes.space(kReadChunk, room);
      count = ::read(pipe.fd, space, room);
      pipe.bytes.commit(count > 0 ? static_cast<std::size_t>(count) : 0);
    } else {
      if (readScratch.size() < kReadChunk) readScratch.resize(kReadChunk);
      count = ::read(pipe.fd, readScratch.data(), kReadChunk);
    }
    if (count > 0) {
      // A read that emptied a full pipe means a program that writes faster than it is
      // read: a larger pipe lets it go on with fewer pauses. Only such pipes grow, so
      // quiet programs keep the small default buffer.
      if (!pipe.grown && pipe.keep && static_cast<std::size_t>(count) >= kDefaultPipeBytes) {
        pipe.grown = true;
        ::fcntl(pipe.fd, F_SETPIPE_SZ, static_cast<int>(kGrownPipeBytes));
      }
      continue;
    }
    if (count < 0 && errno == EINTR) continue;
    if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    closeQuietly(pipe.fd);  // end of file, or a pipe that cannot be read any more
  }
}

bool ChildProcess::checkExit() {
  siginfo_t info{};
  // WNOWAIT leaves the program a zombie: its pid stays taken until reap().
  if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
    if (errno == EINTR) return false;
    // Collected by someone else: it has ended, with a status nobody can tell any more.
    reaped_ = true;
    exitStatus_ = -1;
  } else if (info.si_pid == 0) {
    return false;
  } else {
    // si_status is the exit code for CLD_EXITED and the signal number for CLD_KILLED
    // and CLD_DUMPED.
    exitStatus_ = info.si_status;
  }
  // Everything the program wrote before it ended is in the pipes now.
  readAvailable(out_);
  readAvailable(err_);
  exited_ = true;
  return true;
}

void ChildProcess::pumpUntil(std::optional<Clock::time_point> deadline,
                             const std::function<bool()>& done) {
  for (;;) {
    if (done()) return;
    if (!exited_ && checkExit()) continue;
    int timeout = pollTimeout(deadline);
    if (deadline && timeout == 0) return;

    pollfd fds[3];
    nfds_t count = 0;
    Pipe* pipes[2] = {nullptr, nullptr};
    for (Pipe* pipe : {&out_, &err_}) {
      if (pipe->fd < 0) continue;
      pipes[count] = pipe;
      fds[count++] = pollfd{pipe->fd, POLLIN, 0};
    }
    const nfds_t pipeCount = count;
    if (!exited_) {
      if (pidFd_ >= 0) {
        fds[count++] = pollfd{pidFd_, POLLIN, 0};
      } else if (timeout < 0 || timeout > kExitCheckMilliseconds) {
        timeout = kExitCheckMilliseconds;
      }
    }
    const int ready = ::poll(fds, count, timeout);
    if (ready < 0) {
      if (errno != EINTR) ::usleep(kExitCheckMilliseconds * 1000);
      continue;
    }
    for (nfds_t i = 0; i < pipeCount; ++i)
      if (fds[i].revents != 0) readAvailable(*pipes[i]);
  }
}

void ChildProcess::waitForExit() {
  pumpUntil(std::nullopt, [this] { return exited_; });
}

void ChildProcess::waitUntil(Clock::time_point deadline) {
  pumpUntil(deadline, [] { return false; });
}

void ChildProcess::waitForOutputOrEnd(OutputStream stream) {
  const Pipe& pipe = pipeFor(stream);
  pumpUntil(std::nullopt, [this, &pipe] { return exited_ || pipe.fd < 0 || !pipe.bytes.empty(); });
}

std::string ChildProcess::takeOutput(OutputStream stream) {
  return pipeFor(stream).bytes.take();
}

std::string ChildProcess::takeCompleteText(OutputStream stream) {
  Pipe& pipe = pipeFor(stream);
  if (exited_ || pipe.fd < 0) return takeOutput(stream);
  std::string bytes = pipe.bytes.take();
  const std::size_t complete = completeUtf8Length(bytes);
  pipe.bytes.putBack(bytes.substr(complete));
  bytes.resize(complete);
  return bytes;
}

void ChildProcess::reap() {
  if (reaped_ || pid_ <= 0) return;
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  reaped_ = true;
}

}  // namespace tarvel
