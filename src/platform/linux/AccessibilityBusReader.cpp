/*
 * Asks an application for one text property of one of its objects over D-Bus, blocking the calling
 * thread. A read splits the id into bus name and path, makes sure the bus is connected, checks
 * that the name belongs to the expected process, chooses the application's own socket or the bus,
 * and sends the property request there. The bus connection, the process ids learnt over it and the
 * sockets opened through it are dropped together, because unique names mean nothing on another
 * bus. A failed step ends the read as NotRead, apart from an expired wait for the application,
 * which is TimedOut.
 */
#include "platform/linux/AccessibilityBusReader.h"

#include <dbus/dbus.h>
#include <gio/gio.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>

namespace tarvel::platform {

namespace {

// As long as the helper's libatspi waits for an application (atspi_set_timeout).
constexpr int kCallTimeoutMs = 500;
// A bus that could not be reached is tried again after this long, not on every read.
constexpr auto kRetryAfter = std::chrono::seconds(1);
// Entries without a socket count too. Reaching the limit empties the whole map instead of picking
// one entry to evict.
constexpr std::size_t kMostPeers = 64;
constexpr char kRootPath[] = "/org/a11y/atspi/accessible/root";
constexpr char kApplicationInterface[] = "org.a11y.atspi.Application";
constexpr char kAccessibleInterface[] = "org.a11y.atspi.Accessible";

std::optional<std::string> defaultAddress() {
  if (const char* given = std::getenv("AT_SPI_BUS_ADDRESS"); given && *given) return given;
  // Without a session bus GIO would try to launch one: never from here.
  if (!std::getenv("DBUS_SESSION_BUS_ADDRESS")) return std::nullopt;
  GDBusConnection* session = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!session) return std::nullopt;
  // With auto-start off, a session without a running accessibility service answers with an error
  // instead of launching one, and the reader goes without a bus.
  GVariant* answer = g_dbus_connection_call_sync(
      session, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", nullptr,
      G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, 1000, nullptr, nullptr);
  g_object_unref(session);
  if (!answer) return std::nullopt;
  const gchar* text = nullptr;
  // `&s` lends the variant's own string, so it is copied into `address` before the variant is
  // released.
  g_variant_get(answer, "(&s)", &text);
  std::optional<std::string> address;
  if (text && *text) address = text;
  g_variant_unref(answer);
  return address;
}

// Owns one reference. It may hold null, so the result of a failed call can be wrapped at once and
// tested through `message`.
struct Message {
  DBusMessage* message = nullptr;
  explicit Message(DBusMessage* m) : message(m) {}
  ~Message() {
    if (message) dbus_message_unref(message);
  }
  Message(const Message&) = delete;
};

// Pairs the init and free that libdbus requires around every DBusError, on early returns as well.
struct Error {
  DBusError error;
  Error() { dbus_error_init(&error); }
  ~Error() { dbus_error_free(&error); }
  Error(const Error&) = delete;
  bool set() const { return dbus_error_is_set(&error); }
  bool is(const char* name) const { return dbus_error_has_name(&error, name); }
};

// For private connections only: libdbus wants these closed explicitly before the last reference
// goes, while a shared one must not be closed by its users.
void closeConnection(DBusConnection* connection) {
  if (!connection) return;
  dbus_connection_close(connection);
  dbus_connection_unref(connection);
}

}  // namespace

// Does not connect: the first read that gets as far as needing the bus does.
AccessibilityBusReader::AccessibilityBusReader(std::function<std::optional<std::string>()> address)
    : address_(address ? std::move(address) : defaultAddress) {}

AccessibilityBusReader::~AccessibilityBusReader() {
  disconnect();
}

std::optional<std::pair<std::string, std::string>> AccessibilityBusReader::splitId(
    const std::string& id) {
  // Only unique names (":1.42"): they name one connection for the bus's lifetime.
  if (id.empty() || id.front() != ':') return std::nullopt;
  // The slash stays with the path: ":1.42/org/a11y/atspi/accessible/7" gives ":1.42" and
  // "/org/a11y/atspi/accessible/7".
  std::size_t slash = id.find('/');
  if (slash == std::string::npos) return std::nullopt;
  std::string busName = id.substr(0, slash);
  std::string path = id.substr(slash);
  // libdbus treats a malformed name or path given to its message constructor as a programming
  // error, so both are checked before a call is built from them.
  if (!dbus_validate_bus_name(busName.c_str(), nullptr) ||
      !dbus_validate_path(path.c_str(), nullptr))
    return std::nullopt;
  return std::make_pair(std::move(busName), std::move(path));
}

bool AccessibilityBusReader::connect() {
  if (bus_ && dbus_connection_get_is_connected(bus_)) return true;
  // Clears what was learnt over the lost bus as well: a restarted bus counts its unique names
  // afresh and may give ":1.42" to another process.
  disconnect();
  auto now = std::chrono::steady_clock::now();
  if (now < nextAttempt_) return false;
  // Set before the attempt, so that a missing address or a refused registration also counts. After
  // a failure, reads within the next second return at once instead of repeating a blocking lookup.
  nextAttempt_ = now + kRetryAfter;
  auto address = address_();
  if (!address) return false;
  Error error;
  bus_ = dbus_connection_open_private(address->c_str(), &error.error);
  if (!bus_) return false;
  // Losing the bus must not end this process, which is what libdbus does when the flag is set.
  dbus_connection_set_exit_on_disconnect(bus_, FALSE);
  // Registration is the bus's Hello exchange; the daemon accepts no other call before it.
  if (!dbus_bus_register(bus_, &error.error)) {
    disconnect();
    return false;
  }
  return true;
}

void AccessibilityBusReader::disconnect() {
  closeConnection(bus_);
  bus_ = nullptr;
  pidOfBusName_.clear();
  for (auto& [name, peer] : peers_) closeConnection(peer);
  peers_.clear();
}

// Asks the bus daemon, not the application, which process owns the name. Only an answer is
// remembered, so a failed call is repeated at the next read.
bool AccessibilityBusReader::belongsTo(const std::string& busName, std::int32_t pid) {
  if (auto found = pidOfBusName_.find(busName); found != pidOfBusName_.end())
    return found->second == pid;
  Message call(dbus_message_new_method_call(DBUS_SERVICE_DBUS, DBUS_PATH_DBUS, DBUS_INTERFACE_DBUS,
                                            "GetConnectionUnixProcessID"));
  const char* name = busName.c_str();
  if (!call.message ||
      !dbus_message_append_args(call.message, DBUS_TYPE_STRING, &name, DBUS_TYPE_INVALID))
    return false;
  Error error;
  Message reply(
      dbus_connection_send_with_reply_and_block(bus_, call.message, kCallTimeoutMs, &error.error));
  dbus_uint32_t owner = 0;
  if (!reply.message || !dbus_message_get_args(reply.message, &error.error, DBUS_TYPE_UINT32,
                                               &owner, DBUS_TYPE_INVALID))
    return false;
  // Unique names are never given to another connection while the bus runs.
  pidOfBusName_[busName] = static_cast<std::int32_t>(owner);
  return static_cast<std::int32_t>(owner) == pid;
}

// Returns null only when the application let the address question time out; every other failure
// falls back to the bus. Callers must not close or keep the result, as a later call may close it.
DBusConnection* AccessibilityBusReader::connectionTo(const std::string& busName, std::int32_t pid,
                                                     bool& timedOut) {
  if (auto found = peers_.find(busName); found != peers_.end()) {
    if (!found->second) return bus_;
    if (dbus_connection_get_is_connected(found->second)) return found->second;
    closeConnection(found->second);  // the application has gone, or closed its socket
    // With the entry gone, this read uses the bus and the next one asks for the address again.
    peers_.erase(found);
    return bus_;
  }
  // Applications that have gone leave their entries behind: forgotten now and then.
  if (peers_.size() >= kMostPeers) {
    for (auto& [name, peer] : peers_) closeConnection(peer);
    peers_.clear();
  }
  Message call(dbus_message_new_method_call(busName.c_str(), kRootPath, kApplicationInterface,
                                            "GetApplicationBusAddress"));
  if (!call.message) return bus_;
  Error error;
  Message reply(
      dbus_connection_send_with_reply_and_block(bus_, call.message, kCallTimeoutMs, &error.error));
  if (!reply.message) {
    // A refusal is remembered as "no socket", so it is not asked again. A time-out says nothing
    // about sockets and is not remembered; null is returned because trying the bus would mean
    // waiting for the same silent application once more.
    timedOut = error.is(DBUS_ERROR_NO_REPLY) || error.is(DBUS_ERROR_TIMEOUT);
    if (!timedOut) peers_[busName] = nullptr;
    return timedOut ? nullptr : bus_;
  }
  const char* address = nullptr;
  DBusConnection* peer = nullptr;
  if (dbus_message_get_args(reply.message, &error.error, DBUS_TYPE_STRING, &address,
                            DBUS_TYPE_INVALID) &&
      address && *address)
    peer = dbus_connection_open_private(address, &error.error);
  if (peer) {
    dbus_connection_set_exit_on_disconnect(peer, FALSE);
    // The socket's other end must be the application the bus named (the process that
    // listens on it, as the kernel tells).
    int fd = -1;
    ucred credentials{};
    socklen_t length = sizeof credentials;
    if (!dbus_connection_get_unix_fd(peer, &fd) ||
        ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 ||
        credentials.pid != pid) {
      closeConnection(peer);
      peer = nullptr;
    }
  }
  // Null is stored for an empty address, a failed open and a socket of another process alike:
  // later reads then go over the bus without asking again.
  peers_[busName] = peer;
  return peer ? peer : bus_;
}

AccessibilityBusReader::Reading AccessibilityBusReader::readText(std::int32_t pid,
                                                                 const std::string& id,
                                                                 const char* property) {
  Reading reading;
  if (pid <= 0 || pid == static_cast<std::int32_t>(::getpid())) return reading;
  auto target = splitId(id);
  if (!target || !connect() || !belongsTo(target->first, pid)) return reading;
  bool timedOut = false;
  // For an application not met before, a read makes up to three calls in turn (owner, address,
  // property), each with its own 500 ms limit.
  DBusConnection* connection = connectionTo(target->first, pid, timedOut);
  if (!connection) {
    if (timedOut) reading.outcome = Outcome::TimedOut;
    return reading;
  }
  Message call(dbus_message_new_method_call(target->first.c_str(), target->second.c_str(),
                                            DBUS_INTERFACE_PROPERTIES, "Get"));
  const char* interface = kAccessibleInterface;
  if (!call.message || !dbus_message_append_args(call.message, DBUS_TYPE_STRING, &interface,
                                                 DBUS_TYPE_STRING, &property, DBUS_TYPE_INVALID))
    return reading;
  Error error;
  Message reply(dbus_connection_send_with_reply_and_block(connection, call.message, kCallTimeoutMs,
                                                          &error.error));
  // Nothing else is meant for these connections (no match rules); drop what came anyway.
  while (DBusMessage* stray = dbus_connection_pop_message(connection)) dbus_message_unref(stray);
  if (!reply.message) {
    // Other errors, such as an unknown object, stay NotRead, so the helper still gets its turn.
    if (error.is(DBUS_ERROR_NO_REPLY) || error.is(DBUS_ERROR_TIMEOUT))
      reading.outcome = Outcome::TimedOut;
    return reading;
  }
  DBusMessageIter body;
  DBusMessageIter variant;
  // Properties.Get wraps its answer in a variant, so the string lies one level further in.
  if (!dbus_message_iter_init(reply.message, &body) ||
      dbus_message_iter_get_arg_type(&body) != DBUS_TYPE_VARIANT)
    return reading;
  dbus_message_iter_recurse(&body, &variant);
  if (dbus_message_iter_get_arg_type(&variant) != DBUS_TYPE_STRING) return reading;
  const char* text = nullptr;
  dbus_message_iter_get_basic(&variant, &text);
  reading.outcome = Outcome::Read;
  // The text belongs to the reply and is copied before the reply is released. An empty string is a
  // real answer and counts as Read.
  reading.text = text ? text : "";
  return reading;
}

}  // namespace tarvel::platform
