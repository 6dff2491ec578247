#include "script/ScriptCheck.h"

#include <algorithm>
#include <cstdlib>
#include <lua.hpp>
#include <memory>

#include "script/SavedProperties.h"

namespace tarvel {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr std::string_view kChunkName = "=script";

struct StateCloser {
  void operator()(lua_State* L) const { lua_close(L); }
};

int lineOf(std::string_view text, std::size_t offset) {
  return 1 + static_cast<int>(std::count(text.begin(), text.begin() + offset, '\n'));
}

// Lua's message "script:12: text" as line 12 and "text"; a message without a line (a
// binary chunk, say) stays whole at line 1.
ScriptProblem problemOfMessage(std::string_view message) {
  const std::string_view prefix = kChunkName.substr(1);
  if (message.size() > prefix.size() + 1 && message.substr(0, prefix.size()) == prefix &&
      message[prefix.size()] == ':') {
    std::string_view rest = message.substr(prefix.size() + 1);
    const std::size_t colon = rest.find(':');
    if (colon != std::string_view::npos && colon > 0 &&
        std::all_of(rest.begin(), rest.begin() + colon,
                    [](char c) { return c >= '0' && c <= '9'; })) {
      int line = std::atoi(std::string(rest.substr(0, colon)).c_str());
      std::string_view text = rest.substr(colon + 1);
      if (!text.empty() && text.front() == ' ') text.remove_prefix(1);
      return {line > 0 ? line : 1, std::string(text)};
    }
  }
  return {1, std::string(message)};
}

}  // namespace

std::vector<ScriptProblem> checkStoredScript(std::string_view file) {
  std::vector<ScriptProblem> problems;
  lua::StoredScript stored = lua::splitStoredScript(file);
  std::string_view code = stored.source;
  if (code.substr(0, kByteOrderMark.size()) == kByteOrderMark)
    code.remove_prefix(kByteOrderMark.size());

  // A bare state: compiling needs no libraries, and nothing is run in it.
  std::unique_ptr<lua_State, StateCloser> state(luaL_newstate());
  if (!state) {
    problems.push_back({1, "cannot create a Lua state to compile the script"});
    return problems;
  }
  if (luaL_loadbufferx(state.get(), code.data(), code.size(), kChunkName.data(), "t") != LUA_OK) {
    const char* message = lua_tostring(state.get(), -1);
    problems.push_back(problemOfMessage(message ? message : "cannot compile"));
  }

  if (stored.savedBody && !lua::parseSavedBody(*stored.savedBody)) {
    // The block's first line follows the source and the newline that opens the header.
    problems.push_back(
        {lineOf(file, stored.source.size()) + 1, "the saved properties block cannot be restored"});
  }
  return problems;
}

}  // namespace tarvel
