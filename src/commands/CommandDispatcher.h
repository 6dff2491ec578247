#pragma once

#include <functional>
#include <optional>
#include <unordered_map>

#include "values/Descriptor.h"

namespace tarvel {

// Delivers a command (event class, event ID, direct parameter) to its registered
// operation and returns the reply, or none. Unknown commands get no reply.
class CommandDispatcher {
 public:
  using Operation = std::function<std::optional<Descriptor>(const std::optional<Descriptor>&)>;

  void setEventHandler(FourCharCode eventClass, FourCharCode eventId, Operation operation);
  bool hasHandler(FourCharCode eventClass, FourCharCode eventId) const;
  std::optional<Descriptor> dispatch(FourCharCode eventClass, FourCharCode eventId,
                                     const std::optional<Descriptor>& directParameter) const;

 private:
  static std::uint64_t key(FourCharCode eventClass, FourCharCode eventId) {
    return (static_cast<std::uint64_t>(eventClass) << 32) | eventId;
  }
  std::unordered_map<std::uint64_t, Operation> operations_;
};

}  // namespace tarvel
