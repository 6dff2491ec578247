/*
 * Runs one script in a Lua state of its own: executes its top level, calls its global functions as
 * handlers and composes the text to store with its properties. start() must succeed before the
 * other operations, because it creates the tables and registry references they use. Both ways of
 * calling fill a HandlerCall and go through run(), which enters protectedCall under lua_pcall;
 * that finds the function with pushHandler, pushes the arguments and converts the result. Stop
 * requests are checked before and after script code runs and take precedence over errors.
 */
#include "script/LuaScript.h"

#include <atomic>
#include <exception>

#include "script/LuaProperties.h"
#include "script/LuaStop.h"
#include "script/LuaTemplates.h"
#include "script/LuaValues.h"

namespace tarvel::lua {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// Counts from 1, so 0 stays the value of a token without a state. An id also tells two states
// apart when the second is created at the address of the first.
std::uint64_t nextStateId() {
  static std::atomic<std::uint64_t> next{1};
  return next++;
}

// Changes A to Z only; bytes outside ASCII pass through and must match exactly.
char lowerAscii(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equalsIgnoringCase(const char* a, std::size_t length, const std::string& b) {
  if (length != b.size()) return false;
  for (std::size_t i = 0; i < length; ++i)
    if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
  return true;
}

// Pushes the name of the global function that matches `name` without regard to ASCII case;
// among several, the bytewise smallest, so that the choice does not depend on table order.
bool pushNameIgnoringCase(lua_State* L, int globals, const std::string& name) {
  // This nil is the placeholder for the best name so far. On success that name is the one value
  // left on the stack; on failure nothing is left.
  lua_pushnil(L);
  const int best = lua_gettop(L);
  lua_pushnil(L);
  while (lua_next(L, globals)) {
    if (lua_type(L, -2) == LUA_TSTRING && lua_type(L, -1) == LUA_TFUNCTION) {
      std::size_t length = 0;
      const char* key = lua_tolstring(L, -2, &length);
      // For the name "onopen" with globals `onOpen` and `ONOPEN`, the second wins, because "O"
      // (79) sorts before "o" (111).
      if (equalsIgnoringCase(key, length, name) &&
          (lua_isnil(L, best) || std::string_view(key, length) < lua_tostring(L, best)))
        lua_copy(L, -2, best);
    }
    lua_pop(L, 1);
  }
  if (lua_isnil(L, best)) {
    lua_pop(L, 1);
    return false;
  }
  return true;
}

ScriptError engineError(int number, std::string message) {
  return ScriptError{number, std::move(message), "tarvel"};
}

}  // namespace

// One handler call. It lives in call()'s frame, outside the protected call, so that an error
// raised inside skips no destructor.
struct LuaScript::HandlerCall {
  HandlerSlot* slot = nullptr;
  const std::string* lowerName = nullptr;
  const Descriptor* arguments = nullptr;
  // Arguments given one by one instead of as a list (used when set).
  const std::vector<std::shared_ptr<const Descriptor>>* argumentItems = nullptr;
  Descriptor result;
  // Stays false when the handler returns nil, which gives an outcome with neither result nor
  // error.
  bool hasResult = false;
  // At most one of this flag and the two failure texts is set, since protectedCall returns at the
  // first problem.
  bool missing = false;
  const char* argumentFailure = nullptr;
  const char* resultFailure = nullptr;
};

LuaScript::LuaScript(std::shared_ptr<const ScriptHost> host, std::string source)
    : source_(std::move(source)) {
  runtime_.host = std::move(host);
  runtime_.token = std::make_shared<StateToken>();
  // Null when memory runs out; start() reports that as Failure::State.
  state_ = luaL_newstate();
  // Every handler call makes a few short-lived tables (its arguments, its result); the
  // generational collector reclaims those cheaply.
  if (state_) lua_gc(state_, LUA_GCGEN, 0, 0);
  runtime_.token->state = state_;
  runtime_.token->id = nextStateId();
  // The state keeps the address of `runtime_`, so this object must not move while the state is
  // open. Lua copies the extra space into new coroutines, which therefore reach the same Runtime.
  if (state_) attachRuntime(state_, &runtime_);
}

LuaScript::~LuaScript() {
  runtime_.token->alive = false;  // references held by the host no longer release into it
  // Closing runs the remaining finalisers, and heldCollect still reads the Runtime. Members are
  // destroyed only after this body, so it is there for them.
  if (state_) lua_close(state_);
}

LuaScript::Failure LuaScript::start(const std::string& chunkName, std::string& message) {
  lua_State* L = state_;
  if (!L) {
    message = "cannot create a Lua state";
    return Failure::State;
  }
  lua_pushcfunction(L, setUpState);
  // Runs without a message handler, because setUpState is what creates it.
  if (lua_pcall(L, 0, 0, 0) != LUA_OK) {
    message = "cannot set up the Lua state";
    lua_settop(L, 0);
    return Failure::State;
  }
  // A byte-order mark stays in the stored source but is no Lua.
  std::string_view code = source_;
  if (code.substr(0, kByteOrderMark.size()) == kByteOrderMark)
    code.remove_prefix(kByteOrderMark.size());
  // Mode "t" accepts source text only and refuses precompiled chunks.
  if (luaL_loadbufferx(L, code.data(), code.size(), chunkName.c_str(), "t") != LUA_OK) {
    const char* text = lua_tostring(L, -1);
    message = text ? text : "cannot compile";
    lua_settop(L, 0);
    return Failure::Compile;
  }
  // The handler goes below the compiled chunk and so ends at index 1, which lua_pcall is given as
  // its last argument. This relies on the stack being empty at entry.
  lua_rawgeti(L, LUA_REGISTRYINDEX, runtime_.messageHandlerRef);
  lua_insert(L, -2);
  RunningScript running(L);
  if (mustStop(L)) {
    lua_settop(L, 0);
    return Failure::Stopped;
  }
  const int status = lua_pcall(L, 0, 0, 1);
  // Asked before the status, because a stop can surface as an error and must not be reported as
  // one.
  if (mustStop(L)) {
    lua_settop(L, 0);
    return Failure::Stopped;
  }
  if (status != LUA_OK) {
    // The message is copied out before lua_settop releases the error record.
    message = errorAt(L, runtime_, -1).message;
    lua_settop(L, 0);
    return Failure::Run;
  }
  lua_settop(L, 0);
  return Failure::None;
}

// Has to follow start(), whose setup makes a new `properties` table and whose chunk assigns the
// initial values.
void LuaScript::restore(const SavedValue& saved) {
  restoreProperties(state_, saved);
}

// Leaves just the function on the stack, or nothing when it returns false. The slot caches the
// name and not the function, so a handler that the script redefines is picked up at the next call.
bool LuaScript::pushHandler(lua_State* L, HandlerCall& call) {
  HandlerSlot& slot = *call.slot;
  const std::string& name = *call.lowerName;
  lua_rawgeti(L, LUA_REGISTRYINDEX, LUA_RIDX_GLOBALS);
  const int globals = lua_gettop(L);
  // A cached other spelling gives way as soon as the exact lower-case name exists.
  if (slot.nameRef != LUA_NOREF && !slot.exact) {
    lua_pushlstring(L, name.data(), name.size());
    const bool exactExists = lua_rawget(L, globals) == LUA_TFUNCTION;
    lua_pop(L, 1);
    if (exactExists) {
      luaL_unref(L, LUA_REGISTRYINDEX, slot.nameRef);
      slot.nameRef = LUA_NOREF;
    }
  }
  if (slot.nameRef != LUA_NOREF) {
    // Looking up through the stored string avoids creating it again on each call.
    lua_rawgeti(L, LUA_REGISTRYINDEX, slot.nameRef);
    if (lua_rawget(L, globals) == LUA_TFUNCTION) {
      lua_replace(L, globals);
      return true;
    }
    // The cached name no longer leads to a function, so it is forgotten and the full search below
    // runs.
    lua_pop(L, 1);
    luaL_unref(L, LUA_REGISTRYINDEX, slot.nameRef);
    slot.nameRef = LUA_NOREF;
  }
  lua_pushlstring(L, name.data(), name.size());
  // lua_rawget consumes its key; the copy below it is kept for the cache.
  lua_pushvalue(L, -1);
  slot.exact = true;
  if (lua_rawget(L, globals) != LUA_TFUNCTION) {
    lua_pop(L, 2);
    slot.exact = false;
    if (!pushNameIgnoringCase(L, globals, name)) {
      lua_settop(L, globals - 1);
      return false;
    }
    lua_pushvalue(L, -1);
    lua_rawget(L, globals);
  }
  // globals, name, function
  lua_pushvalue(L, -2);
  // luaL_ref takes the copy of the name. The function then replaces the globals table, and the
  // last lua_settop drops the name above it.
  slot.nameRef = luaL_ref(L, LUA_REGISTRYINDEX);
  lua_replace(L, globals);
  lua_settop(L, globals);
  return true;
}

int LuaScript::protectedCall(lua_State* L) {
  auto& call = *static_cast<HandlerCall*>(lua_touserdata(L, 1));
  Runtime& rt = runtimeOf(L);
  bool outOfMemory = false;
  try {
    if (!pushHandler(L, call)) {
      call.missing = true;
      return 0;
    }
    int count = 0;
    if (call.argumentItems) {
      const auto& items = *call.argumentItems;
      // The limit is tested first, so the cast to int cannot overflow. With 10000 items, 10000 +
      // LUA_MINSTACK slots are requested, the surplus being room for the conversions.
      if (items.size() > 10000 ||
          !lua_checkstack(L, static_cast<int>(items.size()) + LUA_MINSTACK)) {
        call.argumentFailure = "too many arguments";
        return 0;
      }
      for (const auto& item : items) {
        // A null return means the argument was pushed; a text says why not, and the handler is not
        // called.
        call.argumentFailure = pushSharedDescriptor(L, rt, item);
        if (call.argumentFailure) return 0;
        ++count;
      }
    } else if (call.arguments) {
      // A list is spread out into one argument per item, so an empty list calls the handler with
      // none. Any other descriptor is passed as the single argument.
      const bool isList = call.arguments->isList();
      const std::size_t size = isList ? call.arguments->items.size() : 1;
      if (size > 10000 || !lua_checkstack(L, static_cast<int>(size) + LUA_MINSTACK)) {
        call.argumentFailure = "too many arguments";
        return 0;
      }
      for (std::size_t i = 0; i < size; ++i) {
        const Descriptor& item = isList ? call.arguments->items[i] : *call.arguments;
        call.argumentFailure = pushDescriptor(L, rt, item);
        if (call.argumentFailure) return 0;
        ++count;
      }
    }
    // Errors are left to the lua_pcall in run(). Exactly one result is kept: further ones are
    // dropped and a missing one becomes nil.
    lua_call(L, count, 1);
    if (!lua_isnil(L, -1)) {
      call.resultFailure = toDescriptor(L, rt, -1, call.result);
      call.hasResult = call.resultFailure == nullptr;
    }
  } catch (const std::exception&) {
    outOfMemory = true;
  }
  if (outOfMemory) return luaL_error(L, "not enough memory");
  return 0;
}

CallOutcome LuaScript::call(const std::string& lowerName,
                            const std::optional<Descriptor>& arguments) {
  HandlerCall call;
  // Points into the caller's optional, which outlives the call to run().
  call.arguments = arguments ? &*arguments : nullptr;
  return run(lowerName, call);
}

CallOutcome LuaScript::callWithArguments(
    const std::string& lowerName, const std::vector<std::shared_ptr<const Descriptor>>& arguments) {
  HandlerCall call;
  call.argumentItems = &arguments;
  return run(lowerName, call);
}

CallOutcome LuaScript::run(const std::string& lowerName, HandlerCall& call) {
  CallOutcome outcome;
  try {
    // Creates an empty slot at the first call of a name. This may throw, so it stands inside the
    // try block.
    call.slot = &handlers_[lowerName];
    call.lowerName = &lowerName;
    lua_State* L = state_;
    // Everything below is relative to this top, so values already on the stack survive the call.
    const int top = lua_gettop(L);
    if (!lua_checkstack(L, 4)) {
      outcome.error = engineError(script_errors::kGenericError, "stack overflow");
      return outcome;
    }
    RunningScript running(L);
    if (mustStop(L)) {
      outcome.stopped = true;
      return outcome;
    }
    lua_rawgeti(L, LUA_REGISTRYINDEX, runtime_.messageHandlerRef);
    lua_pushcfunction(L, protectedCall);
    lua_pushlightuserdata(L, &call);
    // The message handler was pushed first and therefore sits at top + 1.
    const int status = lua_pcall(L, 1, 0, top + 1);
    // Whatever the handler did, a stop that holds now means it did not finish.
    if (mustStop(L)) {
      lua_settop(L, top);
      outcome.stopped = true;
      return outcome;
    }
    if (status != LUA_OK) outcome.error = errorAt(L, runtime_, -1);
    lua_settop(L, top);
    if (outcome.error) return outcome;
    if (call.missing) {
      outcome.error = engineError(script_errors::kHandlerNotFound,
                                  "The script has no handler named \"" + lowerName + "\".");
    } else if (call.argumentFailure) {
      outcome.error = engineError(script_errors::kGenericError,
                                  std::string("The arguments cannot be handed to \"") + lowerName +
                                      "\": " + call.argumentFailure + ".");
    } else if (call.resultFailure) {
      outcome.error =
          engineError(script_errors::kGenericError,
                      std::string("The result of \"") + lowerName +
                          "\" cannot be handed to the host: " + call.resultFailure + ".");
    } else if (call.hasResult) {
      outcome.result = std::move(call.result);
    }
  } catch (const std::exception&) {
    // Clears the result so that the outcome carries the error alone.
    outcome.result.reset();
    outcome.error = engineError(script_errors::kGenericError, "not enough memory");
  }
  return outcome;
}

// Returns nothing on failure and puts the reason into `why` when it is given.
std::optional<std::string> LuaScript::store(std::string* why) {
  try {
    CaptureReport report;
    auto properties = captureProperties(state_, &report);
    if (!properties) {
      // Writing the source alone would lose every saved property.
      if (why) *why = report.failure.empty() ? "the properties cannot be read" : report.failure;
      return std::nullopt;
    }
    if (!report.tooDeep.empty() && runtime_.host && runtime_.host->log)
      runtime_.host->log("properties." + report.tooDeep + " is not saved: it nests deeper than " +
                         std::to_string(kMaxNesting) + " levels");
    // With no properties to save, the source is returned unchanged, including a byte-order mark.
    if (properties->entries.empty()) return source_;
    return composeStoredScript(source_, *properties);
  } catch (const std::exception&) {
    if (why) *why = "not enough memory";
    return std::nullopt;
  }
}

}  // namespace tarvel::lua
