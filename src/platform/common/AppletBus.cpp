/*
 * Puts one object on the bus with sd-bus and answers its calls from the main context that serves
 * the connection. claim() turns the added methods and properties into sd-bus tables, exports them,
 * asks for the name and then attaches the connection to the main context. A call then reaches
 * methodCall(), which refuses it once closed_, parks it in waiting_ until setReady(), or passes it
 * to answer(), through dispatch_ when one is set. Both answer() and getProperty() ask
 * callerIsThisUser() before a handler or getter runs.
 */
#include "platform/common/AppletBus.h"

#include <unistd.h>

#include <cstring>
#include <optional>
#include <set>

#include "platform/common/BusNames.h"
#include "platform/common/SdBusSource.h"
#include "platform/common/SdBusValues.h"

namespace tarvel::platform {

namespace {

// Callers remembered at most; past this the verdicts are looked up afresh.
constexpr std::size_t kRememberedCallers = 512;

constexpr const char* kAccessDenied = "org.freedesktop.DBus.Error.AccessDenied";

// A call to the bus daemon about one name (and flags, for RequestName) that waits
// `seconds` at most for its answer; the main thread waits meanwhile.
int callBusDaemon(sd_bus* bus, const char* method, double seconds, sd_bus_error* error,
                  sd_bus_message** reply, const char* name, std::optional<uint32_t> flags = {}) {
  // r carries the first failure past the remaining steps, so the one unref below serves success
  // and failure alike; sd-bus accepts a null message there.
  sd_bus_message* call = nullptr;
  int r = sd_bus_message_new_method_call(bus, &call, "org.freedesktop.DBus",
                                         "/org/freedesktop/DBus", "org.freedesktop.DBus", method);
  if (r >= 0) r = sd_bus_message_append_basic(call, SD_BUS_TYPE_STRING, name);
  if (r >= 0 && flags) r = sd_bus_message_append_basic(call, SD_BUS_TYPE_UINT32, &*flags);
  if (r >= 0) r = sd_bus_call(bus, call, static_cast<uint64_t>(seconds * 1e6), error, reply);
  sd_bus_message_unref(call);
  return r;
}

// Gives -1 when the user cannot be found. An empty reply makes the read return 0, not a positive
// value, and so ends as -1 too.
long busUserOf(sd_bus* bus, const std::string& sender) {
  sd_bus_message* reply = nullptr;
  int r = callBusDaemon(bus, "GetConnectionUnixUser", 2, nullptr, &reply, sender.c_str());
  uint32_t uid = 0;
  if (r >= 0) r = sd_bus_message_read_basic(reply, SD_BUS_TYPE_UINT32, &uid);
  sd_bus_message_unref(reply);
  return r > 0 ? static_cast<long>(uid) : -1;
}

void sendReply(sd_bus_message* call, sd_bus_message* returned) {
  if (sd_bus_message_get_expect_reply(call)) sd_bus_send(nullptr, returned, nullptr);
}

void answerError(sd_bus_message* call, const char* name, const std::string& message) {
  const sd_bus_error error{name, message.c_str(), 0};
  sd_bus_reply_method_error(call, &error);
}

void answerEnded(sd_bus_message* call) {
  answerError(call, "org.tarvel.Applet.Error.Ended", "the applet has ended");
}

std::string signatureOf(const std::vector<BusArgument>& arguments) {
  std::string signature;
  for (const auto& argument : arguments) signature += argument.type;
  return signature;
}

// The argument names as the bus table keeps them: each followed by a NUL, in-arguments
// first. All or none: a missing name would shift the others.
std::string namesOf(const std::vector<BusArgument>& in, const std::vector<BusArgument>& out) {
  // The string keeps the NULs inside it: "text" and "url" give text, NUL, url, NUL, and the
  // terminator of c_str() then ends the list.
  std::string names;
  for (const auto* list : {&in, &out})
    for (const auto& argument : *list) {
      if (argument.name.empty()) return {};
      names += argument.name;
      names += '\0';
    }
  return names;
}

}  // namespace

AppletBus::AppletBus(std::string busName)
    : busName_(std::move(busName)), objectPath_(objectPathOfBusName(busName_)) {}

// Clearing *self_ comes first, so a deferred answer that runs later finds no bus. close() has to
// come while the connection is still there to carry its errors, and the source goes before the
// connection it serves.
AppletBus::~AppletBus() {
  *self_ = nullptr;
  close();
  unexport();
  if (source_) {
    g_source_destroy(source_);
    g_source_unref(source_);
  }
  if (bus_) {
    // Answers still on their way through the run loop hold the connection open until they
    // are sent (or dropped); the name goes now.
    if (owned_) sd_bus_release_name(bus_, busName_.c_str());
    sd_bus_flush(bus_);
    sd_bus_unref(bus_);
  }
  if (clientConnection_) g_object_unref(clientConnection_);
}

void AppletBus::addMethod(BusMethod method) {
  methods_.push_back(std::move(method));
}

void AppletBus::addProperty(BusProperty property) {
  properties_.push_back(std::move(property));
}

bool AppletBus::exportObject(std::string& error) {
  std::set<std::string> interfaces;
  for (const auto& method : methods_) interfaces.insert(method.interfaceName);
  for (const auto& property : properties_) interfaces.insert(property.interfaceName);
  // The entries hold bare pointers, so the texts must not move. A deque leaves its elements in
  // place when it grows at the end; a vector would move them, and with them the characters of
  // short strings.
  auto text = [this](std::string value) {
    return tableTexts_.emplace_back(std::move(value)).c_str();
  };
  for (const auto& interfaceName : interfaces) {
    // sd-bus keeps a pointer to the entries, so a table is complete before it is registered and is
    // not changed afterwards. When tables_ grows, the inner vectors move but their entries stay in
    // place.
    std::vector<sd_bus_vtable>& table = tables_.emplace_back();
    table.push_back(SD_BUS_VTABLE_START(0));
    for (const auto& method : methods_) {
      if (method.interfaceName != interfaceName) continue;
      sd_bus_vtable entry{};
      entry.type = _SD_BUS_VTABLE_METHOD;
      // Without this flag sd-bus applies its own privilege check to callers; here answer()
      // decides, by callerIsThisUser().
      entry.flags = SD_BUS_VTABLE_UNPRIVILEGED;
      entry.x.method.member = text(method.name);
      entry.x.method.signature = text(signatureOf(method.in));
      entry.x.method.result = text(signatureOf(method.out));
      entry.x.method.handler = &AppletBus::methodCall;
      entry.x.method.names = text(namesOf(method.in, method.out));
      table.push_back(entry);
    }
    for (const auto& property : properties_) {
      if (property.interfaceName != interfaceName) continue;
      sd_bus_vtable entry{};
      entry.type = _SD_BUS_VTABLE_PROPERTY;
      entry.flags = SD_BUS_VTABLE_PROPERTY_CONST;
      entry.x.property.member = text(property.name);
      entry.x.property.signature = text(property.type);
      entry.x.property.get = &AppletBus::getProperty;
      table.push_back(entry);
    }
    table.push_back(SD_BUS_VTABLE_END);
    sd_bus_slot* slot = nullptr;
    // this comes back as self in methodCall() and getProperty(). The zeroed property entries have
    // offset 0, so sd-bus passes the pointer on unchanged.
    int r = sd_bus_add_object_vtable(bus_, &slot, objectPath_.c_str(), text(interfaceName),
                                     table.data(), this);
    // Interfaces exported before the failing one stay in slots_ until claim() calls unexport().
    if (r < 0) {
      error = "the object could not be exported: " + std::string(std::strerror(-r));
      return false;
    }
    slots_.push_back(slot);
  }
  return true;
}

AppletBus::Claim AppletBus::claim(std::string& error, const std::string& address) {
  address_ = address;
  if (address_.empty()) {
    // GLib's reading of the session bus's address (its variable, the user's socket).
    GError* failure = nullptr;
    gchar* found = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &failure);
    if (!found) {
      error = failure ? failure->message : "no session bus";
      g_clear_error(&failure);
      return Claim::NoBus;
    }
    address_ = found;
    g_free(found);
  }
  // As a bus client, sd-bus says Hello and gets a unique name. sd_bus_start() does not wait for
  // that, so a refused handshake shows only in the RequestName call below.
  int r = sd_bus_new(&bus_);
  if (r >= 0) r = sd_bus_set_address(bus_, address_.c_str());
  if (r >= 0) r = sd_bus_set_bus_client(bus_, 1);
  if (r >= 0) r = sd_bus_start(bus_);
  if (r < 0) {
    error = "cannot connect to the bus at " + address_ + ": " + std::strerror(-r);
    return Claim::NoBus;
  }
  // Exported before the name is asked for, so a caller that finds the name finds the
  // object too.
  if (!exportObject(error)) {
    unexport();
    return Claim::NoBus;
  }
  sd_bus_error failure = SD_BUS_ERROR_NULL;
  sd_bus_message* reply = nullptr;
  r = callBusDaemon(bus_, "RequestName", 5, &failure, &reply, busName_.c_str(),
                    4u /* DO_NOT_QUEUE */);
  uint32_t result = 0;
  if (r >= 0) r = sd_bus_message_read_basic(reply, SD_BUS_TYPE_UINT32, &result);
  sd_bus_message_unref(reply);
  if (r <= 0) {
    error = sd_bus_error_is_set(&failure) ? failure.message : "the bus did not answer";
    sd_bus_error_free(&failure);
    unexport();
    return Claim::NoBus;
  }
  // 1: now the primary owner; 4: owned by this connection already.
  if (result != 1 && result != 4) {
    unexport();
    return Claim::OwnedElsewhere;
  }
  // Set only now, so the destructor gives back the name only if this instance got it.
  owned_ = true;
  GMainContext* context = g_main_context_ref_thread_default();
  source_ = attachBusToMainContext(bus_, context);
  g_main_context_unref(context);
  return Claim::Owned;
}

// Null before claim() has settled the address, and when connecting fails; a later call then tries
// again. It can serve after OwnedElsewhere too, because address_ is kept. The caller borrows the
// connection.
GDBusConnection* AppletBus::connection() {
  if (!clientConnection_ && !address_.empty())
    clientConnection_ = g_dbus_connection_new_for_address_sync(
        address_.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
  return clientConnection_;
}

// Dropping a slot takes its interface off the bus. The cleared list makes a second call do
// nothing, as when claim() fails and the destructor follows.
void AppletBus::unexport() {
  for (sd_bus_slot* slot : slots_) sd_bus_slot_unref(slot);
  slots_.clear();
}

// closed_ is never cleared, so a later setReady() has no effect. Each unref gives back the
// reference methodCall() took.
void AppletBus::close() {
  closed_ = true;
  ready_ = false;
  std::vector<sd_bus_message*> waiting;
  waiting.swap(waiting_);
  for (sd_bus_message* call : waiting) {
    answerEnded(call);
    sd_bus_message_unref(call);
  }
}

// ready_ is set before the first answer and the loop walks a local list, so a call that arrives
// while a handler runs cannot change that list. The waiting calls go straight to answer(), not
// through dispatch_.
void AppletBus::setReady() {
  if (closed_) return;
  ready_ = true;
  std::vector<sd_bus_message*> waiting;
  waiting.swap(waiting_);
  for (sd_bus_message* call : waiting) {
    answer(call);
    sd_bus_message_unref(call);
  }
}

bool AppletBus::callerIsThisUser(const std::string& sender) {
  auto known = callerVerdicts_.find(sender);
  if (known != callerVerdicts_.end()) return known->second;
  // With neither a lookup nor a bus the user is -1. The sign is tested before the cast, because -1
  // as a uid_t would become the largest user number.
  long user = callerUser_ ? callerUser_(sender) : bus_ ? busUserOf(bus_, sender) : -1;
  bool allowed = user >= 0 && static_cast<uid_t>(user) == ::getuid();
  // With 512 callers remembered the map is emptied, and the next new one is stored alone; this
  // bounds its size.
  if (callerVerdicts_.size() >= kRememberedCallers) callerVerdicts_.clear();
  callerVerdicts_.emplace(sender, allowed);
  return allowed;
}

int AppletBus::methodCall(sd_bus_message* call, void* self, sd_bus_error*) {
  auto* bus = static_cast<AppletBus*>(self);
  // Asked before ready_, since close() clears that too: the call would otherwise be parked in
  // waiting_ with nothing left to answer it. Returning 1 tells sd-bus that the call is taken care
  // of, even when the answer comes later.
  if (bus->closed_) {
    answerEnded(call);
    return 1;
  }
  if (!bus->ready_) {
    // The call is kept until it is answered.
    bus->waiting_.push_back(sd_bus_message_ref(call));
    return 1;
  }
  if (!bus->dispatch_) {
    bus->answer(call);
    return 1;
  }
  // std::function needs captures it can copy, so the message reference sits in a shared_ptr. The
  // lambda holds self_ and not this, so it may run after the destructor and still answer with an
  // error.
  std::shared_ptr<sd_bus_message> held(sd_bus_message_ref(call), sd_bus_message_unref);
  bus->dispatch_([self = bus->self_, held] {
    AppletBus* current = *self;
    if (!current || current->closed_)
      answerEnded(held.get());
    else
      current->answer(held.get());
  });
  return 1;
}

void AppletBus::answer(sd_bus_message* call) {
  const char* sender = sd_bus_message_get_sender(call);
  const char* interfaceName = sd_bus_message_get_interface(call);
  const char* methodName = sd_bus_message_get_member(call);
  if (!sender || !callerIsThisUser(sender)) {
    answerError(call, kAccessDenied, "only the applet's own user may call it");
    return;
  }
  for (const auto& method : methods_) {
    if (method.interfaceName != interfaceName || method.name != methodName) continue;
    sd_bus_message_rewind(call, 1);
    GVariant* parameters = messageArguments(call);
    if (!parameters) {
      answerError(call, "org.freedesktop.DBus.Error.InvalidArgs", "the arguments cannot be read");
      return;
    }
    BusCall busCall;
    busCall.sender = sender;
    busCall.parameters = parameters;
    // BusError is no std::exception and needs its own clause, which keeps the D-Bus error name it
    // carries; standard exceptions become Failed. Both clauses lead on to the unref of the
    // parameters.
    try {
      GVariant* out = method.handler ? method.handler(busCall) : nullptr;
      sd_bus_message* returned = nullptr;
      int r = sd_bus_message_new_method_return(call, &returned);
      // A handler without out-arguments leaves the reply empty. If writing fails, the half-made
      // reply is dropped and an error goes out instead.
      if (r >= 0 && out) r = appendArguments(returned, out);
      if (r >= 0)
        sendReply(call, returned);
      else
        answerError(call, "org.freedesktop.DBus.Error.Failed", "the answer cannot be written");
      sd_bus_message_unref(returned);
    } catch (const BusError& error) {
      answerError(call, error.name.c_str(), error.message);
    } catch (const std::exception& error) {
      answerError(call, "org.freedesktop.DBus.Error.Failed", error.what());
    }
    g_variant_unref(parameters);
    return;
  }
  answerError(call, "org.freedesktop.DBus.Error.UnknownMethod", "no such method");
}

// Reads do not wait for setReady() or pass through dispatch_: sd-bus needs the value in reply when
// this returns. The getter is given no request, so the sender comes from the message the bus is
// processing.
int AppletBus::getProperty(sd_bus* bus, const char*, const char* interfaceName,
                           const char* propertyName, sd_bus_message* reply, void* self,
                           sd_bus_error* error) {
  auto* applet = static_cast<AppletBus*>(self);
  sd_bus_message* request = sd_bus_get_current_message(bus);
  const char* sender = request ? sd_bus_message_get_sender(request) : nullptr;
  if (!sender || !applet->callerIsThisUser(sender))
    return sd_bus_error_set(error, kAccessDenied, "only the applet's own user may read it");
  for (const auto& property : applet->properties_) {
    if (property.interfaceName != interfaceName || property.name != propertyName) continue;
    GVariant* value = property.get ? property.get() : nullptr;
    if (!value) break;
    // Takes over a floating value and adds a reference to any other, so the unref below balances
    // in both cases.
    g_variant_ref_sink(value);
    int r = appendValue(reply, value);
    g_variant_unref(value);
    return r;
  }
  return sd_bus_error_set(error, "org.freedesktop.DBus.Error.UnknownProperty", "no such property");
}

}  // namespace tarvel::platform
