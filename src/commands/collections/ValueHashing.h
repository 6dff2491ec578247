#pragma once

#include <cstddef>

#include "values/ScriptValue.h"

namespace tarvel {

// A hash that agrees with ScriptValue equality: equal values (1, 1.0 and true among them)
// hash alike. Lists and records hash by kind and size only, since records compare in any
// key order; that keeps hashing flat and cheap.
struct ScriptValueHash {
  std::size_t operator()(const ScriptValue& value) const;
};

}  // namespace tarvel
