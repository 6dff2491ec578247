#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace tarvel::atspi {

// Watches an application that stopped answering: it is pinged on the accessibility bus
// four times a second, never waiting, until one ping is answered (or the bus says the
// application has gone); then `answered` runs once with its pid. Probing a pid that is
// already probed changes nothing.
void probeApplication(std::int32_t pid, const std::string& busName,
                      std::function<void(std::int32_t pid)> answered);

}  // namespace tarvel::atspi
