#pragma once

#include <string>

#include "core/Bundle.h"
#include "core/PlatformServices.h"
#include "platform/linux/DesktopWorkspaceActions.h"
#include "platform/linux/FreedesktopNotices.h"
#include "platform/linux/LoadedMedia.h"

namespace tarvel {

// The desktop's notices, notice click actions and sounds for one applet, and the desktop
// entry that hands its URL schemes to it.
struct DesktopNoticeServices {
  // Notice sounds are looked for among the applet's resources first, as playSound's are.
  DesktopNoticeServices(platform::RunLoop& loop, platform::SystemLog& log,
                        const std::string& applicationName, const std::string& resourcePath);

  // Puts the services into the host's.
  void attach(PlatformServices& services);
  // Registers the bundle's declared URL schemes with the desktop (see UrlSchemeEntries).
  static void registerUrlSchemes(const BundleFacts& bundle, const std::string& applicationName,
                                 const std::string& programPath);

  // Sounds and notice sounds, from the sound module loaded at the first of them.
  platform::LoadedMedia sounds;
  platform::FreedesktopNotices notices;
  platform::DesktopWorkspaceActions actions;
};

}  // namespace tarvel
