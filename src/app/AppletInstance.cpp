#include "app/AppletInstance.h"

#include <iostream>

#include "platform/common/AppletBusClient.h"

namespace tarvel {

InstanceStart startInstance(const BundleFacts& bundle, const std::vector<std::string>& uris) {
  InstanceStart start;
  auto presence = std::make_unique<AppletBusPresence>(bundle);
  std::string error;
  switch (presence->claim(error)) {
    case platform::AppletBus::Claim::Owned:
      start.presence = std::move(presence);
      break;
    case platform::AppletBus::Claim::NoBus:
      std::cerr << "tarvel: no session bus (" << error << "); running alone\n";
      break;
    case platform::AppletBus::Claim::OwnedElsewhere: {
      platform::AppletBusClient running(presence->bus().connection(), presence->busName());
      bool handed = uris.empty() ? running.activate(error) : running.open(uris, error);
      if (!handed)
        std::cerr << "tarvel: the running instance (" << presence->busName()
                  << ") did not take the request: " << error << "\n";
      start.exitStatus = handed ? 0 : 2;
      break;
    }
  }
  return start;
}

void applicationLaunched(KestraneAppDelegate& delegate, const AppletRun& run) {
  deliverOpenRequest(delegate, run.open);
  if (run.presence) run.presence->attach(delegate);
}

}  // namespace tarvel
