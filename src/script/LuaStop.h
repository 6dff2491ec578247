#pragma once

#include "script/LuaRuntime.h"

// How the engine stops script code: a Lua hook that raises at every instruction, call and
// return while a stop holds (a stop request, or the host saying it has ended), and removes
// itself once none does.
namespace tarvel::lua {

// Whether script code of this state must stop now.
bool mustStop(lua_State* L);

// Raises the stop in `L` (and arms the hook there and in the running script, so that the
// frames below, a coroutine's caller included, stop too). Does not return.
int raiseStop(lua_State* L);

// Marks `L` as the state whose code runs now, for a stop requested from a signal handler;
// the previous one is running again when this ends.
class RunningScript {
 public:
  explicit RunningScript(lua_State* L);
  ~RunningScript();
  RunningScript(const RunningScript&) = delete;
  RunningScript& operator=(const RunningScript&) = delete;

 private:
  lua_State* previous_;
};

}  // namespace tarvel::lua
