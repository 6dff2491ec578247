#pragma once

#include "script/LuaRuntime.h"

// Conversion between descriptors and Lua values (the mapping is described in
// LuaScriptEngine.h). Both directions run inside a protected call: they may raise Lua memory
// errors and throw std::bad_alloc, and they report values they refuse with a failure text.
namespace tarvel::lua {

// Pushes the Lua form of `d`; nullptr, or a failure text when the value nests too deep
// (nothing is pushed then).
const char* pushDescriptor(lua_State* L, Runtime& rt, const Descriptor& d);

// Pushes a boolean, number, text, code or null as pushDescriptor pushes its descriptor,
// without making one; false (nothing pushed) for a value of another kind.
bool pushPlainValue(lua_State* L, const Runtime& rt, const ScriptValue& value);

// Converts the Lua value at `index` into `out`; nullptr, or a failure text when the value
// nests too deep or contains itself (`out` may then hold part of the value).
const char* toDescriptor(lua_State* L, Runtime& rt, int index, Descriptor& out);

}  // namespace tarvel::lua
