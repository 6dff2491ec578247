#pragma once

#include <memory>
#include <optional>
#include <utility>

#include "values/Conversion.h"
#include "values/Descriptor.h"
#include "values/ScriptValue.h"

namespace tarvel {

// What a command's handling operation answers: a value, a reply already in descriptor form
// (one the host keeps, such as the converted host record), or nothing. Every command is
// registered the same way; only the conversion of a value happens on the way out.
class CommandReply {
 public:
  CommandReply() = default;
  CommandReply(std::nullopt_t) {}
  CommandReply(std::optional<ScriptValue> value) : value_(std::move(value)) {}
  CommandReply(ScriptValue value) : value_(std::move(value)) {}
  CommandReply(std::shared_ptr<const Descriptor> converted) : converted_(std::move(converted)) {}

  // The reply for the script, or null for none (also for a value without a descriptor form).
  std::shared_ptr<const Descriptor> descriptor() const {
    if (converted_) return converted_;
    if (!value_) return nullptr;
    std::optional<Descriptor> descriptor = descriptorFromScriptValue(*value_);
    if (!descriptor) return nullptr;
    return std::make_shared<const Descriptor>(std::move(*descriptor));
  }

 private:
  std::optional<ScriptValue> value_;
  std::shared_ptr<const Descriptor> converted_;
};

}  // namespace tarvel
