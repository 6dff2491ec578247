#pragma once

#include <string>

#include "events/ApplicationInfo.h"
#include "platform/Workspace.h"

namespace tarvel {

// Reads the applet bundle's paths and its information dictionary (Contents/Info.plist).
BundleFacts loadBundleFacts(const std::string& bundlePath);

// The bundle identifier from the information dictionary, or one made from the bundle's
// name ("local.tarvel.<name>") when it declares none.
std::string bundleIdentifierOf(const BundleFacts& bundle);

// This applet as a running application.
platform::RunningApplication applicationOfBundle(const BundleFacts& bundle, int processId);

}  // namespace tarvel
