// org.tarvel.Applet's command methods and the properties that say which applet this is:
// what `tarvel --send`, `--run-handler` and `--list` (and any D-Bus client) call.
#include <unistd.h>

#include "app/AppletBusPresence.h"
#include "app/AppletCommandCalls.h"
#include "core/KestraneAppDelegate.h"
#include "events/BundleNames.h"

namespace tarvel {

namespace {

constexpr const char* kApplet = "org.tarvel.Applet";

// Copies a string child out of the tuple. "&s" lends a pointer into the GVariant's own data, so
// nothing is freed here. The index and type must match the arguments declared in addMethod.
std::string stringAt(GVariant* tuple, gsize index) {
  const gchar* text = nullptr;
  g_variant_get_child(tuple, index, "&s", &text);
  return text ? text : "";
}

// The localized name when there is one, otherwise the bundle's file name without its extension.
// Only the name is used here, so the lookup gets 0 as its process ID.
std::string appletName(const BundleFacts& bundle) {
  platform::RunningApplication self = applicationOfBundle(bundle, 0);
  if (self.localizedName && !self.localizedName->empty()) return *self.localizedName;
  return withoutExtension(bundleFileName(bundle.bundlePath));
}

// Runs a call, turning its refusal into the D-Bus error it is answered with.
template <typename Call>
GVariant* answered(Call call) {
  try {
    return call();
  } catch (const AppletCallError& error) {
    // Only AppletCallError is translated; other exceptions pass through unchanged.
    throw platform::BusError{error.name, error.what()};
  }
}

}  // namespace

void addAppletCommandMethods(platform::AppletBus& bus, AppletBusTarget& target) {
  using platform::BusCall;
  // The callbacks keep this pointer, so the target must outlive the bus's use of them. They read
  // the delegate through it at call time, so it has to be set before a command method is called.
  AppletBusTarget* t = &target;

  bus.addMethod({kApplet,
                 "Send",
                 {{"eventClass", "s"}, {"eventId", "s"}, {"param", "s"}},
                 {{"replied", "b"}, {"reply", "s"}},
                 [t](const BusCall& call) {
                   return answered([&] {
                     SendOutcome outcome = sendCommandFromJson(
                         *t->delegate, stringAt(call.parameters, 0), stringAt(call.parameters, 1),
                         stringAt(call.parameters, 2));
                     // The bool is promoted to int in the variable arguments, which is what "b"
                     // reads. g_variant_new copies the text, so outcome may go away after the
                     // return.
                     return g_variant_new("(bs)", outcome.replied, outcome.replyJson.c_str());
                   });
                 }});
  bus.addMethod({kApplet,
                 "RunHandler",
                 {{"name", "s"}, {"arguments", "s"}},
                 {{"result", "s"}},
                 [t](const BusCall& call) {
                   return answered([&] {
                     std::string result = runHandlerFromJson(
                         *t->delegate, stringAt(call.parameters, 0), stringAt(call.parameters, 1));
                     return g_variant_new("(s)", result.c_str());
                   });
                 }});

  bus.addProperty({kApplet, "BundlePath", "s",
                   [t] { return g_variant_new_string(t->bundle.bundlePath.c_str()); }});
  bus.addProperty({kApplet, "BundleIdentifier", "s",
                   [t] { return g_variant_new_string(bundleIdentifierOf(t->bundle).c_str()); }});
  bus.addProperty(
      {kApplet, "Name", "s", [t] { return g_variant_new_string(appletName(t->bundle).c_str()); }});
  bus.addProperty(
      {kApplet, "Pid", "u", [] { return g_variant_new_uint32(static_cast<guint32>(::getpid())); }});
}

}  // namespace tarvel
