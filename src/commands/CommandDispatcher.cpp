/*
 * Finds a command's operation by its class and ID, packed into one map key, and runs it;
 * registering a pair again replaces its operation.
 */
#include "commands/CommandDispatcher.h"

namespace tarvel {

void CommandDispatcher::setEventHandler(FourCharCode eventClass, FourCharCode eventId,
                                        Operation operation) {
  operations_[key(eventClass, eventId)] = std::move(operation);
}

bool CommandDispatcher::hasHandler(FourCharCode eventClass, FourCharCode eventId) const {
  return operations_.count(key(eventClass, eventId)) != 0;
}

CommandDispatcher::Reply CommandDispatcher::dispatch(
    FourCharCode eventClass, FourCharCode eventId,
    const std::optional<Descriptor>& directParameter) const {
  auto it = operations_.find(key(eventClass, eventId));
  // A caller cannot tell this from an operation that gave no reply, but hasHandler can.
  if (it == operations_.end()) return nullptr;
  return it->second(directParameter);
}

}  // namespace tarvel
