#pragma once

#include <cstddef>
#include <string>

#include "app/JsonValues.h"

namespace tarvel {

// JSON values of any depth, looked at and written without recursion: a value nested
// 20,000 deep (a menu of nested submenus, a parameter typed by hand) must not exhaust the
// stack.

// True when an array or object sits more than `levels` levels below the top one (the top
// value is level 0), as script values deeper than that are refused.
bool jsonNestsDeeperThan(const Json& value, std::size_t levels);

// The compact text of the value, byte for byte what dump() writes, with invalid UTF-8 in
// texts replaced.
std::string jsonText(const Json& value);

}  // namespace tarvel
