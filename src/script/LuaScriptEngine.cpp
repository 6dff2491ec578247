#include "script/LuaScriptEngine.h"

#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

#include "script/LuaScript.h"
#include "script/SavedProperties.h"

namespace tarvel {

namespace {

// A file's version for failure reports: modification time (nanoseconds) and size.
std::optional<std::string> fileVersion(const std::string& path) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) return std::nullopt;
  const auto time = std::filesystem::last_write_time(path, error);
  if (error) return std::nullopt;
  const auto size = std::filesystem::file_size(path, error);
  if (error) return std::nullopt;
  return std::to_string(time.time_since_epoch().count()) + ":" + std::to_string(size);
}

std::optional<std::string> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return bytes;
}

std::string baseName(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Lua names the chunk by the file's base name; a log line names the whole path instead.
std::string withFullPath(const std::string& message, const std::string& name,
                         const std::string& path) {
  if (message.size() > name.size() && message.compare(0, name.size(), name) == 0 &&
      message[name.size()] == ':')
    return path + message.substr(name.size());
  return path + ": " + message;
}

}  // namespace

LuaScriptEngine::LuaScriptEngine(ScriptHost host)
    : host_(std::make_shared<const ScriptHost>(std::move(host))) {}

void LuaScriptEngine::reportOnce(const std::string& path, const std::string& version,
                                 const std::string& line) {
  auto [entry, added] = reportedVersions_.try_emplace(path, version);
  if (!added) {
    if (entry->second == version) return;
    entry->second = version;
  }
  if (host_->log) {
    try {
      host_->log(line);
    } catch (...) {
      // The log is best effort; a failing sink must not fail the load.
    }
  }
}

std::shared_ptr<CompiledScript> LuaScriptEngine::load(const std::string& path) {
  try {
    const auto version = fileVersion(path);
    if (!version) return nullptr;
    auto file = readFile(path);
    if (!file) return nullptr;
    lua::StoredScript stored = lua::splitStoredScript(*file);
    auto script = std::make_shared<lua::LuaScript>(host_, std::move(stored.source));
    const std::string name = baseName(path);
    std::string message;
    switch (script->start("=" + name, message)) {
      case lua::LuaScript::Failure::None:
        break;
      case lua::LuaScript::Failure::Compile:
        reportOnce(path, *version, "Script compile error: " + withFullPath(message, name, path));
        return nullptr;
      case lua::LuaScript::Failure::Run:
        reportOnce(path, *version, "Script load error: " + withFullPath(message, name, path));
        return nullptr;
      case lua::LuaScript::Failure::State:
        return nullptr;
    }
    reportedVersions_.erase(path);
    if (stored.savedBody) {
      // A block that does not read back (edited by hand) restores nothing.
      if (auto saved = lua::parseSavedBody(*stored.savedBody)) script->restore(*saved);
    }
    return script;
  } catch (const std::exception&) {
    return nullptr;
  }
}

std::unique_ptr<ScriptEngine> makeLuaScriptEngine(ScriptHost host) {
  return std::make_unique<LuaScriptEngine>(std::move(host));
}

}  // namespace tarvel
