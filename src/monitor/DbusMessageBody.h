#pragma once

#include <dbus/dbus.h>
#include <glib.h>

namespace tarvel::monitor {

// The arguments of a message read with libdbus as one GVariant tuple (a new, full
// reference), in the form GDBus would have given them. File descriptors become the
// handle -1: nobody here uses them, and the ones received are closed.
GVariant* messageBody(DBusMessage* message);

}  // namespace tarvel::monitor
