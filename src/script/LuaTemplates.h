#pragma once

#include <memory>

#include "script/LuaRuntime.h"

namespace tarvel::lua {

// Pushes the Lua form of a descriptor the host may hand over again. When the caller keeps
// it too (the context records, the host record), the descriptor is compiled once into a
// Lua function of table constructors, and every later push of the same descriptor calls
// that function: a fresh table each time, built at the speed of Lua's own constructors.
// The result is the one pushDescriptor gives. nullptr, or a failure text as there.
const char* pushSharedDescriptor(lua_State* L, Runtime& rt,
                                 const std::shared_ptr<const Descriptor>& d);

}  // namespace tarvel::lua
