#include "app/AppletBusPresence.h"

#include "platform/common/BusNames.h"

namespace tarvel {

std::string busNameOfBundle(const BundleFacts& bundle) {
  return platform::busNameOfIdentifier(bundleIdentifierOf(bundle));
}

AppletBusPresence::AppletBusPresence(const BundleFacts& bundle)
    : target_{nullptr, bundle}, bus_(busNameOfBundle(bundle)) {
  addAppletBusMethods(bus_, target_);
}

void AppletBusPresence::attach(KestraneAppDelegate& delegate) {
  target_.delegate = &delegate;
  bus_.setReady();
}

void AppletBusPresence::detach() {
  bus_.close();
  target_.delegate = nullptr;
}

}  // namespace tarvel
