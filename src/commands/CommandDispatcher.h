#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>

#include "values/Descriptor.h"

namespace tarvel {

// Delivers a command (event class, event ID, direct parameter) to its registered
// operation and returns the reply, or none. Unknown commands get no reply. Replies are
// shared and immutable, so that an operation may hand out a reply it keeps.
class CommandDispatcher {
 public:
  using Reply = std::shared_ptr<const Descriptor>;
  using Operation = std::function<Reply(const std::optional<Descriptor>&)>;

  void setEventHandler(FourCharCode eventClass, FourCharCode eventId, Operation operation);
  bool hasHandler(FourCharCode eventClass, FourCharCode eventId) const;
  Reply dispatch(FourCharCode eventClass, FourCharCode eventId,
                 const std::optional<Descriptor>& directParameter) const;

 private:
  static std::uint64_t key(FourCharCode eventClass, FourCharCode eventId) {
    return (static_cast<std::uint64_t>(eventClass) << 32) | eventId;
  }
  std::unordered_map<std::uint64_t, Operation> operations_;
};

}  // namespace tarvel
