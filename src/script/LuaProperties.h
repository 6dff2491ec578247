#pragma once

#include <optional>
#include <string>

#include "script/LuaRuntime.h"
#include "script/SavedProperties.h"

// The bridge between the global `properties` table and its saved form. Both run their own
// protected call; call them from C++ with no Lua function running on the stack in between.
namespace tarvel::lua {

// What a capture could not take.
struct CaptureReport {
  std::string failure;  // why nothing was captured (the state failed, memory ran out)
  std::string tooDeep;  // the key in `properties` of the first value left out for its depth
};

// The serialisable content of `properties`: texts, numbers, booleans, codes, null and nested
// tables; other values (functions, userdata, threads), entries whose key is a table, tables
// that contain themselves and anything nested deeper than kMaxNesting are left out. An empty
// table when `properties` is not a table; no value when the state fails.
std::optional<SavedValue> captureProperties(lua_State* L, CaptureReport* report = nullptr);

// Writes the saved entries into `properties` (creating the table when it is not one), over the
// values the chunk gave them. False when the state fails.
bool restoreProperties(lua_State* L, const SavedValue& saved);

}  // namespace tarvel::lua
