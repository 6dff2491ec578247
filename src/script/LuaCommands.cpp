#include "script/LuaCommands.h"

#include <exception>
#include <memory>
#include <optional>
#include <string_view>

#include "script/LuaStop.h"
#include "script/LuaTemplates.h"
#include "script/LuaValues.h"

namespace tarvel::lua {

namespace {

// One command on its way to the host. It lives in sendFromLua's frame, outside the protected
// call that converts and sends, so that an error raised there skips no destructor.
struct CommandCall {
  FourCharCode eventClass = 0;
  FourCharCode eventId = 0;
  bool hasParameter = false;
  std::optional<Descriptor> parameter;
  std::shared_ptr<const Descriptor> reply;
  const char* failure = nullptr;
  int results = 0;
};

std::shared_ptr<const Descriptor> askHost(const Runtime& rt, const CommandCall& call) {
  if (!rt.host) return nullptr;
  try {
    if (rt.host->sendCommandShared)
      return rt.host->sendCommandShared(call.eventClass, call.eventId, call.parameter);
    if (!rt.host->sendCommand) return nullptr;
    auto reply = rt.host->sendCommand(call.eventClass, call.eventId, call.parameter);
    return reply ? std::make_shared<const Descriptor>(std::move(*reply)) : nullptr;
  } catch (...) {
    return nullptr;  // a failing command gives no reply; nothing crosses into Lua
  }
}

// Arguments: the CommandCall (light userdata) and, when it has one, the parameter value.
int protectedCommand(lua_State* L) {
  auto& call = *static_cast<CommandCall*>(lua_touserdata(L, 1));
  Runtime& rt = runtimeOf(L);
  bool outOfMemory = false;
  try {
    if (call.hasParameter) {
      call.failure = toDescriptor(L, rt, 2, call.parameter.emplace(Descriptor::null()));
      if (call.failure) return 0;
    }
    call.reply = askHost(rt, call);
    if (call.reply) {
      call.failure = pushSharedDescriptor(L, rt, call.reply);
      if (call.failure) return 0;
      call.results = 1;
      return 1;
    }
  } catch (const std::exception&) {
    outOfMemory = true;
  }
  if (outOfMemory) return luaL_error(L, "not enough memory");
  return 0;
}

// Sends a command with the value at `parameterIndex` (0: none) and returns the number of
// results left for Lua: the converted reply, or nothing.
int sendFromLua(lua_State* L, FourCharCode eventClass, FourCharCode eventId, int parameterIndex) {
  int status = LUA_OK;
  int results = 0;
  const char* failure = nullptr;
  {
    CommandCall call;
    call.eventClass = eventClass;
    call.eventId = eventId;
    call.hasParameter = parameterIndex != 0;
    lua_pushcfunction(L, protectedCommand);
    lua_pushlightuserdata(L, &call);
    if (parameterIndex) lua_pushvalue(L, parameterIndex);
    status = lua_pcall(L, parameterIndex ? 2 : 1, 1, 0);
    results = call.results;
    failure = call.failure;
  }
  // A command that ended the applet (a quit, os.exit) ends the handler with it.
  if (mustStop(L)) return raiseStop(L);
  if (status != LUA_OK) return lua_error(L);
  if (failure) {
    const CodeChars classText(eventClass), idText(eventId);
    return luaL_error(L, "command '%s%s' refused: %s", classText.text, idText.text, failure);
  }
  return results;
}

int parameterIndexFrom(lua_State* L, int index) {
  return lua_gettop(L) >= index && !lua_isnil(L, index) ? index : 0;
}

lua_Integer packCodes(FourCharCode eventClass, FourCharCode eventId) {
  return static_cast<lua_Integer>((static_cast<std::uint64_t>(eventClass) << 32) | eventId);
}

int boundCommand(lua_State* L) {
  const auto packed = static_cast<std::uint64_t>(lua_tointeger(L, lua_upvalueindex(1)));
  return sendFromLua(L, static_cast<FourCharCode>(packed >> 32),
                     static_cast<FourCharCode>(packed & 0xFFFFFFFFu), parameterIndexFrom(L, 1));
}

std::optional<ScriptValue> askShortcut(const CommandBinding& binding,
                                       std::span<const std::string_view> texts) {
  try {
    return binding.textShortcut(texts);
  } catch (...) {
    return std::nullopt;  // the ordinary road reports what went wrong
  }
}

// The binding's text shortcut for a parameter table (at index 1) whose keys are exactly
// 1..n with a text at each: the number of results pushed, or -1 (stack as it was) when the
// parameter has another form or the shortcut declines.
int tryTextShortcut(lua_State* L, Runtime& rt, const CommandBinding& binding) {
  if (lua_type(L, 1) != LUA_TTABLE) return -1;
  const lua_Unsigned count = lua_rawlen(L, 1);
  if (count == 0 || count > kShortcutTexts) return -1;
  // The texts stay on the stack while the shortcut reads them, with room for one key
  // above them: within the LUA_MINSTACK slots Lua leaves a C function.
  static_assert(kShortcutTexts + 2 <= LUA_MINSTACK);
  const int base = lua_gettop(L);
  union Texts {  // left uninitialised: only the first `count` are read
    Texts() {}
    std::string_view views[kShortcutTexts];
  } texts;
  for (lua_Unsigned i = 1; i <= count; ++i) {
    if (lua_rawgeti(L, 1, static_cast<lua_Integer>(i)) != LUA_TSTRING) {
      lua_settop(L, base);
      return -1;
    }
    std::size_t length = 0;
    const char* text = lua_tolstring(L, -1, &length);
    texts.views[i - 1] = std::string_view(text, length);
  }
  // With 1..n all present, n keys in all means no other key: the table is a list.
  lua_Unsigned keys = 0;
  lua_pushnil(L);
  while (keys <= count && lua_next(L, 1)) {
    ++keys;
    lua_pop(L, 1);
  }
  if (keys != count) {
    lua_settop(L, base);
    return -1;
  }
  std::optional<ScriptValue> reply = askShortcut(binding, std::span(texts.views, count));
  lua_settop(L, base);
  if (!reply) return -1;
  if (reply->isText() || reply->isCode()) {
    // Pushing these allocates, which may raise: the value waits where no frame holds it.
    rt.shortcutReply = std::move(*reply);
    reply.reset();
    const bool pushed = pushPlainValue(L, rt, rt.shortcutReply);
    rt.shortcutReply = ScriptValue();
    return pushed ? 1 : -1;
  }
  // A list or record reply is not pushed from here: the command goes the ordinary road.
  return pushPlainValue(L, rt, *reply) ? 1 : -1;
}

// A command with a text shortcut; upvalue 2 is its binding, which the host keeps.
int shortcutCommand(lua_State* L) {
  const auto& binding = *static_cast<const CommandBinding*>(lua_touserdata(L, lua_upvalueindex(2)));
  if (int results = tryTextShortcut(L, runtimeOf(L), binding); results >= 0) return results;
  return boundCommand(L);
}

// A four-char code from a code object or a text of exactly four bytes; raises otherwise.
FourCharCode checkCode(lua_State* L, int index) {
  if (userdataKind(L, runtimeOf(L), index) == UserdataKind::Code) return codeAt(L, index);
  std::size_t length = 0;
  const char* text = lua_type(L, index) == LUA_TSTRING ? lua_tolstring(L, index, &length) : nullptr;
  if (!text || length != 4) luaL_argerror(L, index, "four-byte text expected");
  return fourCharCode(std::string_view(text, 4));
}

int sendCommand(lua_State* L) {
  const FourCharCode eventClass = checkCode(L, 1);
  const FourCharCode eventId = checkCode(L, 2);
  return sendFromLua(L, eventClass, eventId, parameterIndexFrom(L, 3));
}

int makeCode(lua_State* L) {
  pushCode(L, runtimeOf(L), checkCode(L, 1));
  return 1;
}

}  // namespace

void pushTarvelTable(lua_State* L, Runtime& rt) {
  const auto& commands = rt.host->commands;
  lua_createtable(L, 0, static_cast<int>(commands.size()) + 4);
  for (const CommandBinding& binding : commands) {
    if (binding.name.empty()) continue;
    lua_pushinteger(L, packCodes(binding.eventClass, binding.eventId));
    if (binding.textShortcut) {
      lua_pushlightuserdata(L, const_cast<CommandBinding*>(&binding));
      lua_pushcclosure(L, shortcutCommand, 2);
    } else {
      lua_pushcclosure(L, boundCommand, 1);
    }
    lua_setfield(L, -2, binding.name.c_str());
  }
  // The engine's own entries come last, so that no command can hide them.
  pushCode(L, rt, codes::kMissingValue);
  lua_setfield(L, -2, "missing");
  pushNull(L, rt);
  lua_setfield(L, -2, "null");
  lua_pushcfunction(L, makeCode);
  lua_setfield(L, -2, "code");
  lua_pushcfunction(L, sendCommand);
  lua_setfield(L, -2, "send");
}

}  // namespace tarvel::lua
