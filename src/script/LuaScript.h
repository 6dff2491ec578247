#pragma once

#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "script/LuaRuntime.h"
#include "script/SavedProperties.h"

namespace tarvel::lua {

// One loaded script: a Lua state that ran the script's chunk, whose globals and `properties`
// live as long as the object.
class LuaScript final : public CompiledScript {
 public:
  // Why start() failed.
  enum class Failure { None, State, Compile, Run, Stopped };

  LuaScript(std::shared_ptr<const ScriptHost> host, std::string source);
  ~LuaScript() override;
  LuaScript(const LuaScript&) = delete;
  LuaScript& operator=(const LuaScript&) = delete;

  // Compiles the source as text (never as precompiled bytecode) under `chunkName` and runs the
  // chunk. On failure `message` holds Lua's message ("name:line: text").
  Failure start(const std::string& chunkName, std::string& message);
  // Writes saved values into `properties`.
  void restore(const SavedValue& saved);

  CallOutcome call(const std::string& lowerName,
                   const std::optional<Descriptor>& arguments) override;
  CallOutcome callWithArguments(
      const std::string& lowerName,
      const std::vector<std::shared_ptr<const Descriptor>>& arguments) override;
  std::optional<std::string> store(std::string* why = nullptr) override;

 private:
  // Where a handler was found: a registry reference to its global's name, so that a later
  // call checks it with one raw lookup.
  struct HandlerSlot {
    int nameRef = LUA_NOREF;
    // The cached name is the exact lower-case one: no other spelling can take its place.
    bool exact = false;
  };
  struct HandlerCall;
  CallOutcome run(const std::string& lowerName, HandlerCall& call);
  static int protectedCall(lua_State* L);
  static bool pushHandler(lua_State* L, HandlerCall& call);

  std::string source_;
  Runtime runtime_;
  lua_State* state_ = nullptr;
  std::unordered_map<std::string, HandlerSlot> handlers_;
};

}  // namespace tarvel::lua
