#include "app/AppletBusPresence.h"

#include "core/KestraneAppDelegate.h"
#include "platform/common/BusNames.h"

namespace tarvel {

AppletBusPresence::AppletBusPresence(const BundleFacts& bundle)
    : target_{nullptr, bundle}, bus_(busNameOfBundle(bundle)) {
  addAppletBusMethods(bus_, target_);
}

void AppletBusPresence::attach(KestraneAppDelegate& delegate) {
  target_.delegate = &delegate;
  // Calls are main-loop work like any other event: never inside a running handler, even
  // one that waits on the main context.
  if (platform::RunLoop* loop = delegate.runLoop())
    bus_.setDispatcher([loop](std::function<void()> answer) { loop->defer(std::move(answer)); });
  bus_.setReady();
}

void AppletBusPresence::detach() {
  bus_.close();
  target_.delegate = nullptr;
}

}  // namespace tarvel
