/*
 * Turns each message into one stamped line, writes it to a descriptor and then hands the bare
 * message to an optional listener. The write and the listener call happen under one lock, so lines
 * and notifications keep the same order.
 */
#include "platform/common/StderrSystemLog.h"

#include <errno.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <utility>

#include "platform/common/WriteAll.h"

namespace tarvel::platform {

namespace {

long currentThreadId() {
  return static_cast<long>(::syscall(SYS_gettid));
}

}  // namespace

StderrSystemLog::StderrSystemLog(int fd, std::string programName)
    : fd_(fd), programName_(std::move(programName)) {
  if (programName_.empty()) programName_ = program_invocation_short_name;
}

std::string StderrSystemLog::formatLine(const std::string& message) const {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  tm local{};
  localtime_r(&now.tv_sec, &local);
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d:%02d:%02d.%03ld", local.tm_year + 1900,
                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                now.tv_nsec / 1000000);
  std::string line = stamp;
  line += ' ';
  line += programName_;
  line += '[' + std::to_string(::getpid()) + ':' + std::to_string(currentThreadId()) + "] ";
  line += message;
  // back() is defined even for an empty message, because the prefix before it is never empty.
  if (line.back() != '\n') line += '\n';
  return line;
}

void StderrSystemLog::log(const std::string& message) {
  std::string line = formatLine(message);
  // Recursive, since a listener that logs again re-enters on the same thread while the lock is
  // held. Formatting is done before locking, so competing threads may write slightly unordered
  // stamps.
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  writeAll(fd_, line);
  // A copy, so that a listener may replace itself while it runs.
  if (Listener listener = listener_) listener(message);
}

void StderrSystemLog::setListener(Listener listener) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  listener_ = std::move(listener);
}

}  // namespace tarvel::platform
