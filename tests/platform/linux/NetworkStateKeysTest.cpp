/*
 * Feeds hand-built NetworkState values to networkStateKeys and compares the resulting keys with
 * whole ScriptValue records, so the expected values don't depend on the machine's network.
 * Resolver text goes one step further: it is parsed first, put into the state and then looked up
 * under the DNS key. The last test asks the running kernel instead, and so expects no more than a
 * link named lo.
 */
#include <gtest/gtest.h>

#include "platform/linux/NetworkStateKeys.h"
#include "platform/linux/RtnetlinkDump.h"

namespace tarvel::platform {
namespace {

TEST(NetworkStateKeys, PrimaryInterfaceOfTheLowestMetricDefaultRoute) {
  NetworkState state;
  state.links = {{1, "lo", true}, {2, "v0", true}, {3, "wl0", false}};
  // An address is link index, IPv6 flag, text and prefix length; the index ties it to an entry of
  // state.links.
  state.addresses = {
      {2, false, "192.0.2.2", 24}, {2, true, "2001:db8::2", 64}, {2, false, "198.51.100.7", 32}};
  // A route is IPv6 flag, link index, gateway and metric. For IPv4, metric 0 is the lowest but its
  // link 9 is not in the state, so 100 through v0 wins over 600 through wl0.
  state.defaultRoutes = {{false, 3, "10.0.0.1", 600},
                         {false, 2, "192.0.2.1", 100},
                         {true, 2, "", 1024},
                         {false, 9, "1.1.1.1", 0}};  // 9: no such link
  auto keys = networkStateKeys(state);
  EXPECT_EQ(keys["State:/Network/Global/IPv4"],
            ScriptValue(ScriptRecord{{"PrimaryInterface", ScriptValue("v0")},
                                     {"Router", ScriptValue("192.0.2.1")}}));
  // The IPv6 route has an empty gateway, so its record has no Router entry at all, not an empty
  // one.
  EXPECT_EQ(keys["State:/Network/Global/IPv6"],
            ScriptValue(ScriptRecord{{"PrimaryInterface", ScriptValue("v0")}}));
  EXPECT_EQ(keys["State:/Network/Interface"],
            ScriptValue(ScriptRecord{{"Interfaces", ScriptValue(ScriptList{"lo", "v0", "wl0"})}}));
  EXPECT_EQ(keys["State:/Network/Interface/wl0/Link"],
            ScriptValue(ScriptRecord{{"Active", ScriptValue::boolean(false)}}));
  // The two lists run in parallel: /24 gives the first mask and /32 the second.
  EXPECT_EQ(keys["State:/Network/Interface/v0/IPv4"],
            ScriptValue(ScriptRecord{
                {"Addresses", ScriptValue(ScriptList{"192.0.2.2", "198.51.100.7"})},
                {"SubnetMasks", ScriptValue(ScriptList{"255.255.255.0", "255.255.255.255"})}}));
  EXPECT_EQ(keys["State:/Network/Interface/v0/IPv6"],
            ScriptValue(ScriptRecord{{"Addresses", ScriptValue(ScriptList{"2001:db8::2"})},
                                     {"PrefixLength", ScriptValue(ScriptList{ScriptValue(64)})}}));
  // Counted, not indexed: indexing a standard map would insert the key.
  EXPECT_EQ(keys.count("State:/Network/Interface/lo/IPv4"), 0u);
  EXPECT_EQ(keys.count("State:/Network/Global/DNS"), 0u) << "no resolver configuration read";
}

TEST(NetworkStateKeys, NoDefaultRouteNoGlobalValue) {
  NetworkState state;
  state.links = {{1, "lo", true}};
  auto keys = networkStateKeys(state);
  EXPECT_EQ(keys.count("State:/Network/Global/IPv4"), 0u);
  EXPECT_EQ(keys.count("State:/Network/Global/IPv6"), 0u);
}

TEST(NetworkStateKeys, ResolverConfiguration) {
  // The final nameserver without an address adds no entry, and old.example gives way to the search
  // line after it.
  auto resolver = parseResolverConfiguration(
      "# a comment\nnameserver 192.0.2.53\nnameserver  2001:db8::53 ; trailing\n"
      "domain old.example\nsearch a.example b.example\noptions ndots:2\nnameserver\n");
  EXPECT_EQ(resolver.servers, (std::vector<std::string>{"192.0.2.53", "2001:db8::53"}));
  EXPECT_EQ(resolver.searchDomains, (std::vector<std::string>{"a.example", "b.example"}));
  NetworkState state;
  state.resolver = resolver;
  EXPECT_EQ(networkStateKeys(state)["State:/Network/Global/DNS"],
            ScriptValue(ScriptRecord{
                {"ServerAddresses", ScriptValue(ScriptList{"192.0.2.53", "2001:db8::53"})},
                {"SearchDomains", ScriptValue(ScriptList{"a.example", "b.example"})}}));
}

TEST(NetworkStateKeys, SubnetMasks) {
  EXPECT_EQ(subnetMask(0), "0.0.0.0");
  EXPECT_EQ(subnetMask(8), "255.0.0.0");
  // 20 bits fill two bytes and leave four for the third: binary 11110000, or 240.
  EXPECT_EQ(subnetMask(20), "255.255.240.0");
  EXPECT_EQ(subnetMask(32), "255.255.255.255");
}

TEST(RtnetlinkDump, TheKernelListsTheLoopbackLink) {
  NetworkState state;
  ASSERT_TRUE(dumpNetworkState(state));
  bool loopback = false;
  for (const auto& link : state.links) loopback = loopback || link.name == "lo";
  EXPECT_TRUE(loopback);
}

}  // namespace
}  // namespace tarvel::platform
