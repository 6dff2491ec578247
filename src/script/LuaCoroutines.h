#pragma once

#include "script/LuaRuntime.h"

namespace tarvel::lua {

// Replaces coroutine.resume and coroutine.wrap with versions that mark the resumed
// coroutine as the running script while it runs, so that a stop requested from a signal
// handler reaches code stuck inside a coroutine, and that raise the stop in the caller when
// the coroutine was stopped. Everything else behaves as the standard functions do.
void installStoppableCoroutines(lua_State* L);

}  // namespace tarvel::lua
