#pragma once

#include <string_view>
#include <vector>

#include "values/FourCharCode.h"

namespace tarvel {

// How a command reads its direct parameter.
enum class ParameterForm { None, Text, AnyValue, Record, List };

// One row of the command table.
struct CommandRow {
  FourCharCode eventClass;
  FourCharCode eventId;
  std::string_view command;  // also the name of the script's `tarvel.<command>` function
  ParameterForm parameter;
};

// Every command the script can send, in registration order.
const std::vector<CommandRow>& commandTable();

}  // namespace tarvel
