// The command table wired to the delegate's handling operations, and the five commands
// that need no domain of their own.
#include "commands/CommandParameters.h"
#include "commands/CommandTable.h"
#include "commands/external/ExternalCommandRunner.h"
#include "core/KestraneAppDelegate.h"
#include "values/Conversion.h"
#include "values/Description.h"
#include "values/RecordHelpers.h"

namespace tarvel {

// Copies the descriptor out of the shared reply, so the caller owns its own; a null reply from the
// dispatcher becomes an empty optional.
std::optional<Descriptor> KestraneAppDelegate::sendCommand(
    FourCharCode eventClass, FourCharCode eventId,
    const std::optional<Descriptor>& directParameter) {
  CommandDispatcher::Reply reply = dispatcher_.dispatch(eventClass, eventId, directParameter);
  if (!reply) return std::nullopt;
  return *reply;
}

// The same dispatch as sendCommand, but the reply stays shared: a kept descriptor, such as the
// host record's, is passed on without a copy.
std::shared_ptr<const Descriptor> KestraneAppDelegate::sendCommandShared(
    FourCharCode eventClass, FourCharCode eventId,
    const std::optional<Descriptor>& directParameter) {
  return dispatcher_.dispatch(eventClass, eventId, directParameter);
}

// Walks the whole command table and looks up each row's operation by command name, so a row
// without one still gets a handler, which answers null.
void KestraneAppDelegate::registerCommandTable() {
  using Operation = CommandOperation;
  const std::unordered_map<std::string_view, Operation> operations = commandOperations();
  for (const auto& row : commandTable()) {
    auto it = operations.find(row.command);
    if (it == operations.end()) {
      // A command whose domain is not built yet answers with no reply.
      dispatcher_.setEventHandler(
          row.eventClass, row.eventId,
          [](const std::optional<Descriptor>&) -> CommandDispatcher::Reply { return nullptr; });
      continue;
    }
    // Copied out of the map because the lambda outlives it: operations is a local and is gone when
    // this function returns.
    Operation operation = it->second;
    dispatcher_.setEventHandler(
        row.eventClass, row.eventId,
        [operation](const std::optional<Descriptor>& direct) -> CommandDispatcher::Reply {
          // A value is converted to a descriptor only here, after the operation has run; an
          // operation that answers nothing gives a null reply.
          return operation(direct).descriptor();
        });
  }
}

std::optional<ScriptValue> KestraneAppDelegate::handleAppleEvent_NSLog(
    const std::optional<Descriptor>& direct) {
  // Tested before the parameter is read, so that with logging off a command costs neither the
  // conversion nor the description.
  if (!isDebugLog) return std::nullopt;
  std::optional<ScriptValue> value = anyParameter(direct);
  log(value ? describe(*value) : "Unknown Value");
  return std::nullopt;
}

std::optional<ScriptValue> KestraneAppDelegate::handleAppleEvent_runHandler(
    const std::optional<Descriptor>& direct) {
  std::optional<ScriptRecord> record = recordParameter(direct);
  if (!record) return std::nullopt;
  // The lower-cased copy serves only to find "handler" in whatever case the script wrote it; the
  // handler itself receives the record with its original keys.
  const ScriptRecord lower = lowercaseKeyDictionary(*record);
  const ScriptValue* handler = lower.find("handler");
  if (!handler || handler->isList() || handler->isRecord()) return std::nullopt;
  const std::string name = handler->isText() ? handler->text() : describe(*handler);
  // A handler entry of "Foo" calls "doHandlerFoo" with the whole record as its one argument. The
  // handler's own result is not this command's reply.
  doAppleScriptWithFunction("doHandler" + name, {ScriptValue(*record)});
  return std::nullopt;
}

// A missing parameter or a non-empty list changes nothing. Any other value that converts but is
// not a record counts as an empty record, which still clears the stored handler result.
std::optional<ScriptValue> KestraneAppDelegate::handleAppleEvent_handleResult(
    const std::optional<Descriptor>& direct) {
  // Commands already arrive on the main thread, so the record is applied before the
  // command returns.
  handleAppleScriptResult(direct);
  return std::nullopt;
}

std::optional<ScriptValue> KestraneAppDelegate::handleAppleEvent_activeAppInfoDic(
    const std::optional<Descriptor>&) {
  auto active = applicationInfo_->activeApplication();
  // With no active application the answer is the missing value, not an empty optional, which would
  // mean no reply.
  if (!active) return ScriptValue::missing();
  return ScriptValue(applicationInfo_->runAppDicWithNSRunningApplication(active));
}

CommandReply KestraneAppDelegate::handleAppleEvent_currentAppInfoDic(
    const std::optional<Descriptor>&) {
  // Not converted again for every request: the context records keep this form.
  return hostRecordDescriptor();
}

}  // namespace tarvel

namespace tarvel {

std::optional<ScriptValue> KestraneAppDelegate::handleAppleEvent_doCommand(
    const std::optional<Descriptor>& direct) {
  // Without a record parameter no command is started, and the script gets no reply in either case.
  if (std::optional<ScriptRecord> record = recordParameter(direct))
    externalCommands_->doCommand(*record);
  return std::nullopt;
}

std::optional<ScriptValue> KestraneAppDelegate::handleAppleEvent_terminateCommand(
    const std::optional<Descriptor>& direct) {
  // Takes a value of any kind, as the control record's "terminatecommand" key does, and leaves its
  // reading to the command runner.
  if (std::optional<ScriptValue> value = anyParameter(direct))
    externalCommands_->terminateCommand(*value);
  return std::nullopt;
}

}  // namespace tarvel
