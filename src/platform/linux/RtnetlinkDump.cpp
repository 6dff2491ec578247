/*
 * Asks the kernel for its network state over rtnetlink and tells when that state has changed.
 * dumpNetworkState runs three dumps one after another on a single socket; dump passes each answer
 * to a reader, which appends what it accepts to the NetworkState. The monitor is a separate socket
 * whose messages are thrown away: they only signal that a new dump is due. The resolver part of
 * the state is not touched here.
 */
#include "platform/linux/RtnetlinkDump.h"

#include <arpa/inet.h>
#include <linux/if.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>

namespace tarvel::platform {

namespace {

// The buffer is large enough for both address families. A failed conversion gives an empty string,
// which the readers treat as no address.
std::string addressText(int family, const void* data) {
  char text[INET6_ADDRSTRLEN] = {};
  return inet_ntop(family, data, text, sizeof text) ? text : "";
}

// Sends one dump request and hands every answer message to `onMessage`.
bool dump(int fd, int type, int family, const std::function<void(const nlmsghdr*)>& onMessage) {
  // Shared by all dumps, so each request has a number of its own by which its answers are
  // recognised.
  static unsigned sequence = 1;
  struct {
    nlmsghdr header;
    rtgenmsg body;
  } request{};
  request.header.nlmsg_len = NLMSG_LENGTH(sizeof(rtgenmsg));
  request.header.nlmsg_type = static_cast<unsigned short>(type);
  request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
  request.header.nlmsg_seq = ++sequence;
  request.body.rtgen_family = static_cast<unsigned char>(family);
  if (::send(fd, &request, request.header.nlmsg_len, 0) < 0) return false;
  // Aligned because message headers are read in place from this buffer.
  alignas(nlmsghdr) char buffer[32768];
  while (true) {
    // One read can hold several messages and one dump can span several reads, so reading goes on
    // until NLMSG_DONE. An expired receive timeout arrives here as a negative result and ends the
    // dump as failed.
    ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    int left = static_cast<int>(n);
    for (auto* header = reinterpret_cast<nlmsghdr*>(buffer); NLMSG_OK(header, left);
         header = NLMSG_NEXT(header, left)) {
      // Skips messages that do not answer this request; a leftover NLMSG_DONE from another one
      // would otherwise end this dump early.
      if (header->nlmsg_seq != request.header.nlmsg_seq) continue;
      if (header->nlmsg_type == NLMSG_DONE) return true;
      if (header->nlmsg_type == NLMSG_ERROR) return false;
      onMessage(header);
    }
  }
}

void readLink(const nlmsghdr* header, NetworkState& state) {
  if (header->nlmsg_type != RTM_NEWLINK) return;
  const auto* info = static_cast<const ifinfomsg*>(NLMSG_DATA(header));
  NetworkLink link;
  link.index = info->ifi_index;
  link.active = (info->ifi_flags & IFF_UP) && (info->ifi_flags & IFF_LOWER_UP);
  // RTA_NEXT also subtracts each attribute's aligned size from length, which is how the loop finds
  // its end.
  int length = static_cast<int>(IFLA_PAYLOAD(header));
  for (auto* attribute = IFLA_RTA(info); RTA_OK(attribute, length);
       attribute = RTA_NEXT(attribute, length))
    if (attribute->rta_type == IFLA_IFNAME)
      link.name.assign(
          static_cast<const char*>(RTA_DATA(attribute)),
          strnlen(static_cast<const char*>(RTA_DATA(attribute)), RTA_PAYLOAD(attribute)));
  // A link without a name could not form a key, so it is dropped.
  if (!link.name.empty()) state.links.push_back(std::move(link));
}

void readAddress(const nlmsghdr* header, NetworkState& state) {
  if (header->nlmsg_type != RTM_NEWADDR) return;
  const auto* info = static_cast<const ifaddrmsg*>(NLMSG_DATA(header));
  if (info->ifa_family != AF_INET && info->ifa_family != AF_INET6) return;
  NetworkAddress address;
  address.linkIndex = static_cast<int>(info->ifa_index);
  address.ipv6 = info->ifa_family == AF_INET6;
  address.prefixLength = info->ifa_prefixlen;
  // Both are collected before choosing, so the result does not depend on the order of the
  // attributes.
  std::string local, peer;
  int length = static_cast<int>(IFA_PAYLOAD(header));
  for (auto* attribute = IFA_RTA(info); RTA_OK(attribute, length);
       attribute = RTA_NEXT(attribute, length)) {
    if (attribute->rta_type == IFA_LOCAL)
      local = addressText(info->ifa_family, RTA_DATA(attribute));
    if (attribute->rta_type == IFA_ADDRESS)
      peer = addressText(info->ifa_family, RTA_DATA(attribute));
  }
  // IPv4 has the interface's own address in IFA_LOCAL (IFA_ADDRESS is the peer on
  // point-to-point links); IPv6 has only IFA_ADDRESS.
  address.address = !local.empty() ? local : peer;
  if (!address.address.empty()) state.addresses.push_back(std::move(address));
}

void readRoute(const nlmsghdr* header, NetworkState& state) {
  if (header->nlmsg_type != RTM_NEWROUTE) return;
  const auto* info = static_cast<const rtmsg*>(NLMSG_DATA(header));
  // A destination length of 0 marks a default route. The type check leaves out routes that do not
  // forward, such as blackhole and unreachable ones.
  if (info->rtm_dst_len != 0 || info->rtm_type != RTN_UNICAST) return;
  if (info->rtm_family != AF_INET && info->rtm_family != AF_INET6) return;
  // The header field has only 8 bits; an RTA_TABLE attribute carries the full table number and
  // replaces it below.
  unsigned table = info->rtm_table;
  NetworkRoute route;
  route.ipv6 = info->rtm_family == AF_INET6;
  int length = static_cast<int>(RTM_PAYLOAD(header));
  for (auto* attribute = RTM_RTA(info); RTA_OK(attribute, length);
       attribute = RTA_NEXT(attribute, length)) {
    switch (attribute->rta_type) {
      case RTA_TABLE:
        table = *static_cast<const unsigned*>(RTA_DATA(attribute));
        break;
      case RTA_OIF:
        route.linkIndex = *static_cast<const int*>(RTA_DATA(attribute));
        break;
      case RTA_GATEWAY:
        route.gateway = addressText(info->rtm_family, RTA_DATA(attribute));
        break;
      case RTA_PRIORITY:
        // A route without this attribute keeps metric 0 and so comes before those with a positive
        // metric when the primary interface is chosen.
        route.metric = *static_cast<const unsigned*>(RTA_DATA(attribute));
        break;
    }
  }
  // Routes of other tables are left out, as are those that name no output link and so still have
  // index 0.
  if (table == RT_TABLE_MAIN && route.linkIndex > 0) state.defaultRoutes.push_back(route);
}

}  // namespace

bool dumpNetworkState(NetworkState& state) {
  int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
  if (fd < 0) return false;
  // Limits each receive to two seconds, so a missing answer makes the dump fail instead of
  // blocking the caller forever.
  timeval timeout{2, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  sockaddr_nl local{};
  local.nl_family = AF_NETLINK;
  bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0;
  // The lists are emptied even if bind failed. After a false result they may be empty or partly
  // filled, so callers must not take them for a full state.
  state.links.clear();
  state.addresses.clear();
  state.defaultRoutes.clear();
  // The dumps share the socket and run strictly in turn; the first failure skips the rest.
  ok = ok && dump(fd, RTM_GETLINK, AF_UNSPEC, [&](const nlmsghdr* h) { readLink(h, state); });
  ok = ok && dump(fd, RTM_GETADDR, AF_UNSPEC, [&](const nlmsghdr* h) { readAddress(h, state); });
  ok = ok && dump(fd, RTM_GETROUTE, AF_UNSPEC, [&](const nlmsghdr* h) { readRoute(h, state); });
  ::close(fd);
  return ok;
}

int openRtnetlinkMonitor() {
  int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
  if (fd < 0) return -1;
  sockaddr_nl local{};
  local.nl_family = AF_NETLINK;
  local.nl_groups =
      RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV4_ROUTE | RTMGRP_IPV6_IFADDR | RTMGRP_IPV6_ROUTE;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// MSG_DONTWAIT keeps this one call from blocking even on a socket opened in blocking mode.
ssize_t receiveWithoutWaiting(int fd, void* buffer, std::size_t size) {
  return ::recv(fd, buffer, size, MSG_DONTWAIT);
}

bool drainRtnetlinkMonitor(int fd, const NetlinkReceive& receive) {
  alignas(nlmsghdr) char buffer[32768];
  bool any = false;
  while (true) {
    // The contents are never parsed, and each read overwrites the one before; only the fact that
    // something arrived counts.
    ssize_t n = receive(fd, buffer, sizeof buffer);
    if (n > 0) {
      any = true;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == ENOBUFS) {  // messages were lost: the state is read again anyway
      any = true;
      continue;
    }
    // Reached when the queue is empty (EAGAIN), on end of file or on another error; what was read
    // before still counts.
    return any;
  }
}

}  // namespace tarvel::platform
