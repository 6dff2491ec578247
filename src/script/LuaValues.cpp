/*
 * Converts values both ways between the host's Descriptor trees and the Lua stack. pushDescriptor
 * walks a descriptor and builds tables, strings and numbers, and toDescriptor walks a Lua value
 * and fills a Descriptor. Both walks recurse with a depth count and report failure as a pointer to
 * a constant text, nullptr meaning success. The inner functions may leave half-built values on the
 * stack when they fail, and the two entry points restore its height. What has no plain form on one
 * side crosses as a held descriptor or a registry reference, so that it can be turned back later.
 */
#include "script/LuaValues.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <limits>
#include <numeric>
#include <string_view>
#include <vector>

#include "values/Conversion.h"

namespace tarvel::lua {

namespace {

// Also the answer when lua_checkstack cannot make room, since deep nesting is what uses up the
// stack.
constexpr const char* kTooDeep = "the value nests deeper than 200 levels";
constexpr const char* kCyclic = "the value contains itself";

constexpr FourCharCode kList = fourCharCode("list");
constexpr FourCharCode kRecord = fourCharCode("reco");
constexpr FourCharCode kScript = fourCharCode("scpt");

// 'scpt' descriptors made from Lua values (functions, foreign userdata, threads) hold a
// registry reference; their bytes name the state so that only that state reads them back.
constexpr std::string_view kReferenceMarker = "tarvel-lua-ref:";

// Owned through the descriptor's `object` pointer. The shared token lets a descriptor outlive its
// Lua state: the token is still there to say whether the state is alive.
struct LuaReference {
  std::shared_ptr<StateToken> token;
  int ref = LUA_NOREF;
};

void releaseReference(void* pointer) {
  auto* reference = static_cast<LuaReference*>(pointer);
  // Once the state is gone its registry went with it, so only the C++ object is left to delete.
  if (reference->token->alive)
    luaL_unref(reference->token->state, LUA_REGISTRYINDEX, reference->ref);
  delete reference;
}

// The marker's 15 characters followed by the 8 raw bytes of the state's id, 23 bytes in all;
// ownReference checks this exact layout, so the two must change together.
std::string referenceBytes(std::uint64_t stateId) {
  std::string bytes(kReferenceMarker);
  bytes.append(reinterpret_cast<const char*>(&stateId), sizeof stateId);
  return bytes;
}

// The registry reference of a 'scpt' descriptor made by this state, or LUA_NOREF.
int ownReference(const Runtime& rt, const Descriptor& d) {
  if (!d.object || d.bytes.size() != kReferenceMarker.size() + sizeof(std::uint64_t) ||
      std::string_view(d.bytes).substr(0, kReferenceMarker.size()) != kReferenceMarker)
    return LUA_NOREF;
  std::uint64_t id = 0;
  std::memcpy(&id, d.bytes.data() + kReferenceMarker.size(), sizeof id);
  // Reference numbers mean something only in the registry that issued them. With another state's
  // id, the same number could name an unrelated value here.
  if (id != rt.token->id) return LUA_NOREF;
  return static_cast<const LuaReference*>(d.object.get())->ref;
}

// The size must match exactly, and `value` stays unset otherwise. The copy avoids reading through
// a pointer that may not be aligned for T.
template <typename T>
bool readScalar(const Descriptor& d, T& value) {
  if (d.bytes.size() != sizeof(T)) return false;
  std::memcpy(&value, d.bytes.data(), sizeof(T));
  return true;
}

// Text types that go through coercion before they reach Lua. 'utf8' is absent because its bytes
// are pushed as they are.
bool isTextType(FourCharCode t) {
  return t == fourCharCode("utxt") || t == fourCharCode("ut16") || t == fourCharCode("TEXT") ||
         t == fourCharCode("cstr") || t == fourCharCode("pstr") || t == fourCharCode("itxt");
}

// All four become the same code object in Lua, so the distinction is lost on the way back: an
// 'enum' returns as a 'type'.
bool isCodeType(FourCharCode t) {
  return t == fourCharCode("type") || t == fourCharCode("enum") || t == fourCharCode("keyw") ||
         t == fourCharCode("sign");
}

// The types read by pushScalar; a malformed value of one of them is held, not read as text.
bool isScalarType(FourCharCode t) {
  static constexpr FourCharCode kTypes[] = {
      fourCharCode("utf8"), fourCharCode("bool"), fourCharCode("true"), fourCharCode("fals"),
      fourCharCode("long"), fourCharCode("shor"), fourCharCode("magn"), fourCharCode("comp"),
      fourCharCode("doub"), fourCharCode("sing"), fourCharCode("null"), fourCharCode("evnt")};
  return isCodeType(t) || isTextType(t) ||
         std::find(std::begin(kTypes), std::end(kTypes), t) != std::end(kTypes);
}

// Pushes the text of a descriptor that is not 'utf8'; false when it has none.
bool pushCoercedText(lua_State* L, Runtime& rt, const Descriptor& d) {
  {
    // The optional lives in its own block so that it is destroyed before the push below. That push
    // can raise a Lua error, which may jump past C++ destructors; the copy in `rt.scratch` belongs
    // to the runtime and leaks nothing.
    const std::optional<std::string> text = coerceDescriptorToText(d);
    if (!text) return false;
    rt.scratch.assign(*text);
  }
  lua_pushlstring(L, rt.scratch.data(), rt.scratch.size());
  return true;
}

// Pushes a scalar descriptor; false when its type is not a scalar the engine reads.
bool pushScalar(lua_State* L, Runtime& rt, const Descriptor& d) {
  const FourCharCode t = d.type;
  if (t == fourCharCode("utf8")) {
    lua_pushlstring(L, d.bytes.data(), d.bytes.size());
  } else if (t == fourCharCode("bool")) {
    // A 'bool' without bytes has no value to read and is held instead. With several bytes one
    // non-zero byte is enough, so 00 01 is true.
    if (d.bytes.empty()) return false;
    lua_pushboolean(L, std::any_of(d.bytes.begin(), d.bytes.end(), [](char c) { return c != 0; }));
  } else if (t == fourCharCode("true") || t == fourCharCode("fals")) {
    lua_pushboolean(L, t == fourCharCode("true"));
  } else if (t == fourCharCode("long")) {
    std::int32_t v;
    if (!readScalar(d, v)) return false;
    lua_pushinteger(L, v);
  } else if (t == fourCharCode("shor")) {
    std::int16_t v;
    if (!readScalar(d, v)) return false;
    lua_pushinteger(L, v);
  } else if (t == fourCharCode("magn")) {
    // Unsigned, so 4294967295 stays positive in Lua's 64-bit integer; converted back it no longer
    // fits 32 bits and becomes a 'comp'.
    std::uint32_t v;
    if (!readScalar(d, v)) return false;
    lua_pushinteger(L, v);
  } else if (t == fourCharCode("comp")) {
    std::int64_t v;
    if (!readScalar(d, v)) return false;
    lua_pushinteger(L, v);
  } else if (t == fourCharCode("doub")) {
    double v;
    if (!readScalar(d, v)) return false;
    lua_pushnumber(L, v);
  } else if (t == fourCharCode("sing")) {
    float v;
    if (!readScalar(d, v)) return false;
    lua_pushnumber(L, v);
  } else if (isCodeType(t)) {
    FourCharCode v;
    if (!readScalar(d, v)) return false;
    pushCode(L, rt, v);
  } else if (t == fourCharCode("null")) {
    pushNull(L, rt);
  } else if (t == fourCharCode("evnt")) {
    // Bytes after the first eight are dropped. Going back, the string is ordinary 'utf8' text, not
    // an 'evnt'.
    if (d.bytes.size() < 8) return false;
    lua_pushlstring(L, d.bytes.data(), 8);
  } else if (isTextType(t)) {
    return pushCoercedText(L, rt, d);
  } else {
    return false;
  }
  return true;
}

const char* pushValue(lua_State* L, Runtime& rt, const Descriptor& d, int depth);

// Leaves one new table on the stack. Term labels are set first, then user fields, with raw sets,
// so a later field with an equal key replaces the earlier one.
const char* pushRecord(lua_State* L, Runtime& rt, const Descriptor& d, int depth) {
  const Descriptor* userFields = d.field(codes::kUserFields);
  // A user-fields entry that is not a list cannot hold label/value pairs; it is then treated as an
  // ordinary term under its own code.
  if (userFields && !userFields->isList()) userFields = nullptr;
  // Integer division drops an unpaired last label: five items give two pairs.
  const int userCount = userFields ? static_cast<int>(userFields->items.size() / 2) : 0;
  lua_createtable(L, 0, static_cast<int>(d.fields.size()) + userCount);
  for (const auto& [keyword, value] : d.fields) {
    if (keyword == codes::kUserFields && userFields) continue;
    pushCode(L, rt, keyword);
    if (const char* failure = pushValue(L, rt, value, depth + 1)) return failure;
    lua_rawset(L, -3);
  }
  // Alternating label and value; a trailing label without a value and labels that are not
  // text are left out.
  for (int i = 0; i < userCount; ++i) {
    const Descriptor& label = userFields->items[2 * i];
    if (label.type == fourCharCode("utf8")) {
      lua_pushlstring(L, label.bytes.data(), label.bytes.size());
    } else if (!pushCoercedText(L, rt, label)) {
      // Nothing was pushed for this label, so the table is still on top for the next pair.
      continue;
    }
    if (const char* failure = pushValue(L, rt, userFields->items[2 * i + 1], depth + 1))
      return failure;
    lua_rawset(L, -3);
  }
  return nullptr;
}

const char* pushValue(lua_State* L, Runtime& rt, const Descriptor& d, int depth) {
  if (depth > kMaxNesting) return kTooDeep;
  // Each level keeps at most its table and a pending key below the nested value, so the room is
  // asked for again at every level.
  if (!lua_checkstack(L, 4)) return kTooDeep;
  // The most common kinds first, before the general type tests below.
  if (d.type == fourCharCode("utf8")) {
    lua_pushlstring(L, d.bytes.data(), d.bytes.size());
    return nullptr;
  }
  if (d.type == fourCharCode("long") && d.bytes.size() == sizeof(std::int32_t)) {
    std::int32_t v;
    std::memcpy(&v, d.bytes.data(), sizeof v);
    lua_pushinteger(L, v);
    return nullptr;
  }
  if (d.type == kList) {
    lua_createtable(L, static_cast<int>(d.items.size()), 0);
    lua_Integer index = 0;
    for (const Descriptor& item : d.items) {
      if (const char* failure = pushValue(L, rt, item, depth + 1)) return failure;
      // Lua sequences start at 1, so the first item goes to index 1. The set also pops the item,
      // leaving the table on top.
      lua_rawseti(L, -2, ++index);
    }
    return nullptr;
  }
  if (d.type == kRecord) return pushRecord(L, rt, d, depth);
  if (d.type == kScript) {
    if (int ref = ownReference(rt, d); ref != LUA_NOREF) {
      lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
      return nullptr;
    }
  } else if (isScalarType(d.type)) {
    // A scalar of the wrong size, such as a 'long' of two bytes, fails here and goes on to be
    // held.
    if (pushScalar(L, rt, d)) return nullptr;
  } else if (pushCoercedText(L, rt, d)) {
    return nullptr;
  }
  // The last resort keeps the whole descriptor, including a 'scpt' from another state; convert
  // hands the same descriptor back through the Held case.
  pushHeldDescriptor(L, rt, d);
  return nullptr;
}

// --- Lua to descriptor -------------------------------------------------------------------

// The state of one conversion. Plain data only, so that a raising Lua call skips nothing.
struct Walk {
  lua_State* L;
  Runtime* rt;
  const void* path[kMaxNesting + 1];  // the tables being converted, outermost first
};

const char* convert(Walk& walk, int index, Descriptor& out, int depth);

// Each conversion takes its own registry reference, which keeps the Lua value from being collected
// until releaseReference runs for the last owner of `object`.
void makeReference(Walk& walk, int index, Descriptor& out) {
  lua_pushvalue(walk.L, index);
  const int ref = luaL_ref(walk.L, LUA_REGISTRYINDEX);
  out = Descriptor::ofType(kScript, referenceBytes(walk.rt->token->id));
  out.object = std::shared_ptr<void>(new LuaReference{walk.rt->token, ref}, releaseReference);
}

// Writes the text form of a number or boolean key into `buffer`; its length, or 0.
std::size_t keyText(lua_State* L, int index, char (&buffer)[64]) {
  std::to_chars_result result{buffer, std::errc()};
  switch (lua_type(L, index)) {
    case LUA_TNUMBER:
      if (lua_isinteger(L, index))
        result = std::to_chars(buffer, buffer + sizeof buffer, lua_tointeger(L, index));
      else
        result = std::to_chars(buffer, buffer + sizeof buffer, lua_tonumber(L, index));
      break;
    case LUA_TBOOLEAN: {
      const char* word = lua_toboolean(L, index) ? "true" : "false";
      std::size_t length = std::strlen(word);
      std::memcpy(buffer, word, length);
      return length;
    }
    default:
      return 0;
  }
  return result.ec == std::errc() ? static_cast<std::size_t>(result.ptr - buffer) : 0;
}

// Orders the alternating label/value items by label bytes, which makes the field order of a
// record independent of Lua's (seeded) table iteration order. Stable; the few fields of a
// typical record are sorted in place.
void sortUserItems(std::vector<Descriptor>& items) {
  const std::size_t count = items.size() / 2;
  if (count <= 16) {
    for (std::size_t i = 1; i < count; ++i) {
      for (std::size_t j = i; j > 0 && items[2 * j].bytes < items[2 * j - 2].bytes; --j) {
        std::swap(items[2 * j], items[2 * j - 2]);
        std::swap(items[2 * j + 1], items[2 * j - 1]);
      }
    }
    return;
  }
  // Sorting indices of pairs keeps label and value together, and each descriptor is then moved
  // just once.
  std::vector<std::size_t> order(count);
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&items](std::size_t a, std::size_t b) {
    return items[2 * a].bytes < items[2 * b].bytes;
  });
  std::vector<Descriptor> sorted;
  sorted.reserve(items.size());
  for (std::size_t i : order) {
    sorted.push_back(std::move(items[2 * i]));
    sorted.push_back(std::move(items[2 * i + 1]));
  }
  items = std::move(sorted);
}

// `index` must be absolute, because the loop pushes a key and a value above the table.
const char* convertRecord(Walk& walk, int index, Descriptor& out, int depth) {
  lua_State* L = walk.L;
  out = Descriptor::record();
  // User fields gather in out.items (unused by records) until they are sorted; room for a
  // few fields saves the first reallocations.
  out.items.reserve(8);
  lua_pushnil(L);
  while (lua_next(L, index)) {
    const int value = lua_gettop(L);
    const int key = value - 1;
    Descriptor* slot = nullptr;
    // Testing the type first matters: lua_tolstring on a number key would change it in place and
    // break the traversal.
    if (lua_type(L, key) == LUA_TSTRING) {
      std::size_t length = 0;
      const char* text = lua_tolstring(L, key, &length);
      out.items.push_back(Descriptor::ofType(fourCharCode("utf8"), std::string(text, length)));
      slot = &out.items.emplace_back();
    } else if (lua_type(L, key) == LUA_TUSERDATA) {
      if (userdataKind(L, *walk.rt, key) == UserdataKind::Code)
        slot = &out.fields.emplace_back(codeAt(L, key), Descriptor()).second;
    } else {
      char buffer[64];
      if (std::size_t length = keyText(L, key, buffer)) {
        out.items.push_back(Descriptor::ofType(fourCharCode("utf8"), std::string(buffer, length)));
        slot = &out.items.emplace_back();
      }
    }
    // `slot` points into a vector that may reallocate, so it is used before the next key appends
    // to it. The nested conversion writes inside the slot and does not grow this vector. Keys of
    // other kinds have no slot and are skipped.
    if (slot) {
      if (const char* failure = convert(walk, value, *slot, depth + 1)) return failure;
    }
    // Drops the value and keeps the key, which lua_next needs to find the following entry.
    lua_pop(L, 1);
  }
  std::stable_sort(out.fields.begin(), out.fields.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  if (!out.items.empty()) {
    sortUserItems(out.items);
    // Added after the sort, so the user fields come last whatever their code. A record without any
    // gets no such entry.
    out.fields.emplace_back(codes::kUserFields, Descriptor::list(std::move(out.items)));
    out.items.clear();
  }
  return nullptr;
}

const char* convertTable(Walk& walk, int index, Descriptor& out, int depth) {
  lua_State* L = walk.L;
  // Checked before `path` is written: its last valid slot is kMaxNesting.
  if (depth > kMaxNesting) return kTooDeep;
  const void* identity = lua_topointer(L, index);
  // Only the enclosing tables are compared, so a table reached twice side by side is converted
  // twice, while one that holds itself is refused.
  for (int i = 0; i < depth; ++i)
    if (walk.path[i] == identity) return kCyclic;
  walk.path[depth] = identity;
  if (!lua_checkstack(L, 6)) return kTooDeep;

  // A list when the keys are exactly 1..n (an empty table included).
  const lua_Integer border = static_cast<lua_Integer>(lua_rawlen(L, index));
  lua_Integer count = 0;
  bool sequence = true;
  lua_pushnil(L);
  while (lua_next(L, index)) {
    ++count;
    if (sequence) {
      sequence =
          lua_isinteger(L, -2) && lua_tointeger(L, -2) >= 1 && lua_tointeger(L, -2) <= border;
    }
    lua_pop(L, 1);
  }
  // Distinct integer keys within 1..border that number exactly border must be 1..n. For keys 1, 2
  // and 4 Lua may report a border of 4, where the count of 3 differs, or 2, where key 4 is out of
  // range; either way the table becomes a record.
  if (!sequence || count != border) return convertRecord(walk, index, out, depth);

  out = Descriptor::list();
  out.items.resize(static_cast<std::size_t>(count));
  for (lua_Integer i = 1; i <= count; ++i) {
    lua_rawgeti(L, index, i);
    if (const char* failure = convert(walk, lua_gettop(L), out.items[i - 1], depth + 1))
      return failure;
    lua_pop(L, 1);
  }
  return nullptr;
}

const char* convert(Walk& walk, int index, Descriptor& out, int depth) {
  lua_State* L = walk.L;
  switch (lua_type(L, index)) {
    case LUA_TNIL:
      out = Descriptor::null();
      return nullptr;
    case LUA_TBOOLEAN:
      out = Descriptor::boolean(lua_toboolean(L, index));
      return nullptr;
    case LUA_TNUMBER:
      if (lua_isinteger(L, index)) {
        const lua_Integer v = lua_tointeger(L, index);
        // 2147483647 becomes an int32 and 2147483648 an int64.
        if (v >= std::numeric_limits<std::int32_t>::min() &&
            v <= std::numeric_limits<std::int32_t>::max())
          out = Descriptor::int32(static_cast<std::int32_t>(v));
        else
          out = Descriptor::int64(v);
      } else {
        out = Descriptor::real(lua_tonumber(L, index));
      }
      return nullptr;
    case LUA_TSTRING: {
      std::size_t length = 0;
      const char* text = lua_tolstring(L, index, &length);
      out = Descriptor::ofType(fourCharCode("utf8"), std::string(text, length));
      return nullptr;
    }
    case LUA_TTABLE:
      return convertTable(walk, index, out, depth);
    case LUA_TUSERDATA:
      switch (userdataKind(L, *walk.rt, index)) {
        case UserdataKind::Code:
          out = Descriptor::typeCode(codeAt(L, index));
          return nullptr;
        case UserdataKind::Null:
          out = Descriptor::null();
          return nullptr;
        case UserdataKind::Held:
          out = heldDescriptorAt(L, index);
          return nullptr;
        case UserdataKind::Other:
          break;
      }
      break;
    default:
      break;
  }
  // Reached by functions, threads, light userdata and full userdata of a foreign kind.
  makeReference(walk, index, out);
  return nullptr;
}

}  // namespace

// Pushes exactly one value on success and nothing on failure.
const char* pushDescriptor(lua_State* L, Runtime& rt, const Descriptor& d) {
  const int top = lua_gettop(L);
  const char* failure = pushValue(L, rt, d, 0);
  if (failure) lua_settop(L, top);
  return failure;
}

// Handles the kinds that need no descriptor; for any other it returns false with the stack
// unchanged.
bool pushPlainValue(lua_State* L, const Runtime& rt, const ScriptValue& value) {
  switch (value.kind()) {
    case ScriptValue::Kind::Null:
      pushNull(L, rt);
      return true;
    case ScriptValue::Kind::Boolean:
      lua_pushboolean(L, value.booleanValue());
      return true;
    case ScriptValue::Kind::Integer:
      lua_pushinteger(L, value.integerValue());
      return true;
    case ScriptValue::Kind::Real:
      // Narrowing to float first gives Lua the value single precision can hold: 0.1 arrives as
      // about 0.100000001.
      if (value.storage() == ScriptValue::Storage::Single)
        lua_pushnumber(L, static_cast<float>(value.realValue()));
      else
        lua_pushnumber(L, value.realValue());
      return true;
    case ScriptValue::Kind::Text:
      lua_pushlstring(L, value.text().data(), value.text().size());
      return true;
    case ScriptValue::Kind::Code:
      pushCode(L, rt, value.codeValue());
      return true;
    default:
      return false;
  }
}

// Leaves the stack as it found it. On failure `out` may hold the part converted so far, so use it
// only when nullptr is returned.
const char* toDescriptor(lua_State* L, Runtime& rt, int index, Descriptor& out) {
  Walk walk;  // the path is written before it is read, so it stays uninitialised
  walk.L = L;
  walk.rt = &rt;
  const int top = lua_gettop(L);
  // A relative index such as -1 would name another value after the first push, so it is made
  // absolute here for the whole walk.
  const char* failure = convert(walk, lua_absindex(L, index), out, 0);
  lua_settop(L, top);
  return failure;
}

}  // namespace tarvel::lua
