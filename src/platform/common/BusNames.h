#pragma once

#include <string>

namespace tarvel::platform {

// The session-bus name an applet owns: its bundle identifier made a valid well-known
// name. Characters outside [A-Za-z0-9_-] become "_", an element that starts with a digit
// gets a leading "_", empty elements are dropped, a single element is put under
// "local.tarvel.", and the whole is cut to the bus's 255 characters.
std::string busNameOfIdentifier(const std::string& identifier);

// The object path that belongs to a bus name: "/" + the name with dots as slashes and
// every character a path may not hold ("-" among them) as "_".
std::string objectPathOfBusName(const std::string& busName);

}  // namespace tarvel::platform
