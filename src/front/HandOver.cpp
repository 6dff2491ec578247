#include "front/HandOver.h"

#include <iostream>

#include "platform/common/AppletBusClient.h"

namespace tarvel {

HandOver handOverToInstance(GDBusConnection* connection, const std::string& busName,
                            const std::vector<std::string>& uris, std::string& error) {
  platform::AppletBusClient running(connection, busName);
  // No question whether the name has an owner first: the call itself says so, and a
  // hand-over costs one round trip.
  if (uris.empty() ? running.activate(error) : running.open(uris, error)) return HandOver::Taken;
  return running.foundNoOwner() ? HandOver::NoInstance : HandOver::Refused;
}

int exitStatusOfHandOver(HandOver outcome, const std::string& busName, const std::string& error) {
  if (outcome == HandOver::Taken) return 0;
  std::cerr << "tarvel: the running instance (" << busName
            << ") did not take the request: " << error << "\n";
  return 2;
}

}  // namespace tarvel
