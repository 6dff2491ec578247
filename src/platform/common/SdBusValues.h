#pragma once

#include <gio/gio.h>
#include <systemd/sd-bus.h>

namespace tarvel::platform {

// The applet's bus object is served with sd-bus while its methods read and answer GLib
// variants; these carry a message body across, value by value and of any type.

// The arguments of a message, from its read position to the end, as one tuple (a new,
// non-floating reference), or nullptr when the body cannot be read.
GVariant* messageArguments(sd_bus_message* message);

// Appends each member of `tuple` as one argument of `message` (a floating tuple is sunk
// and released). Returns a negative errno when a value cannot be written.
int appendArguments(sd_bus_message* message, GVariant* tuple);

// Appends one value of any type to `message`.
int appendValue(sd_bus_message* message, GVariant* value);

}  // namespace tarvel::platform
