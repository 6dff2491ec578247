#pragma once

#include <string>

#include "core/Bundle.h"

namespace tarvel {

// The bus name of an applet bundle: its bundle identifier made a valid bus name.
std::string busNameOfBundle(const BundleFacts& bundle);

}  // namespace tarvel
