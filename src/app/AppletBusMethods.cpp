// The methods and properties of the applet's bus object, in one table. To add one: append
// a BusMethod (interface, name, in- and out-arguments, handler) or a BusProperty; the
// introspection data is made from this table. Handlers run on the main thread, after the
// applet has launched and only for callers of this user; they answer an error by throwing
// platform::BusError.
#include "app/AppletBusPresence.h"
#include "app/AppletInstance.h"
#include "core/KestraneAppDelegate.h"
#include "front/OpenArguments.h"

namespace tarvel {

namespace {

constexpr const char* kApplication = "org.freedesktop.Application";
constexpr const char* kApplet = "org.tarvel.Applet";
constexpr const char* kInvalidArgs = "org.freedesktop.DBus.Error.InvalidArgs";

std::vector<std::string> stringsAt(GVariant* tuple, gsize index) {
  std::vector<std::string> texts;
  GVariant* array = g_variant_get_child_value(tuple, index);
  GVariantIter iter;
  g_variant_iter_init(&iter, array);
  const gchar* text = nullptr;
  while (g_variant_iter_next(&iter, "&s", &text)) texts.emplace_back(text);
  g_variant_unref(array);
  return texts;
}

std::string stringAt(GVariant* tuple, gsize index) {
  GVariant* value = g_variant_get_child_value(tuple, index);
  std::string text = g_variant_get_string(value, nullptr);
  g_variant_unref(value);
  return text;
}

// Paths from another program are taken only as absolute paths: a relative one would be
// read against the applet's own working folder, which the caller does not know.
std::vector<std::string> absolutePaths(GVariant* tuple, gsize index) {
  std::vector<std::string> paths = stringsAt(tuple, index);
  for (const auto& path : paths)
    if (path.empty() || path[0] != '/')
      throw platform::BusError{kInvalidArgs, "not an absolute path: '" + path + "'"};
  return paths;
}

GVariant* replacementReply(const std::optional<std::string>& replacement) {
  return g_variant_new("(bs)", replacement.has_value(), replacement ? replacement->c_str() : "");
}

}  // namespace

void addAppletBusMethods(platform::AppletBus& bus, AppletBusTarget& target) {
  using platform::BusCall;
  AppletBusTarget* t = &target;

  // org.freedesktop.Application: what desktop launchers and a second instance call.
  bus.addMethod({kApplication,
                 "Activate",
                 {{"platform_data", "a{sv}"}},
                 {},
                 [t](const BusCall&) -> GVariant* {
                   t->delegate->applicationShouldHandleReopen();
                   return nullptr;
                 }});
  bus.addMethod({kApplication,
                 "Open",
                 {{"uris", "as"}, {"platform_data", "a{sv}"}},
                 {},
                 [t](const BusCall& call) -> GVariant* {
                   deliverOpenRequest(*t->delegate,
                                      openRequestOfUris(stringsAt(call.parameters, 0)));
                   return nullptr;
                 }});
  bus.addMethod({kApplication,
                 "ActivateAction",
                 {{"action_name", "s"}, {"parameter", "av"}, {"platform_data", "a{sv}"}},
                 {},
                 [](const BusCall&) -> GVariant* {
                   throw platform::BusError{"org.freedesktop.DBus.Error.NotSupported",
                                            "the applet has no actions"};
                 }});

  // org.tarvel.Applet: opened files and URLs, and service requests.
  bus.addMethod(
      {kApplet, "OpenFiles", {{"paths", "as"}}, {}, [t](const BusCall& call) -> GVariant* {
         t->delegate->application_openFiles(absolutePaths(call.parameters, 0));
         return nullptr;
       }});
  bus.addMethod({kApplet, "OpenURL", {{"url", "s"}}, {}, [t](const BusCall& call) -> GVariant* {
                   t->delegate->handleAppleEvent_getURL(stringAt(call.parameters, 0));
                   return nullptr;
                 }});
  const std::vector<platform::BusArgument> replacement = {{"hasReplacement", "b"}, {"text", "s"}};
  bus.addMethod({kApplet, "ServiceText", {{"text", "s"}}, replacement, [t](const BusCall& call) {
                   ServicePasteboard pasteboard;
                   pasteboard.text = stringAt(call.parameters, 0);
                   return replacementReply(t->delegate->doService(pasteboard));
                 }});
  bus.addMethod({kApplet, "ServiceFiles", {{"paths", "as"}}, replacement, [t](const BusCall& call) {
                   ServicePasteboard pasteboard;
                   pasteboard.fileNames = absolutePaths(call.parameters, 0);
                   return replacementReply(t->delegate->doService(pasteboard));
                 }});
  bus.addMethod({kApplet, "ServiceURL", {{"url", "s"}}, replacement, [t](const BusCall& call) {
                   ServicePasteboard pasteboard;
                   pasteboard.url = stringAt(call.parameters, 0);
                   return replacementReply(t->delegate->doService(pasteboard));
                 }});

  addAppletCommandMethods(bus, target);
}

}  // namespace tarvel
