/*
 * Turns a NetworkState into configuration-store keys and parses resolver configuration text into
 * the resolver part of such a state. Everything here works on its arguments alone, without system
 * calls or shared state. networkStateKeys first writes the global keys, then walks the links and
 * joins each with its addresses by link index. The two parts meet in ResolverConfiguration: its
 * present flag decides whether a DNS key exists at all.
 */
#include "platform/linux/NetworkStateKeys.h"

#include <sstream>

namespace tarvel::platform {

namespace {

const NetworkLink* linkWithIndex(const NetworkState& state, int index) {
  for (const auto& link : state.links)
    if (link.index == index) return &link;
  return nullptr;
}

// Routes whose link is not in state.links are passed over, so the lookup for the chosen route
// below cannot give null. The strict comparison keeps the first of equal routes: with metrics 100,
// 50 and 50 the second one is taken.
void addPrimary(const NetworkState& state, bool ipv6, std::map<std::string, ScriptValue>& keys) {
  const NetworkRoute* best = nullptr;
  for (const auto& route : state.defaultRoutes)
    if (route.ipv6 == ipv6 && linkWithIndex(state, route.linkIndex) &&
        (!best || route.metric < best->metric))
      best = &route;
  // Without a usable default route the key is left out rather than written empty.
  if (!best) return;
  ScriptRecord record;
  record.set("PrimaryInterface", ScriptValue(linkWithIndex(state, best->linkIndex)->name));
  if (!best->gateway.empty()) record.set("Router", ScriptValue(best->gateway));
  keys[ipv6 ? "State:/Network/Global/IPv6" : "State:/Network/Global/IPv4"] = std::move(record);
}

ScriptList texts(const std::vector<std::string>& items) {
  ScriptList list;
  for (const auto& item : items) list.push_back(ScriptValue(item));
  return list;
}

}  // namespace

std::string subnetMask(int prefixLength) {
  // Both ends are handled apart because shifting a 32-bit value by 32 is undefined. For 20 the
  // shift gives 4096, less one 4095, and inverted 0xFFFFF000, which prints as 255.255.240.0.
  unsigned mask = prefixLength <= 0    ? 0
                  : prefixLength >= 32 ? 0xFFFFFFFFu
                                       : ~((1u << (32 - prefixLength)) - 1);
  return std::to_string(mask >> 24) + "." + std::to_string((mask >> 16) & 255) + "." +
         std::to_string((mask >> 8) & 255) + "." + std::to_string(mask & 255);
}

std::map<std::string, ScriptValue> networkStateKeys(const NetworkState& state) {
  std::map<std::string, ScriptValue> keys;
  addPrimary(state, false, keys);
  addPrimary(state, true, keys);
  if (state.resolver.present)
    keys["State:/Network/Global/DNS"] =
        ScriptRecord{{"ServerAddresses", ScriptValue(texts(state.resolver.servers))},
                     {"SearchDomains", ScriptValue(texts(state.resolver.searchDomains))}};
  ScriptList names;
  for (const auto& link : state.links) {
    names.push_back(ScriptValue(link.name));
    std::string prefix = "State:/Network/Interface/" + link.name;
    keys[prefix + "/Link"] = ScriptRecord{{"Active", ScriptValue::boolean(link.active)}};
    // v4 and masks, like v6 and lengths, are parallel lists: entry i of one belongs to entry i of
    // the other, so both must be pushed together.
    ScriptList v4, masks, v6, lengths;
    for (const auto& address : state.addresses) {
      if (address.linkIndex != link.index) continue;
      if (address.ipv6) {
        v6.push_back(ScriptValue(address.address));
        lengths.push_back(ScriptValue::integer(address.prefixLength));
      } else {
        v4.push_back(ScriptValue(address.address));
        masks.push_back(ScriptValue(subnetMask(address.prefixLength)));
      }
    }
    if (!v4.empty())
      keys[prefix + "/IPv4"] = ScriptRecord{{"Addresses", ScriptValue(std::move(v4))},
                                            {"SubnetMasks", ScriptValue(std::move(masks))}};
    if (!v6.empty())
      keys[prefix + "/IPv6"] = ScriptRecord{{"Addresses", ScriptValue(std::move(v6))},
                                            {"PrefixLength", ScriptValue(std::move(lengths))}};
  }
  // Written even when there are no links, then with an empty list.
  keys["State:/Network/Interface"] = ScriptRecord{{"Interfaces", ScriptValue(std::move(names))}};
  return keys;
}

ResolverConfiguration parseResolverConfiguration(const std::string& text) {
  ResolverConfiguration resolver;
  // Set before reading anything, so even an empty text counts as a configuration and yields a DNS
  // key with empty lists.
  resolver.present = true;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    std::size_t comment = line.find_first_of("#;");
    if (comment != std::string::npos) line.resize(comment);
    std::istringstream words(line);
    std::string keyword, word;
    words >> keyword;
    if (keyword == "nameserver") {
      // One server is taken from each line; further words are ignored, and a line without an
      // address adds nothing.
      if (words >> word) resolver.servers.push_back(word);
    } else if (keyword == "search" || keyword == "domain") {
      // The last "search" or "domain" line wins, as the resolver reads them.
      resolver.searchDomains.clear();
      while (words >> word) resolver.searchDomains.push_back(word);
    }
  }
  return resolver;
}

}  // namespace tarvel::platform
