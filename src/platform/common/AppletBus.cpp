#include "platform/common/AppletBus.h"

#include <unistd.h>

#include <set>

#include "platform/common/BusNames.h"

namespace tarvel::platform {

namespace {

// Callers remembered at most; past this the verdicts are looked up afresh.
constexpr std::size_t kRememberedCallers = 512;

std::string escapedXml(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '\'':
        out += "&apos;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

long busUserOf(GDBusConnection* connection, const std::string& sender) {
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(
      connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
      "GetConnectionUnixUser", g_variant_new("(s)", sender.c_str()), G_VARIANT_TYPE("(u)"),
      G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, &error);
  if (!reply) {
    g_clear_error(&error);
    return -1;
  }
  guint32 uid = 0;
  g_variant_get(reply, "(u)", &uid);
  g_variant_unref(reply);
  return static_cast<long>(uid);
}

}  // namespace

AppletBus::AppletBus(std::string busName)
    : busName_(std::move(busName)), objectPath_(objectPathOfBusName(busName_)) {}

namespace {
void answerEnded(GDBusMethodInvocation* invocation) {
  g_dbus_method_invocation_return_dbus_error(invocation, "org.tarvel.Applet.Error.Ended",
                                             "the applet has ended");
}
}  // namespace

AppletBus::~AppletBus() {
  *self_ = nullptr;
  close();
  unexport();
  if (connection_) {
    g_dbus_connection_flush_sync(connection_, nullptr, nullptr);
    g_object_unref(connection_);
  }
}

void AppletBus::addMethod(BusMethod method) {
  methods_.push_back(std::move(method));
}

void AppletBus::addProperty(BusProperty property) {
  properties_.push_back(std::move(property));
}

std::string AppletBus::introspectionXml() const {
  std::set<std::string> interfaces;
  for (const auto& method : methods_) interfaces.insert(method.interfaceName);
  for (const auto& property : properties_) interfaces.insert(property.interfaceName);
  std::string xml = "<node>";
  for (const auto& interfaceName : interfaces) {
    xml += "<interface name='" + escapedXml(interfaceName) + "'>";
    for (const auto& method : methods_) {
      if (method.interfaceName != interfaceName) continue;
      xml += "<method name='" + escapedXml(method.name) + "'>";
      for (const auto& argument : method.in)
        xml += "<arg name='" + escapedXml(argument.name) + "' type='" + escapedXml(argument.type) +
               "' direction='in'/>";
      for (const auto& argument : method.out)
        xml += "<arg name='" + escapedXml(argument.name) + "' type='" + escapedXml(argument.type) +
               "' direction='out'/>";
      xml += "</method>";
    }
    for (const auto& property : properties_) {
      if (property.interfaceName != interfaceName) continue;
      xml += "<property name='" + escapedXml(property.name) + "' type='" +
             escapedXml(property.type) + "' access='read'/>";
    }
    xml += "</interface>";
  }
  xml += "</node>";
  return xml;
}

AppletBus::Claim AppletBus::claim(std::string& error, GDBusConnection* connection) {
  GError* failure = nullptr;
  connection_ = connection ? G_DBUS_CONNECTION(g_object_ref(connection))
                           : g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &failure);
  if (!connection_) {
    error = failure ? failure->message : "no session bus";
    g_clear_error(&failure);
    return Claim::NoBus;
  }

  node_ = g_dbus_node_info_new_for_xml(introspectionXml().c_str(), &failure);
  if (!node_) {
    error = failure ? failure->message : "bad interface description";
    g_clear_error(&failure);
    return Claim::NoBus;
  }
  static const GDBusInterfaceVTable vtable = {
      &AppletBus::methodCall, &AppletBus::getProperty, nullptr, {}};
  // Exported before the name is asked for, so a caller that finds the name finds the
  // object too.
  for (GDBusInterfaceInfo** info = node_->interfaces; info && *info; ++info) {
    guint id = g_dbus_connection_register_object(connection_, objectPath_.c_str(), *info, &vtable,
                                                 this, nullptr, &failure);
    if (id == 0) {
      error = failure ? failure->message : "the object could not be exported";
      g_clear_error(&failure);
      unexport();
      return Claim::NoBus;
    }
    registrations_.push_back(id);
  }

  GVariant* reply = g_dbus_connection_call_sync(
      connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
      "RequestName", g_variant_new("(su)", busName_.c_str(), 4u /* DO_NOT_QUEUE */),
      G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &failure);
  if (!reply) {
    error = failure ? failure->message : "the bus did not answer";
    g_clear_error(&failure);
    unexport();
    return Claim::NoBus;
  }
  guint32 result = 0;
  g_variant_get(reply, "(u)", &result);
  g_variant_unref(reply);
  // 1: now the primary owner; 4: owned by this connection already.
  if (result == 1 || result == 4) return Claim::Owned;
  unexport();
  return Claim::OwnedElsewhere;
}

void AppletBus::unexport() {
  for (guint id : registrations_) g_dbus_connection_unregister_object(connection_, id);
  registrations_.clear();
  if (node_) g_dbus_node_info_unref(node_);
  node_ = nullptr;
}

void AppletBus::close() {
  closed_ = true;
  ready_ = false;
  std::vector<GDBusMethodInvocation*> waiting;
  waiting.swap(waiting_);
  for (GDBusMethodInvocation* invocation : waiting) answerEnded(invocation);
}

void AppletBus::setReady() {
  if (closed_) return;
  ready_ = true;
  std::vector<GDBusMethodInvocation*> waiting;
  waiting.swap(waiting_);
  for (GDBusMethodInvocation* invocation : waiting) answer(invocation);
}

bool AppletBus::callerIsThisUser(const std::string& sender) {
  auto known = callerVerdicts_.find(sender);
  if (known != callerVerdicts_.end()) return known->second;
  long user = callerUser_ ? callerUser_(sender) : busUserOf(connection_, sender);
  bool allowed = user >= 0 && static_cast<uid_t>(user) == ::getuid();
  if (callerVerdicts_.size() >= kRememberedCallers) callerVerdicts_.clear();
  callerVerdicts_.emplace(sender, allowed);
  return allowed;
}

void AppletBus::methodCall(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                           GVariant*, GDBusMethodInvocation* invocation, gpointer self) {
  auto* bus = static_cast<AppletBus*>(self);
  if (bus->closed_) {
    answerEnded(invocation);
    return;
  }
  if (!bus->ready_) {
    // The invocation is ours until it is answered.
    bus->waiting_.push_back(invocation);
    return;
  }
  if (!bus->dispatch_) {
    bus->answer(invocation);
    return;
  }
  bus->dispatch_([self = bus->self_, invocation] {
    AppletBus* current = *self;
    if (!current || current->closed_)
      answerEnded(invocation);
    else
      current->answer(invocation);
  });
}

void AppletBus::answer(GDBusMethodInvocation* invocation) {
  const char* sender = g_dbus_method_invocation_get_sender(invocation);
  const char* interfaceName = g_dbus_method_invocation_get_interface_name(invocation);
  const char* methodName = g_dbus_method_invocation_get_method_name(invocation);
  if (!sender || !callerIsThisUser(sender)) {
    g_dbus_method_invocation_return_dbus_error(invocation,
                                               "org.freedesktop.DBus.Error.AccessDenied",
                                               "only the applet's own user may call it");
    return;
  }
  for (const auto& method : methods_) {
    if (method.interfaceName != interfaceName || method.name != methodName) continue;
    BusCall call;
    call.sender = sender;
    call.parameters = g_dbus_method_invocation_get_parameters(invocation);
    try {
      GVariant* reply = method.handler ? method.handler(call) : nullptr;
      g_dbus_method_invocation_return_value(invocation, reply);
    } catch (const BusError& error) {
      g_dbus_method_invocation_return_dbus_error(invocation, error.name.c_str(),
                                                 error.message.c_str());
    } catch (const std::exception& error) {
      g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.Failed",
                                                 error.what());
    }
    return;
  }
  g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownMethod",
                                             "no such method");
}

GVariant* AppletBus::getProperty(GDBusConnection*, const gchar* sender, const gchar*,
                                 const gchar* interfaceName, const gchar* propertyName,
                                 GError** error, gpointer self) {
  auto* bus = static_cast<AppletBus*>(self);
  if (!sender || !bus->callerIsThisUser(sender)) {
    g_set_error_literal(error, G_DBUS_ERROR, G_DBUS_ERROR_ACCESS_DENIED,
                        "only the applet's own user may read it");
    return nullptr;
  }
  for (const auto& property : bus->properties_) {
    if (property.interfaceName != interfaceName || property.name != propertyName) continue;
    GVariant* value = property.get ? property.get() : nullptr;
    if (value) return value;
    break;
  }
  g_set_error_literal(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no such property");
  return nullptr;
}

}  // namespace tarvel::platform
