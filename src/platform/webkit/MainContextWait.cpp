/*
 * Blocks the caller by iterating the main context until a condition holds or the time runs out,
 * with the host's callbacks held back meanwhile.
 */
#include "platform/webkit/MainContextWait.h"

#include <glib.h>

namespace tarvel::platform {

bool waitOnMainContext(const CallbackHold& hold, const std::function<bool()>& done,
                       double seconds) {
  // An answer already there needs neither hold nor iteration.
  if (done()) return true;
  if (hold.hold) hold.hold();
  const gint64 deadline = g_get_monotonic_time() + static_cast<gint64>(seconds * 1e6);
  // A short wake-up keeps the deadline even when nothing else happens.
  guint tick = g_timeout_add(
      20, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
  bool answered = false;
  // The condition is read before the clock, so a late answer still counts.
  while (!(answered = done()) && g_get_monotonic_time() < deadline)
    g_main_context_iteration(nullptr, TRUE);
  g_source_remove(tick);
  if (hold.release) hold.release();
  return answered;
}

}  // namespace tarvel::platform
