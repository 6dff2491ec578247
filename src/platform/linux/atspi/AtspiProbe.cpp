#include "platform/linux/atspi/AtspiProbe.h"

#include <atspi/atspi.h>
#include <dbus/dbus.h>

#include <map>

namespace tarvel::atspi {

namespace {

constexpr guint kPingIntervalMs = 250;
constexpr int kPingTimeoutMs = 2000;
constexpr int kMostPingsInFlight = 8;

struct Probe {
  std::string busName;
  std::function<void(std::int32_t)> answered;
  guint timer = 0;
  int inFlight = 0;
};

std::map<std::int32_t, Probe> probes;

void finish(std::int32_t pid) {
  auto found = probes.find(pid);
  if (found == probes.end()) return;
  g_source_remove(found->second.timer);
  auto answered = std::move(found->second.answered);
  probes.erase(found);
  answered(pid);
}

void onReply(DBusPendingCall* call, void* data) {
  auto pid = static_cast<std::int32_t>(reinterpret_cast<std::intptr_t>(data));
  DBusMessage* reply = dbus_pending_call_steal_reply(call);
  // Only a ping that ran out of time means the application is still stuck; any other
  // answer, an error from the bus about a vanished name included, ends the probe.
  bool stuck = !reply || dbus_message_is_error(reply, DBUS_ERROR_NO_REPLY) ||
               dbus_message_is_error(reply, DBUS_ERROR_TIMEOUT);
  if (reply) dbus_message_unref(reply);
  auto found = probes.find(pid);
  if (found == probes.end()) return;
  --found->second.inFlight;
  if (!stuck) finish(pid);
}

// Peer.Ping is answered by the application's own connection as it dispatches its
// messages, so an answer means its main loop runs again.
void ping(std::int32_t pid, Probe& probe) {
  if (probe.inFlight >= kMostPingsInFlight) return;
  DBusConnection* bus = atspi_get_a11y_bus();
  if (!bus) return;
  DBusMessage* message = dbus_message_new_method_call(
      probe.busName.c_str(), "/org/a11y/atspi/accessible/root", DBUS_INTERFACE_PEER, "Ping");
  if (!message) return;
  DBusPendingCall* call = nullptr;
  if (dbus_connection_send_with_reply(bus, message, &call, kPingTimeoutMs) && call) {
    ++probe.inFlight;
    dbus_pending_call_set_notify(call, onReply, reinterpret_cast<void*>(std::intptr_t{pid}),
                                 nullptr);
    dbus_pending_call_unref(call);
  }
  dbus_message_unref(message);
}

gboolean onTimer(gpointer data) {
  auto pid = static_cast<std::int32_t>(GPOINTER_TO_INT(data));
  auto found = probes.find(pid);
  if (found != probes.end()) ping(pid, found->second);
  return G_SOURCE_CONTINUE;
}

}  // namespace

void probeApplication(std::int32_t pid, const std::string& busName,
                      std::function<void(std::int32_t pid)> answered) {
  if (probes.count(pid)) return;
  Probe& probe = probes[pid];
  probe.busName = busName;
  probe.answered = std::move(answered);
  probe.timer = g_timeout_add(kPingIntervalMs, onTimer, GINT_TO_POINTER(pid));
  ping(pid, probe);
}

}  // namespace tarvel::atspi
