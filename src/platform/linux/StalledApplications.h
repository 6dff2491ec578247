#pragma once

#include <cstdint>
#include <set>

namespace tarvel::platform {

// Applications that let a request time out. They are refused at once until a probe of
// theirs is answered, so that a stopped program costs one timeout, not one per request.
class StalledApplications {
 public:
  bool refuses(std::int32_t pid) const { return pids_.count(pid) > 0; }
  // True when the application was not stalled before (it needs a probe).
  bool stalled(std::int32_t pid) { return pids_.insert(pid).second; }
  void answered(std::int32_t pid) { pids_.erase(pid); }
  const std::set<std::int32_t>& pids() const { return pids_; }

 private:
  std::set<std::int32_t> pids_;
};

}  // namespace tarvel::platform
