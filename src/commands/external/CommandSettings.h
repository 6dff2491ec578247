#pragma once

#include <optional>
#include <string>
#include <vector>

#include "values/ScriptValue.h"

namespace tarvel {

// What a command record asks for, read from its lower-cased keys.
struct CommandSettings {
  std::optional<std::string> commandPath;  // none: the run is refused
  std::vector<std::string> arguments;      // without the program itself
  std::string currentDirectory;            // tilde already expanded
  std::string handler;                     // "" calls no handler
  std::optional<double> interval;          // present: the polling form, always > 0
  bool readStandardError = false;          // polling form: "outputtype" is "error"
};

CommandSettings readCommandSettings(const ScriptRecord& commandDic);

// The key a run is registered under: the record's "name" entry (any letter case) when it
// has one, else the whole record.
ScriptValue registrationKey(const ScriptRecord& commandDic);

// The polling interval: the value read as a real number, 1 second when that is not
// greater than 0 or the value reads as no number at all.
double pollingInterval(const ScriptValue& value);

// A text as it is, anything else as its text form (a number as its decimal text).
std::string argumentText(const ScriptValue& value);

// A leading "~" or "~user" replaced by that home folder; other paths unchanged.
std::string expandTildeInWorkingFolder(const std::string& path);

}  // namespace tarvel
