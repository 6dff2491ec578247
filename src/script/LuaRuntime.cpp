/*
 * Prepares a Lua state for the engine and defines the userdata types and error records that pass
 * between scripts and C++. setUpState comes first: it stores registry references and object
 * addresses in the Runtime, which must already be attached to the state. After that userdataKind
 * recognises values by those addresses, and pushCode and pushHeldDescriptor attach the matching
 * metatables. For errors, messageHandler builds a marked record inside the protected call and
 * errorAt turns it into a ScriptError afterwards.
 */
#include "script/LuaRuntime.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <limits>
#include <new>

#include "script/LuaCommands.h"
#include "script/LuaCoroutines.h"
#include "script/LuaStop.h"
#include "values/NumberReading.h"

namespace tarvel::lua {

namespace {

// Takes the bytes from the highest to the lowest, so 0x6D736E67 gives "msng". The explicit length
// of 4 keeps zero bytes in the text.
int codeToString(lua_State* L) {
  if (userdataKind(L, runtimeOf(L), 1) != UserdataKind::Code) {
    lua_pushliteral(L, "userdata");
    return 1;
  }
  lua_pushlstring(L, CodeChars(codeAt(L, 1)).text, 4);
  return 1;
}

// Lua consults __eq only for two different objects, and one of them may be of another type, so
// both kinds are checked before codeAt reads memory.
int codeEquals(lua_State* L) {
  const Runtime& rt = runtimeOf(L);
  lua_pushboolean(L, userdataKind(L, rt, 1) == UserdataKind::Code &&
                         userdataKind(L, rt, 2) == UserdataKind::Code &&
                         codeAt(L, 1) == codeAt(L, 2));
  return 1;
}

int nullToString(lua_State* L) {
  lua_pushliteral(L, "null");
  return 1;
}

int heldToString(lua_State* L) {
  if (userdataKind(L, runtimeOf(L), 1) != UserdataKind::Held) {
    lua_pushliteral(L, "userdata");
    return 1;
  }
  const CodeChars type(heldDescriptorAt(L, 1).type);
  lua_pushfstring(L, "descriptor '%s'", type.text);
  return 1;
}

// Only the destructor runs here, since the memory itself belongs to Lua. The kind check comes
// first because the cast is valid for held descriptors alone.
int heldCollect(lua_State* L) {
  if (userdataKind(L, runtimeOf(L), 1) != UserdataKind::Held) return 0;
  static_cast<Descriptor*>(lua_touserdata(L, 1))->~Descriptor();
  return 0;
}

// Creates a metatable named `name` with the given metamethods, leaves it on the stack and
// returns its registry reference.
int newMetatable(lua_State* L, const char* name, const luaL_Reg* methods) {
  lua_newtable(L);
  luaL_setfuncs(L, methods, 0);
  lua_pushstring(L, name);
  lua_setfield(L, -2, "__name");
  // A fixed answer to getmetatable, so that scripts cannot reach the engine's metatables.
  lua_pushstring(L, name);
  lua_setfield(L, -2, "__metatable");
  // luaL_ref pops what it stores, so the copy goes to the registry and the metatable stays on the
  // stack for the caller.
  lua_pushvalue(L, -1);
  return luaL_ref(L, LUA_REGISTRYINDEX);
}

// The registry references also keep these objects alive, so the addresses noted beside them cannot
// be reused and remain valid as identities.
void setUpValueTypes(lua_State* L, Runtime& rt) {
  static const luaL_Reg codeMethods[] = {
      {"__tostring", codeToString}, {"__eq", codeEquals}, {nullptr, nullptr}};
  rt.codeMetatableRef = newMetatable(L, "tarvel.code", codeMethods);
  rt.codeMetatable = lua_topointer(L, -1);
  lua_pop(L, 1);

  lua_newtable(L);  // the intern table of codes; weak values let unused codes go
  lua_createtable(L, 0, 1);
  lua_pushliteral(L, "v");
  lua_setfield(L, -2, "__mode");
  lua_setmetatable(L, -2);
  rt.codeInternRef = luaL_ref(L, LUA_REGISTRYINDEX);

  static const luaL_Reg nullMethods[] = {{"__tostring", nullToString}, {nullptr, nullptr}};
  // The null object has no content; its address alone identifies it, so there is one per state.
  lua_newuserdatauv(L, 0, 0);
  newMetatable(L, "tarvel.null", nullMethods);
  lua_setmetatable(L, -2);
  rt.nullObject = lua_topointer(L, -1);
  rt.nullRef = luaL_ref(L, LUA_REGISTRYINDEX);

  static const luaL_Reg heldMethods[] = {
      {"__tostring", heldToString}, {"__gc", heldCollect}, {nullptr, nullptr}};
  rt.heldMetatableRef = newMetatable(L, "tarvel.descriptor", heldMethods);
  rt.heldMetatable = lua_topointer(L, -1);
  lua_pop(L, 1);

  static const luaL_Reg noMethods[] = {{nullptr, nullptr}};
  rt.errorMetatableRef = newMetatable(L, "tarvel.error", noMethods);
  rt.errorMetatable = lua_topointer(L, -1);
  lua_pop(L, 1);

  lua_pushcfunction(L, messageHandler);
  rt.messageHandlerRef = luaL_ref(L, LUA_REGISTRYINDEX);
}

// os.exit(code) ends the applet through the host's quit sequence (which saves), then the
// process ends with the code; the script code after it does not run.
int exitThroughHost(lua_State* L) {
  // A missing or nil argument means success, and an argument that is neither a boolean nor an
  // integer raises an argument error.
  lua_Integer code = EXIT_SUCCESS;
  if (lua_isboolean(L, 1))
    code = lua_toboolean(L, 1) ? EXIT_SUCCESS : EXIT_FAILURE;
  else
    code = luaL_optinteger(L, 1, EXIT_SUCCESS);
  const Runtime& rt = runtimeOf(L);
  if (!rt.host || !rt.host->exitProcess) return luaL_error(L, "os.exit is not available here");
  // A C++ exception must not travel through Lua's frames, so it becomes a flag here and a Lua
  // error once the catch block has ended.
  bool failed = false;
  try {
    rt.host->exitProcess(clampedInt32(static_cast<std::int64_t>(code)));
  } catch (...) {
    failed = true;
  }
  if (failed) return luaL_error(L, "not enough memory");
  return raiseStop(L);
}

}  // namespace

// The libraries are opened first because the next steps replace functions inside the `os` and
// `coroutine` tables.
int setUpState(lua_State* L) {
  Runtime& rt = runtimeOf(L);
  luaL_openlibs(L);
  lua_getglobal(L, "os");
  lua_pushcfunction(L, exitThroughHost);
  lua_setfield(L, -2, "exit");
  lua_pop(L, 1);
  installStoppableCoroutines(L);
  setUpValueTypes(L, rt);
  pushTarvelTable(L, rt);
  lua_setglobal(L, "tarvel");
  lua_newtable(L);
  lua_setglobal(L, "properties");
  return 0;
}

UserdataKind userdataKind(lua_State* L, const Runtime& rt, int index) {
  if (lua_type(L, index) != LUA_TUSERDATA) return UserdataKind::Other;
  if (lua_topointer(L, index) == rt.nullObject) return UserdataKind::Null;
  if (!lua_getmetatable(L, index)) return UserdataKind::Other;
  const void* metatable = lua_topointer(L, -1);
  // Popped before `index` is used again, so that a negative index still means the same slot.
  lua_pop(L, 1);
  // The size check keeps a metatable moved onto another userdata (the debug library can do
  // that) from making the engine read foreign memory as its own.
  const std::size_t size = lua_rawlen(L, index);
  if (metatable == rt.codeMetatable && size == sizeof(FourCharCode)) return UserdataKind::Code;
  if (metatable == rt.heldMetatable && size == sizeof(Descriptor)) return UserdataKind::Held;
  return UserdataKind::Other;
}

// Yields the same object for equal codes as long as that object is alive, so codes work as table
// keys. Once it has been collected, the lookup gives nil and a new one is made.
void pushCode(lua_State* L, const Runtime& rt, FourCharCode code) {
  lua_rawgeti(L, LUA_REGISTRYINDEX, rt.codeInternRef);
  if (lua_rawgeti(L, -1, code) != LUA_TNIL) {
    lua_remove(L, -2);
    return;
  }
  lua_pop(L, 1);
  *static_cast<FourCharCode*>(lua_newuserdatauv(L, sizeof(FourCharCode), 0)) = code;
  lua_rawgeti(L, LUA_REGISTRYINDEX, rt.codeMetatableRef);
  lua_setmetatable(L, -2);
  // The stack holds table, object, object here. lua_rawseti takes the copy and lua_remove the
  // table, which leaves the object alone.
  lua_pushvalue(L, -1);
  lua_rawseti(L, -3, code);
  lua_remove(L, -2);
}

void pushHeldDescriptor(lua_State* L, const Runtime& rt, const Descriptor& d) {
  void* memory = lua_newuserdatauv(L, sizeof(Descriptor), 0);
  new (memory) Descriptor(d);  // may throw; the userdata has no finaliser yet then
  lua_rawgeti(L, LUA_REGISTRYINDEX, rt.heldMetatableRef);
  lua_setmetatable(L, -2);
}

// Returns a new table {number, message} for any error value. For example, error{number = 7} has no
// message, so the record becomes {7, "error number 7"}; a plain string keeps its text and gets
// kGenericError.
int messageHandler(lua_State* L) {
  const Runtime& rt = runtimeOf(L);
  lua_Integer number = script_errors::kGenericError;
  if (lua_type(L, 1) == LUA_TSTRING) {
    lua_pushvalue(L, 1);
  } else if (lua_type(L, 1) == LUA_TTABLE) {
    // error{number = n, message = m}; either field may be absent.
    lua_getfield(L, 1, "number");
    int isNumber = 0;
    // Accepts 7, 7.0 and "7", but not 7.5, which leaves the generic number in place.
    const lua_Integer given = lua_tointegerx(L, -1, &isNumber);
    // errorAt casts the number to int, so values outside that range are not taken over.
    const bool numbered = isNumber && given >= std::numeric_limits<int>::min() &&
                          given <= std::numeric_limits<int>::max();
    if (numbered) number = given;
    lua_getfield(L, 1, "message");
    if (lua_type(L, -1) == LUA_TSTRING || lua_type(L, -1) == LUA_TNUMBER) {
      // Converts a number in place, so that the record holds a string.
      lua_tostring(L, -1);
    } else if (numbered) {
      lua_pushfstring(L, "error number %I", given);
    } else {
      luaL_tolstring(L, 1, nullptr);
    }
  } else {
    luaL_tolstring(L, 1, nullptr);
  }
  const int message = lua_gettop(L);
  lua_createtable(L, 2, 0);
  lua_pushinteger(L, number);
  lua_rawseti(L, -2, 1);
  lua_pushvalue(L, message);
  lua_rawseti(L, -2, 2);
  lua_rawgeti(L, LUA_REGISTRYINDEX, rt.errorMetatableRef);
  lua_setmetatable(L, -2);
  return 1;
}

// Leaves the stack as it was and reads the record with raw access, since it may run outside a
// protected call.
ScriptError errorAt(lua_State* L, const Runtime& rt, int index) {
  ScriptError error;
  error.applicationName = "tarvel";
  // The pushes below would shift a relative index such as -1.
  index = lua_absindex(L, index);
  // The metatable is the mark of messageHandler's records; any other table ends as "unknown
  // error".
  bool marked = false;
  if (lua_type(L, index) == LUA_TTABLE && lua_getmetatable(L, index)) {
    marked = lua_topointer(L, -1) == rt.errorMetatable;
    lua_pop(L, 1);
  }
  if (marked) {
    lua_rawgeti(L, index, 1);
    error.number = static_cast<int>(lua_tointeger(L, -1));
    lua_rawgeti(L, index, 2);
    std::size_t length = 0;
    const char* text = lua_tolstring(L, -1, &length);
    if (text) error.message.assign(text, length);
    lua_pop(L, 2);
  } else if (lua_type(L, index) == LUA_TSTRING) {
    // Errors that bypass the message handler: out of memory, an error while handling one.
    std::size_t length = 0;
    const char* text = lua_tolstring(L, index, &length);
    error.message.assign(text, length);
  } else {
    error.message = "unknown error";
  }
  return error;
}

}  // namespace tarvel::lua
