#pragma once

#include <stdexcept>
#include <string>

namespace tarvel {

class KestraneAppDelegate;

// A call from outside that cannot be carried out: the D-Bus error name it is answered
// with, and why.
struct AppletCallError : std::runtime_error {
  AppletCallError(std::string errorName, const std::string& message)
      : std::runtime_error(message), name(std::move(errorName)) {}
  std::string name;
};

// What `Send` answers: whether the command replied, and the reply as JSON ("null" without).
struct SendOutcome {
  bool replied = false;
  std::string replyJson = "null";
};

// Sends one command of the command table as a script's `tarvel.send` does. The codes are
// four bytes each (as tarvel.code takes them); `parameterJson` is a value in the headless driver's
// JSON form, or empty for no parameter. Throws AppletCallError for codes or JSON it cannot take.
SendOutcome sendCommandFromJson(KestraneAppDelegate& delegate, const std::string& eventClass,
                                const std::string& eventId, const std::string& parameterJson);

// Runs "doHandler" + name with the JSON record given (an object; empty or "null" for an
// empty record) as the runHandler command does, and answers the stored handler result as
// JSON ("null" when the record had no "result"). Throws AppletCallError for bad input and
// when the handler gave no result at all (it failed, or the script lacks it).
std::string runHandlerFromJson(KestraneAppDelegate& delegate, const std::string& name,
                               const std::string& argumentsJson);

}  // namespace tarvel
