#include "platform/common/SdBusSource.h"

#include <poll.h>

namespace tarvel::platform {

namespace {

// Messages processed per dispatch at most, so that a flood of calls leaves the context's
// other sources their turn; the rest are processed on the next iteration at once.
constexpr int kMessagesPerDispatch = 64;

struct BusSource {
  GSource source;
  sd_bus* bus;
  gpointer tag;
  GIOCondition condition;  // what the descriptor is polled for now
};

GIOCondition conditionOfEvents(int events) {
  int condition = 0;
  if (events & POLLIN) condition |= G_IO_IN;
  if (events & POLLOUT) condition |= G_IO_OUT;
  return static_cast<GIOCondition>(condition);
}

gboolean prepare(GSource* source, gint* timeout) {
  auto* self = reinterpret_cast<BusSource*>(source);
  *timeout = -1;
  int events = sd_bus_get_events(self->bus);
  if (events < 0) return TRUE;  // broken: dispatch notices and removes the source
  // Changing the conditions wakes the context: done only when they change, or every
  // prepare would end the next poll at once.
  GIOCondition condition = conditionOfEvents(events);
  if (condition != self->condition) {
    g_source_modify_unix_fd(source, self->tag, condition);
    self->condition = condition;
  }
  uint64_t until = 0;
  if (sd_bus_get_timeout(self->bus, &until) > 0 && until != UINT64_MAX) {
    // An absolute CLOCK_MONOTONIC time, as g_get_monotonic_time counts.
    const gint64 now = g_get_monotonic_time();
    if (static_cast<gint64>(until) <= now) return TRUE;  // also: messages already read
    *timeout = static_cast<gint>((static_cast<gint64>(until) - now + 999) / 1000);
  }
  return FALSE;
}

gboolean check(GSource* source) {
  auto* self = reinterpret_cast<BusSource*>(source);
  if (g_source_query_unix_fd(source, self->tag) != 0) return TRUE;
  uint64_t until = 0;
  return sd_bus_get_timeout(self->bus, &until) > 0 &&
         static_cast<gint64>(until) <= g_get_monotonic_time();
}

gboolean dispatch(GSource* source, GSourceFunc, gpointer) {
  auto* self = reinterpret_cast<BusSource*>(source);
  for (int i = 0; i < kMessagesPerDispatch; ++i) {
    int r = sd_bus_process(self->bus, nullptr);
    if (r < 0) {
      // The bus has gone (or the connection broke): nothing more will arrive.
      if (r != -EBUSY) return G_SOURCE_REMOVE;
      break;
    }
    if (r == 0) break;
  }
  return G_SOURCE_CONTINUE;
}

void finalize(GSource* source) {
  sd_bus_unref(reinterpret_cast<BusSource*>(source)->bus);
}

GSourceFuncs kFuncs = {prepare, check, dispatch, finalize, nullptr, nullptr};

}  // namespace

GSource* attachBusToMainContext(sd_bus* bus, GMainContext* context) {
  GSource* source = g_source_new(&kFuncs, sizeof(BusSource));
  auto* self = reinterpret_cast<BusSource*>(source);
  self->bus = sd_bus_ref(bus);
  self->condition = G_IO_IN;
  self->tag = g_source_add_unix_fd(source, sd_bus_get_fd(bus), self->condition);
  g_source_set_name(source, "applet bus");
  g_source_attach(source, context);
  return source;
}

}  // namespace tarvel::platform
