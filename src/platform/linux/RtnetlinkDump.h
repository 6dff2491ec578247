#pragma once

#include <sys/socket.h>
#include <sys/types.h>

#include <cstddef>
#include <functional>

#include "platform/linux/NetworkStateKeys.h"

namespace tarvel::platform {

// Reads the links, addresses and default routes of the kernel's main routing table over a
// fresh rtnetlink socket. False when the kernel could not be asked.
bool dumpNetworkState(NetworkState& state);

// A socket that receives the kernel's link, address and route changes (non-blocking);
// -1 when it cannot be opened.
int openRtnetlinkMonitor();
// Reads everything waiting on the monitor socket with `receive` (a non-blocking recv). True
// when anything was read or the kernel dropped messages (ENOBUFS: the receive queue
// overran), so that the state must be read again.
using NetlinkReceive = std::function<ssize_t(int fd, void* buffer, std::size_t size)>;
ssize_t receiveWithoutWaiting(int fd, void* buffer, std::size_t size);
bool drainRtnetlinkMonitor(int fd, const NetlinkReceive& receive = receiveWithoutWaiting);

}  // namespace tarvel::platform
