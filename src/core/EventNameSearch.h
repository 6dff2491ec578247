#pragma once

#include <string>

namespace tarvel {

// Whether an event's name, read as a case-insensitive regular expression, is found in a
// handler's name: how a failed handler call is charged to the event that raised it.
// Event names are nearly always plain words and handler names ASCII; those are compared
// directly (which finds exactly what the expression would), so that a failing handler
// does not start the regular-expression engine. Anything else goes to the engine.
bool eventNameFoundIn(const std::string& eventName, const std::string& handlerName);

}  // namespace tarvel
