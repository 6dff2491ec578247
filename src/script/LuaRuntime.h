#pragma once

#include <cstdint>
#include <lua.hpp>
#include <memory>
#include <string>
#include <vector>

#include "script/ScriptEngine.h"
#include "values/Descriptor.h"
#include "values/ScriptValue.h"

// Internals shared by the Lua engine's files. Nothing here is part of the engine's public API.
//
// Error discipline: Lua reports errors with longjmp, which skips C++ destructors. Every C
// function of the engine therefore keeps its C++ objects either outside the protected call that
// may raise (owned by the caller of lua_pcall) or alive only while no raising Lua function runs.
// Recursive walkers hold nothing but references, pointers and plain numbers in their frames.
namespace tarvel::lua {

// The deepest nesting of tables or lists converted in either direction; deeper values (and
// tables that contain themselves) fail instead of exhausting the stack.
constexpr int kMaxNesting = 200;

// Identity of one Lua state, shared with the values that refer into it ('scpt' descriptors
// holding registry references), so that they can tell whether the state still lives.
struct StateToken {
  lua_State* state = nullptr;
  std::uint64_t id = 0;
  bool alive = true;
};

// Per-state data reached through the state's extra space by the C functions of the `tarvel`
// table and by the converters.
struct Runtime {
  std::shared_ptr<const ScriptHost> host;
  std::shared_ptr<StateToken> token;

  // Registry references and the identities of the engine's metatables and singletons.
  int codeInternRef = LUA_NOREF;  // weak-valued table: integer code -> code object
  int codeMetatableRef = LUA_NOREF;
  int heldMetatableRef = LUA_NOREF;
  int errorMetatableRef = LUA_NOREF;
  int messageHandlerRef = LUA_NOREF;
  int nullRef = LUA_NOREF;
  const void* codeMetatable = nullptr;
  const void* heldMetatable = nullptr;
  const void* errorMetatable = nullptr;
  const void* nullObject = nullptr;

  // Text made from a non-UTF-8 descriptor, kept here (not in a walker's frame) while it is
  // pushed, so that a raising push skips no destructor.
  std::string scratch;

  // The reply of a command's text shortcut while it is pushed, kept here for the same
  // reason.
  ScriptValue shortcutReply;

  // Descriptors the host hands over again and again (the context records, the host
  // record), each compiled once into a Lua function whose table constructors build a fresh
  // copy of it at every call: faster than converting it anew through the C API. The
  // descriptor is immutable and held here, so its address cannot be reused meanwhile.
  struct DescriptorTemplate {
    std::shared_ptr<const Descriptor> owner;
    int functionRef = LUA_NOREF;  // LUA_NOREF: no template could be made for it
    int extrasRef = LUA_NOREF;    // values the source cannot spell, handed to the function
    bool attempted = false;       // compiled (or tried) on the second push, not the first
  };
  std::vector<DescriptorTemplate> templates;
  std::size_t nextTemplate = 0;
};

inline Runtime& runtimeOf(lua_State* L) {
  return **static_cast<Runtime**>(lua_getextraspace(L));
}
inline void attachRuntime(lua_State* L, Runtime* runtime) {
  *static_cast<Runtime**>(lua_getextraspace(L)) = runtime;
}

// Opens the standard libraries and builds the engine's metatables, the `tarvel` table and an
// empty `properties` table. A lua_CFunction: run it with lua_pcall after attachRuntime.
int setUpState(lua_State* L);

// What a userdata value is to the engine.
enum class UserdataKind { Code, Null, Held, Other };
UserdataKind userdataKind(lua_State* L, const Runtime& rt, int index);

// Pushes the interned code object for `code` (tarvel.missing for 'msng').
void pushCode(lua_State* L, const Runtime& rt, FourCharCode code);
// The code of a code object at `index` (no check: call after userdataKind said Code).
inline FourCharCode codeAt(lua_State* L, int index) {
  return *static_cast<const FourCharCode*>(lua_touserdata(L, index));
}
// The four characters of a code in a plain buffer (no std::string next to raising calls).
struct CodeChars {
  char text[5];
  explicit CodeChars(FourCharCode code) {
    for (int i = 0; i < 4; ++i) text[i] = static_cast<char>((code >> (8 * (3 - i))) & 0xFF);
    text[4] = '\0';
  }
};

inline void pushNull(lua_State* L, const Runtime& rt) {
  lua_rawgeti(L, LUA_REGISTRYINDEX, rt.nullRef);
}
// Pushes an opaque value holding a copy of `d`, for descriptors without a Lua form. May throw
// std::bad_alloc (before the value is complete, which then owns nothing).
void pushHeldDescriptor(lua_State* L, const Runtime& rt, const Descriptor& d);
inline const Descriptor& heldDescriptorAt(lua_State* L, int index) {
  return *static_cast<const Descriptor*>(lua_touserdata(L, index));
}

// Message handler for the engine's protected calls: turns any error object into the engine's
// error record (a table with the error number and message).
int messageHandler(lua_State* L);
// Reads the error left by a failed protected call at `index`.
ScriptError errorAt(lua_State* L, const Runtime& rt, int index);

}  // namespace tarvel::lua
