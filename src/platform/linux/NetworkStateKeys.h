#pragma once

#include <map>
#include <string>
#include <vector>

#include "values/ScriptValue.h"

namespace tarvel::platform {

// The network as the kernel's routing tables and the resolver configuration describe it.
struct NetworkLink {
  int index = 0;
  std::string name;
  bool active = false;  // up with a carrier
};
struct NetworkAddress {
  int linkIndex = 0;
  bool ipv6 = false;
  std::string address;
  int prefixLength = 0;
};
struct NetworkRoute {
  bool ipv6 = false;
  int linkIndex = 0;
  std::string gateway;  // empty without one
  long long metric = 0;
};
struct ResolverConfiguration {
  bool present = false;
  std::vector<std::string> servers;
  std::vector<std::string> searchDomains;
};
struct NetworkState {
  std::vector<NetworkLink> links;
  std::vector<NetworkAddress> addresses;
  std::vector<NetworkRoute> defaultRoutes;  // routes to everywhere (prefix length 0)
  ResolverConfiguration resolver;
};

// Every configuration-store key the network state gives a value, with that value:
// State:/Network/Global/IPv4 and /IPv6 {"PrimaryInterface", "Router"} of the default route
// with the lowest metric; State:/Network/Global/DNS {"ServerAddresses", "SearchDomains"};
// State:/Network/Interface {"Interfaces"}; State:/Network/Interface/NAME/Link {"Active"},
// /IPv4 {"Addresses", "SubnetMasks"} and /IPv6 {"Addresses", "PrefixLength"}.
std::map<std::string, ScriptValue> networkStateKeys(const NetworkState& state);

// The name servers and search domains of a resolv.conf text.
ResolverConfiguration parseResolverConfiguration(const std::string& text);

// A prefix length as an IPv4 subnet mask ("255.255.255.0").
std::string subnetMask(int prefixLength);

}  // namespace tarvel::platform
