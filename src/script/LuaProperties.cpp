/*
 * Copies the global `properties` table of a Lua state into a SavedValue tree and writes such a
 * tree back. Each direction pushes a C function and one light userdata that points at C++ data,
 * then runs the function with lua_pcall, so a Lua error ends at that call while the tree stays
 * owned outside it. Capture descends through captureTable and captureValue, which call each other;
 * restore descends through pushSaved, which calls itself. Both entry points put the stack top back
 * where they found it.
 */
#include "script/LuaProperties.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>

namespace tarvel::lua {

namespace {

// Shared by one whole capture. `path` holds the identity of the table open at each depth, 0 to
// kMaxNesting, hence the extra slot.
struct Capture {
  lua_State* L;
  const Runtime* rt;
  const void* path[kMaxNesting + 1];
  // The key in `properties` being captured, and the first one whose value nests too deep
  // (plain buffers: no C++ object may sit in a frame that Lua can unwind).
  char topKey[64];
  char tooDeepKey[64];
  bool tooDeep;
};

// Writes a readable form of the key at `index` into `out` without touching the stack
// (lua_tolstring would turn a number key into a text in place and confuse lua_next).
void describeKey(lua_State* L, int index, char (&out)[64]) {
  if (lua_type(L, index) == LUA_TSTRING) {
    std::size_t length = 0;
    const char* text = lua_tolstring(L, index, &length);
    // The precision of 63 leaves room for the terminator: a key of 100 bytes is cut to its first
    // 63. A zero byte inside the key also ends the copy.
    std::snprintf(out, sizeof out, "%.*s", static_cast<int>(std::min<std::size_t>(length, 63)),
                  text);
  } else if (lua_isinteger(L, index)) {
    std::snprintf(out, sizeof out, "%lld", static_cast<long long>(lua_tointeger(L, index)));
  } else {
    std::snprintf(out, sizeof out, "?");
  }
}

bool captureValue(Capture& c, int index, SavedValue& out, int depth);

// `index` must be absolute, because the loop pushes keys and values above the table. False leaves
// out this table only; the caller then drops the entry that held it.
bool captureTable(Capture& c, int index, SavedValue& out, int depth) {
  lua_State* L = c.L;
  if (depth > kMaxNesting) {
    // `topKey` is overwritten at the next top-level entry, so the first offender is copied at
    // once.
    if (!c.tooDeep) std::memcpy(c.tooDeepKey, c.topKey, sizeof c.topKey);
    c.tooDeep = true;
    return false;
  }
  // Every open level keeps a key and a value on the Lua stack, so room is asked for at each level.
  if (!lua_checkstack(L, 6)) return false;
  const void* identity = lua_topointer(L, index);
  // Only the tables that enclose this one are compared. A table reached through two separate
  // branches is therefore saved twice, while one that contains itself is left out at the inner
  // place.
  for (int i = 0; i < depth; ++i)
    if (c.path[i] == identity) return false;
  c.path[depth] = identity;
  out = SavedValue::table();
  lua_pushnil(L);
  while (lua_next(L, index)) {
    const int value = lua_gettop(L);
    // The recursion fills the entry in place. It appends to vectors further down and not to this
    // one, so the reference stays valid until the pop.
    SavedEntry& entry = out.entries.emplace_back();
    if (depth == 0) describeKey(L, value - 1, c.topKey);
    const bool kept = lua_type(L, value - 1) != LUA_TTABLE &&
                      captureValue(c, value - 1, entry.key, depth + 1) &&
                      captureValue(c, value, entry.value, depth + 1);
    if (!kept) out.entries.pop_back();
    lua_pop(L, 1);
  }
  // lua_next promises no order; sorting makes the saved form independent of it.
  std::sort(out.entries.begin(), out.entries.end(),
            [](const SavedEntry& a, const SavedEntry& b) { return savedKeyLess(a.key, b.key); });
  return true;
}

// False when the value has no saved form.
bool captureValue(Capture& c, int index, SavedValue& out, int depth) {
  lua_State* L = c.L;
  switch (lua_type(L, index)) {
    case LUA_TBOOLEAN:
      out = SavedValue::ofBoolean(lua_toboolean(L, index));
      return true;
    case LUA_TNUMBER:
      // The subtype is kept: 1 is saved as an integer and 1.0 as a real.
      out = lua_isinteger(L, index) ? SavedValue::ofInteger(lua_tointeger(L, index))
                                    : SavedValue::ofReal(lua_tonumber(L, index));
      return true;
    case LUA_TSTRING: {
      std::size_t length = 0;
      const char* text = lua_tolstring(L, index, &length);
      out = SavedValue::ofText(std::string(text, length));
      return true;
    }
    case LUA_TTABLE:
      return captureTable(c, index, out, depth);
    case LUA_TUSERDATA:
      switch (userdataKind(L, *c.rt, index)) {
        case UserdataKind::Code:
          out = SavedValue::ofCode(codeAt(L, index));
          return true;
        case UserdataKind::Null:
          out = SavedValue();
          return true;
        default:
          return false;
      }
    default:
      return false;
  }
}

// Lives in captureProperties's frame, outside the protected call. `value` starts as an empty
// table, which is the answer when `properties` is no table.
struct CaptureCall {
  SavedValue value = SavedValue::table();
  bool captured = false;
  bool tooDeep = false;
  char tooDeepKey[64] = {};
};

int protectedCapture(lua_State* L) {
  auto& call = *static_cast<CaptureCall*>(lua_touserdata(L, 1));
  bool outOfMemory = false;
  try {
    // Raw reads keep a metamethod on the global table from running script code here.
    lua_rawgeti(L, LUA_REGISTRYINDEX, LUA_RIDX_GLOBALS);
    lua_pushliteral(L, "properties");
    if (lua_rawget(L, -2) == LUA_TTABLE) {
      Capture capture;  // the path and the keys are written before they are read
      capture.L = L;
      capture.rt = &runtimeOf(L);
      capture.tooDeep = false;
      call.captured = captureTable(capture, lua_gettop(L), call.value, 0);
      call.tooDeep = capture.tooDeep;
      if (capture.tooDeep) std::memcpy(call.tooDeepKey, capture.tooDeepKey, sizeof call.tooDeepKey);
    } else {
      call.captured = true;  // nothing to save
    }
  } catch (const std::exception&) {
    outOfMemory = true;
  }
  // Raised after the catch block has ended, because a longjmp out of it would skip the release of
  // the caught exception.
  if (outOfMemory) return luaL_error(L, "not enough memory");
  return 0;
}

// Leaves exactly one value on success. On false, half-built tables may remain on the stack;
// restoreProperties clears them with lua_settop.
bool pushSaved(lua_State* L, const Runtime& rt, const SavedValue& v) {
  if (!lua_checkstack(L, 4)) return false;
  switch (v.kind) {
    case SavedValue::Kind::Null:
      pushNull(L, rt);
      break;
    case SavedValue::Kind::Boolean:
      lua_pushboolean(L, v.boolean);
      break;
    case SavedValue::Kind::Integer:
      lua_pushinteger(L, v.integer);
      break;
    case SavedValue::Kind::Real:
      lua_pushnumber(L, v.real);
      break;
    case SavedValue::Kind::Text:
      lua_pushlstring(L, v.text.data(), v.text.size());
      break;
    case SavedValue::Kind::Code:
      pushCode(L, rt, v.code);
      break;
    case SavedValue::Kind::Table:
      lua_createtable(L, 0, static_cast<int>(v.entries.size()));
      for (const SavedEntry& entry : v.entries) {
        // lua_rawset raises an error for a NaN key, so such an entry is skipped rather than ending
        // the whole restore.
        if (entry.key.kind == SavedValue::Kind::Real && std::isnan(entry.key.real)) continue;
        if (entry.key.kind == SavedValue::Kind::Table) continue;
        if (!pushSaved(L, rt, entry.key)) return false;
        if (!pushSaved(L, rt, entry.value)) return false;
        lua_rawset(L, -3);
      }
      break;
  }
  return true;
}

int protectedRestore(lua_State* L) {
  const auto& saved = *static_cast<const SavedValue*>(lua_touserdata(L, 1));
  const Runtime& rt = runtimeOf(L);
  lua_rawgeti(L, LUA_REGISTRYINDEX, LUA_RIDX_GLOBALS);
  const int globals = lua_gettop(L);
  lua_pushliteral(L, "properties");
  if (lua_rawget(L, globals) != LUA_TTABLE) {
    lua_pop(L, 1);
    lua_newtable(L);
    lua_pushliteral(L, "properties");
    lua_pushvalue(L, -2);
    lua_rawset(L, globals);
  }
  // On both paths the table is now on top: either the one found or the new one, whose copy
  // lua_rawset consumed.
  const int properties = lua_gettop(L);
  // The saved block is a table whose entries replace those of `properties` one by one, so
  // that properties added to the script since the store keep the chunk's values.
  for (const SavedEntry& entry : saved.entries) {
    if (entry.key.kind == SavedValue::Kind::Real && std::isnan(entry.key.real)) continue;
    if (entry.key.kind == SavedValue::Kind::Table) continue;
    // Entries written before a failure stay in `properties`.
    if (!pushSaved(L, rt, entry.key) || !pushSaved(L, rt, entry.value))
      return luaL_error(L, "saved properties nest too deep");
    lua_rawset(L, properties);
  }
  return 0;
}

}  // namespace

std::optional<SavedValue> captureProperties(lua_State* L, CaptureReport* report) {
  CaptureCall call;
  const int top = lua_gettop(L);
  if (!lua_checkstack(L, 4)) {
    if (report) report->failure = "the script's stack is full";
    return std::nullopt;
  }
  lua_pushcfunction(L, protectedCapture);
  lua_pushlightuserdata(L, &call);
  const int status = lua_pcall(L, 1, 0, 0);
  if (status != LUA_OK && report) {
    // The text belongs to Lua, so it is copied into the report before lua_settop drops the error
    // object.
    const char* message = lua_tostring(L, -1);
    report->failure = message ? message : "the properties cannot be read";
  }
  lua_settop(L, top);
  if (status != LUA_OK) return std::nullopt;
  if (!call.captured) {
    if (report) report->failure = "the properties cannot be read";
    return std::nullopt;
  }
  // A value that nests too deep is reported but does not make the capture fail.
  if (call.tooDeep && report) report->tooDeep = call.tooDeepKey;
  return std::move(call.value);
}

bool restoreProperties(lua_State* L, const SavedValue& saved) {
  const int top = lua_gettop(L);
  if (!lua_checkstack(L, 4)) return false;
  lua_pushcfunction(L, protectedRestore);
  // The cast only satisfies lua_pushlightuserdata; protectedRestore reads the tree as const again.
  lua_pushlightuserdata(L, const_cast<SavedValue*>(&saved));
  const int status = lua_pcall(L, 1, 0, 0);
  lua_settop(L, top);
  return status == LUA_OK;
}

}  // namespace tarvel::lua
