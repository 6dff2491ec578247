#pragma once

// Stopping script code from outside it, for the signals that end the applet. A stop
// request ends the script code that runs now (it unwinds at its next instruction, also
// through the script's own pcall) and keeps any other from starting until the request is
// withdrawn. Signals belong to the process, so the request does too.
namespace tarvel {

// Async-signal-safe: sets a flag and a hook on the running script.
void requestScriptStop() noexcept;
// Script code may run again (the quit sequence's own handler, then the saves).
void withdrawScriptStop() noexcept;
bool scriptStopRequested() noexcept;

}  // namespace tarvel
