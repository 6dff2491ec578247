#pragma once

#include <glib.h>
#include <systemd/sd-bus.h>

namespace tarvel::platform {

// Serves an sd-bus connection from a GLib main context: its socket and its timeout are
// watched by a source of that context, and its messages are processed (their callbacks
// run) on the thread that iterates it. The source keeps a reference to the connection; it
// removes itself when the connection breaks. Release it with g_source_destroy and
// g_source_unref.
GSource* attachBusToMainContext(sd_bus* bus, GMainContext* context);

}  // namespace tarvel::platform
