#include "script/LuaScriptEngine.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <optional>

#include "script/LuaScript.h"
#include "script/SavedProperties.h"

namespace tarvel {

namespace {

// A file's version for failure reports: modification time, size and identity.
std::string versionOf(const struct stat& info) {
  return std::to_string(info.st_mtim.tv_sec) + "." + std::to_string(info.st_mtim.tv_nsec) + ":" +
         std::to_string(info.st_size) + ":" + std::to_string(info.st_ino);
}

// Reads the whole file; no value (errno telling why) when it cannot be read.
std::optional<std::string> readFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  std::string bytes;
  char chunk[65536];
  while (true) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int error = errno;
      ::close(fd);
      errno = error;
      return std::nullopt;
    }
    if (n == 0) break;
    bytes.append(chunk, static_cast<std::size_t>(n));
  }
  ::close(fd);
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
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
      // A missing script is no fault: the applet may not have one yet.
      if (errno != ENOENT && errno != ENOTDIR)
        reportOnce(path, "unreachable", "Cannot read " + path + ": " + std::strerror(errno));
      return nullptr;
    }
    const std::string version = versionOf(info);
    // A folder, a FIFO or a device is no script (and a FIFO would block the load).
    if (!S_ISREG(info.st_mode)) {
      reportOnce(path, version, "Cannot read " + path + ": not a regular file");
      return nullptr;
    }
    auto file = readFile(path);
    if (!file) {
      reportOnce(path, version, "Cannot read " + path + ": " + std::strerror(errno));
      return nullptr;
    }
    lua::StoredScript stored = lua::splitStoredScript(*file);
    auto script = std::make_shared<lua::LuaScript>(host_, std::move(stored.source));
    const std::string name = baseName(path);
    std::string message;
    switch (script->start("=" + name, message)) {
      case lua::LuaScript::Failure::None:
        break;
      case lua::LuaScript::Failure::Compile:
        reportOnce(path, version, "Script compile error: " + withFullPath(message, name, path));
        return nullptr;
      case lua::LuaScript::Failure::Run:
        reportOnce(path, version, "Script load error: " + withFullPath(message, name, path));
        return nullptr;
      case lua::LuaScript::Failure::State:
      case lua::LuaScript::Failure::Stopped:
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
