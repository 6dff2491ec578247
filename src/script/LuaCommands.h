#pragma once

#include "script/LuaRuntime.h"

namespace tarvel::lua {

// Pushes the `tarvel` table: `missing`, `null`, `code(text)`, `send(class, id, param)` and one
// function per command binding of the host.
void pushTarvelTable(lua_State* L, Runtime& rt);

}  // namespace tarvel::lua
