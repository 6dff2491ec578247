#pragma once

#include "platform/linux/NetworkStateKeys.h"

namespace tarvel::platform {

// Reads the links, addresses and default routes of the kernel's main routing table over a
// fresh rtnetlink socket. False when the kernel could not be asked.
bool dumpNetworkState(NetworkState& state);

// A socket that receives the kernel's link, address and route changes (non-blocking);
// -1 when it cannot be opened.
int openRtnetlinkMonitor();
// Reads everything waiting on the monitor socket. True when anything was read or the kernel
// dropped messages (the receive queue overran), so that the state must be read again.
bool drainRtnetlinkMonitor(int fd);

}  // namespace tarvel::platform
