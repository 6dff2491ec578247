#pragma once

#include <string>
#include <utility>

#include "platform/DistributedNotificationCenter.h"
#include "platform/WorkspaceNotificationCenter.h"
#include "platform/common/NotificationObservers.h"

namespace tarvel::platform {

// A notification center in memory: `post` calls the observers of the name at once, in the
// order they were added.
template <class Center>
class SimNotificationCenter : public Center {
 public:
  void addObserver(const std::string& name, NotificationCenter::Observer observer) override {
    observers_.add(name, std::move(observer));
  }
  void post(const PostedNotification& notification) { observers_.post(notification); }
  std::size_t observerCount() const { return observers_.size(); }

 private:
  NotificationObservers observers_;
};

using SimWorkspaceNotificationCenter = SimNotificationCenter<WorkspaceNotificationCenter>;
using SimDistributedNotificationCenter = SimNotificationCenter<DistributedNotificationCenter>;

}  // namespace tarvel::platform
