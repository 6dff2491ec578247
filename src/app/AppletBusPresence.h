#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/Bundle.h"
#include "front/AppletBusName.h"
#include "platform/common/AppletBus.h"

namespace tarvel {

class KestraneAppDelegate;

// What the bus methods act on: the applet's delegate (set once it has launched) and its
// bundle.
struct AppletBusTarget {
  KestraneAppDelegate* delegate = nullptr;
  BundleFacts bundle;
};

// The methods and properties of the applet's bus object, all in one table
// (AppletBusMethods.cpp). Their handlers run only once the target has a delegate.
void addAppletBusMethods(platform::AppletBus& bus, AppletBusTarget& target);
// Send, RunHandler and the properties that say which applet this is
// (AppletCommandMethods.cpp).
void addAppletCommandMethods(platform::AppletBus& bus, AppletBusTarget& target);

// The applet's presence on the session bus: its bundle identifier as bus name, and the
// object with org.freedesktop.Application and org.tarvel.Applet.
class AppletBusPresence {
 public:
  explicit AppletBusPresence(const BundleFacts& bundle);

  const std::string& busName() const { return bus_.busName(); }
  const std::string& objectPath() const { return bus_.objectPath(); }
  platform::AppletBus& bus() { return bus_; }

  platform::AppletBus::Claim claim(std::string& error) { return bus_.claim(error); }
  // The applet has launched: bus calls reach it from now on.
  void attach(KestraneAppDelegate& delegate);
  // The applet has ended; later calls get an error.
  void detach();

 private:
  AppletBusTarget target_;
  platform::AppletBus bus_;
};

}  // namespace tarvel
