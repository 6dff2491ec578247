#pragma once

#include <functional>
#include <mutex>
#include <string>

#include "platform/SystemLog.h"

namespace tarvel::platform {

// The system log on standard error (or another descriptor), one line per message:
//   2026-12-22 06:12:03.456 tarvel[1234:5678] message
// with the local date and time to the millisecond, the program name, the process id and
// the thread id. A listener, when set, also receives every message (the headless driver
// turns them into event lines). Safe to call from any thread.
class StderrSystemLog : public SystemLog {
 public:
  using Listener = std::function<void(const std::string& message)>;

  // An empty program name means this program's own short name.
  explicit StderrSystemLog(int fd = 2, std::string programName = {});

  void log(const std::string& message) override;
  // Called after each line is written, under the log's lock, so messages reach the
  // listener in the order of the lines. The listener may log again.
  void setListener(Listener listener);

  // The line written for a message at the current moment, newline included.
  std::string formatLine(const std::string& message) const;

 private:
  int fd_;
  std::string programName_;
  std::recursive_mutex mutex_;
  Listener listener_;
};

}  // namespace tarvel::platform
