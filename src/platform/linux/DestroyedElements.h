#pragma once

#include <cstddef>
#include <deque>
#include <set>
#include <utility>

#include "platform/Accessibility.h"

namespace tarvel::platform {

// The elements whose end was told most recently. Toolkits give every new element a path
// of its own, so an element seen to end never comes back; only the latest are kept.
class DestroyedElements {
 public:
  explicit DestroyedElements(std::size_t kept = 1024) : kept_(kept) {}
  // True the first time an element's end is told.
  bool firstEnd(const AccessibilityElement& element) {
    auto key = std::make_pair(element.pid, element.id);
    if (!ends_.insert(key).second) return false;
    order_.push_back(std::move(key));
    if (order_.size() > kept_) {
      ends_.erase(order_.front());
      order_.pop_front();
    }
    return true;
  }

 private:
  std::size_t kept_;
  std::set<std::pair<std::int32_t, std::string>> ends_;
  std::deque<std::pair<std::int32_t, std::string>> order_;
};

}  // namespace tarvel::platform
