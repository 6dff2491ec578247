#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "values/Descriptor.h"
#include "values/ScriptValue.h"

namespace tarvel {

// The error record of a failed handler call.
struct ScriptError {
  int number = -2700;
  std::string message;
  std::string applicationName;
};

namespace script_errors {
constexpr int kHandlerNotFound = -1708;
constexpr int kGenericError = -2700;
}  // namespace script_errors

// The outcome of a handler call: a result or an error. A handler that returns nothing
// gives a result of no value.
struct CallOutcome {
  std::optional<Descriptor> result;
  std::optional<ScriptError> error;
  // Stopped from outside (a signal, or the host ended meanwhile): neither result nor error.
  bool stopped = false;
};

// A loaded script with its persistent context: globals and properties keep their values
// from call to call for as long as the object lives.
class CompiledScript {
 public:
  virtual ~CompiledScript() = default;
  // Calls the handler whose name matches `lowerName` without regard to letter case.
  // `arguments` is a 'list' descriptor whose items are passed positionally; no value
  // calls the handler with no parameters.
  virtual CallOutcome call(const std::string& lowerName,
                           const std::optional<Descriptor>& arguments) = 0;
  // The same call with the positional arguments given one by one, so that the caller
  // need not copy arguments it keeps (the context records) into a list. Arguments are
  // immutable; one that the caller keeps and hands again may be converted faster.
  virtual CallOutcome callWithArguments(
      const std::string& lowerName,
      const std::vector<std::shared_ptr<const Descriptor>>& arguments) {
    std::vector<Descriptor> items;
    items.reserve(arguments.size());
    for (const auto& argument : arguments)
      items.push_back(argument ? *argument : Descriptor::null());
    return call(lowerName, Descriptor::list(std::move(items)));
  }
  // The script with the current state of its properties, as bytes that a later load
  // accepts; no value when it cannot be stored (never the script without the properties
  // it holds), with `why` (when given) telling the reason.
  virtual std::optional<std::string> store(std::string* why = nullptr) = 0;
};

// A command of the host as the script reaches it: `tarvel.<name>(param)`.
struct CommandBinding {
  std::string name;
  FourCharCode eventClass = 0;
  FourCharCode eventId = 0;
  // Optional quick road for a parameter that is a list of texts only (at most
  // kShortcutTexts of them): the reply straight from the texts, without converting the
  // parameter. No value declines, and the command then goes the ordinary road, so a
  // shortcut may handle only the cases it chooses; where it answers, it answers as the
  // ordinary road would. Only plain replies (no list or record) are taken from it.
  std::function<std::optional<ScriptValue>(std::span<const std::string_view> texts)> textShortcut;
};
inline constexpr std::size_t kShortcutTexts = 8;

// What the engine needs of the host.
struct ScriptHost {
  // Sends a command and returns the reply, or no value when the command gave none.
  std::function<std::optional<Descriptor>(FourCharCode eventClass, FourCharCode eventId,
                                          const std::optional<Descriptor>& directParameter)>
      sendCommand;
  // The same with the reply shared (null for no reply): a host that keeps a reply hands it
  // over without a copy. Used instead of sendCommand when set.
  std::function<std::shared_ptr<const Descriptor>(FourCharCode eventClass, FourCharCode eventId,
                                                  const std::optional<Descriptor>& directParameter)>
      sendCommandShared;
  // The commands to offer as functions of the `tarvel` table, in table order.
  std::vector<CommandBinding> commands;
  // Writes one line to the system log (used for compile errors).
  std::function<void(const std::string&)> log;
  // True once the host has ended (its quit sequence ran): script code still running stops
  // where it is, as it would with the process.
  std::function<bool()> hasEnded;
  // os.exit(code): the host's quit sequence, then the process ends with the code.
  std::function<void(int code)> exitProcess;
};

class ScriptEngine {
 public:
  virtual ~ScriptEngine() = default;
  // Loads and compiles a script file; no object when the file is missing or does not
  // compile (a compile error is logged once per file version).
  virtual std::shared_ptr<CompiledScript> load(const std::string& path) = 0;
};

}  // namespace tarvel
