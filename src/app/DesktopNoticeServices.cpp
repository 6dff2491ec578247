/*
 * Ties one applet's sounds, notices and click actions together and hands them to the host. The
 * notices reach the sounds through a callback that holds this object's address, and attach gives
 * out bare pointers to its members. The object must therefore stay in place and outlive the use of
 * those services.
 */
#include "app/DesktopNoticeServices.h"

#include "app/AppletBusPresence.h"
#include "commands/notices/SoundNames.h"
#include "platform/linux/UrlSchemeEntries.h"

namespace tarvel {

// Both log callbacks hold the log by reference, so it must outlive this object too.
DesktopNoticeServices::DesktopNoticeServices(platform::RunLoop& loop, platform::SystemLog& log,
                                             const std::string& applicationName,
                                             const std::string& resourcePath)
    : sounds(applicationName),
      notices(loop, applicationName, [&log](const std::string& line) { log.log(line); }),
      actions([&log](const std::string& line) { log.log(line); }) {
  // The theme's names are left to the desktop's event sounds, which know its variants.
  notices.setSoundFileLookup(
      [resourcePath](const std::string& name) { return soundFileForName(name, resourcePath, {}); });
  notices.setNoticeSounds([this] { return sounds.noticeSounds(); });
}

void DesktopNoticeServices::attach(PlatformServices& services) {
  services.notificationCenter = &notices;
  services.growl = &notices;
  services.workspaceActions = &actions;
  services.sounds = &sounds;
}

void DesktopNoticeServices::registerUrlSchemes(const BundleFacts& bundle,
                                               const std::string& applicationName,
                                               const std::string& programPath) {
  std::vector<std::string> schemes;
  for (const ScriptValue& scheme : urlSchemesOfInfoDictionary(bundle.infoDictionary))
    if (scheme.isText()) schemes.push_back(scheme.text());
  // The call is made even when no scheme was declared, with an empty list.
  platform::registerUrlSchemes(busNameOfBundle(bundle), applicationName, programPath,
                               bundle.bundlePath, schemes);
}

}  // namespace tarvel
