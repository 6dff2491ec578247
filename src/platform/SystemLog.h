#pragma once

#include <string>

namespace tarvel::platform {

// The system log: one line per message, in the platform's log-line form.
class SystemLog {
 public:
  virtual ~SystemLog() = default;
  virtual void log(const std::string& message) = 0;
};

}  // namespace tarvel::platform
