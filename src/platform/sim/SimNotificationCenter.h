#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/DistributedNotificationCenter.h"
#include "platform/WorkspaceNotificationCenter.h"

namespace tarvel::platform {

// A notification center in memory: `post` calls the observers of the name at once, in the
// order they were added.
template <class Center>
class SimNotificationCenter : public Center {
 public:
  void addObserver(const std::string& name, NotificationCenter::Observer observer) override {
    observers_.emplace_back(name, std::move(observer));
  }
  void post(const PostedNotification& notification) {
    // Observers added by a handler during delivery wait for the next notification.
    std::size_t count = observers_.size();
    for (std::size_t i = 0; i < count; ++i)
      if (observers_[i].first == notification.name) {
        NotificationCenter::Observer observer = observers_[i].second;
        observer(notification);
      }
  }
  std::size_t observerCount() const { return observers_.size(); }

 private:
  std::vector<std::pair<std::string, NotificationCenter::Observer>> observers_;
};

using SimWorkspaceNotificationCenter = SimNotificationCenter<WorkspaceNotificationCenter>;
using SimDistributedNotificationCenter = SimNotificationCenter<DistributedNotificationCenter>;

}  // namespace tarvel::platform
