/*
 * Reads the bundle's identifier and converts it to a bus name.
 */
#include "front/AppletBusName.h"

#include "platform/common/BusNames.h"

namespace tarvel {

std::string busNameOfBundle(const BundleFacts& bundle) {
  return platform::busNameOfIdentifier(bundleIdentifierOf(bundle));
}

}  // namespace tarvel
