#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/PostedNotification.h"

namespace tarvel::platform {

// The observers of a notification center, by name, in the order they were added.
class NotificationObservers {
 public:
  void add(const std::string& name, NotificationCenter::Observer observer) {
    observers_.emplace_back(name, std::move(observer));
  }
  // Calls each observer of the notification's name. Observers added by a handler during
  // the delivery wait for the next notification.
  void post(const PostedNotification& notification) const {
    std::size_t count = observers_.size();
    for (std::size_t i = 0; i < count; ++i)
      if (observers_[i].first == notification.name) {
        NotificationCenter::Observer observer = observers_[i].second;
        observer(notification);
      }
  }
  bool observes(const std::string& name) const {
    for (const auto& [observed, observer] : observers_)
      if (observed == name) return true;
    return false;
  }
  std::size_t size() const { return observers_.size(); }

 private:
  std::vector<std::pair<std::string, NotificationCenter::Observer>> observers_;
};

}  // namespace tarvel::platform
