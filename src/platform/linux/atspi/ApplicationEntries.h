#pragma once

#include <string>

namespace tarvel::atspi {

// Entries keyed by element id (the application's unique bus name, then the object path)
// of an application that has left the bus: removed, each handed to `release` first.
template <typename Map, typename Release>
void forgetApplication(Map& byId, const std::string& busName, Release release) {
  const std::string prefix = busName + "/";
  auto it = byId.lower_bound(prefix);
  while (it != byId.end() && it->first.compare(0, prefix.size(), prefix) == 0) {
    release(it->second);
    it = byId.erase(it);
  }
}

}  // namespace tarvel::atspi
