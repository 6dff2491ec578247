/*
 * Turns a loosely typed command record into the settings a run needs, and derives the key that a
 * run is listed under. Keys are lower-cased first, so their spelling in the script does not
 * matter. Absent entries keep the defaults of the settings, apart from the working folder, which
 * falls back to the home folder. Folder paths pass through tilde expansion, which asks the
 * environment or the user database.
 */
#include "commands/external/CommandSettings.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "values/Description.h"
#include "values/NumberReading.h"
#include "values/RecordHelpers.h"

namespace tarvel {

namespace {

std::optional<std::string> homeOfCurrentUser() {
  if (const char* home = std::getenv("HOME"); home && *home) return std::string(home);
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  // The call can succeed and still find no entry, so both tests are needed. The folder is copied
  // out because the entry's texts lie in the local buffer.
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found)
    return std::string(found->pw_dir);
  return std::nullopt;
}

std::optional<std::string> homeOfUser(const std::string& user) {
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwnam_r(user.c_str(), &entry, buffer.data(), buffer.size(), &found) == 0 && found)
    return std::string(found->pw_dir);
  return std::nullopt;
}

}  // namespace

std::string argumentText(const ScriptValue& value) {
  return value.isText() ? value.text() : describe(value);
}

double pollingInterval(const ScriptValue& value) {
  std::optional<double> seconds = readReal(value);
  // Written so that NaN also falls back to one second.
  if (!seconds || !(*seconds > 0)) return 1.0;
  return *seconds;
}

std::string expandTildeInWorkingFolder(const std::string& path) {
  if (path.empty() || path[0] != '~') return path;
  const std::size_t slash = path.find('/');
  // For "~build/logs" the slash is at 6, so the user is the 5 characters "build" and the rest is
  // "/logs".
  const std::string user =
      path.substr(1, slash == std::string::npos ? std::string::npos : slash - 1);
  std::optional<std::string> home = user.empty() ? homeOfCurrentUser() : homeOfUser(user);
  // An unknown user is no error here: the path goes on with its tilde, as a literal folder name.
  if (!home) return path;
  std::string rest = slash == std::string::npos ? "" : path.substr(slash);
  // "~/" gives the home folder itself, without a doubled slash.
  if (!home->empty() && home->back() == '/' && !rest.empty()) rest.erase(0, 1);
  return *home + rest;
}

CommandSettings readCommandSettings(const ScriptRecord& commandDic) {
  const ScriptRecord keys = lowercaseKeyDictionary(commandDic);
  CommandSettings settings;

  if (const ScriptValue* argv = keys.find("argvlist")) {
    // A single value is one argument and is not split at spaces: "-l -a" reaches the program as
    // one text.
    if (argv->isList()) {
      for (const ScriptValue& item : argv->list()) settings.arguments.push_back(argumentText(item));
    } else {
      settings.arguments.push_back(argumentText(*argv));
    }
  }
  if (const ScriptValue* path = keys.find("commandpath"))
    settings.commandPath = argumentText(*path);

  const ScriptValue* directory = keys.find("currentdirectory");
  settings.currentDirectory =
      expandTildeInWorkingFolder(directory ? argumentText(*directory) : "~/");

  if (const ScriptValue* handler = keys.find("handler")) settings.handler = argumentText(*handler);
  // The mere presence of the entry selects the polling form; an interval of 0 still polls, once a
  // second.
  if (const ScriptValue* interval = keys.find("interval"))
    settings.interval = pollingInterval(*interval);
  if (const ScriptValue* type = keys.find("outputtype"))
    settings.readStandardError = type->isText() && lowercaseText(type->text()) == "error";
  return settings;
}

// The runner derives this key again to remove a task, so the same record must give the same key
// each time. Runs that share a name share a key and are terminated together.
ScriptValue registrationKey(const ScriptRecord& commandDic) {
  const ScriptRecord keys = lowercaseKeyDictionary(commandDic);
  if (const ScriptValue* name = keys.find("name")) return *name;
  return ScriptValue(commandDic);
}

}  // namespace tarvel
