// Notices and sounds: the delegate's side of postNotification and playSound.
#include "commands/CommandParameters.h"
#include "commands/notices/Notices.h"
#include "commands/notices/SoundNames.h"
#include "commands/notices/Sounds.h"
#include "core/Bundle.h"
#include "core/KestraneAppDelegate.h"
#include "events/BundleNames.h"
#include "menus/ApplicationIcons.h"
#include "menus/Images.h"
#include "menus/MenuModelConversion.h"

namespace tarvel {

void KestraneAppDelegate::setUpNoticesAndSounds() {
  Notices::Collaborators parts;
  parts.center = services_.notificationCenter;
  parts.growl = services_.growl;
  parts.actions = services_.workspaceActions;
  parts.runningApplication =
      [this](const std::string& text) -> std::optional<platform::RunningApplication> {
    auto matches = applicationInfo_->runningApplicationsWithNameOrBundleIdentifier(text);
    if (matches.empty()) return std::nullopt;
    return matches.front();
  };
  parts.runHandler = [this](const std::string& name, const ScriptList& argv) {
    doAppleScriptWithFunction(name, argv);
  };
  // An image from the text as a URL first, then as a file path.
  parts.imageFromURLOrPath = [](const std::string& text) {
    std::optional<Image> image = imageWithURL(text);
    if (!image) image = imageWithContentsOfFile(expandTildeInPath(text));
    return imageModelFromImage(image);
  };
  // The icon keeps its file as its source: the desktop shows an icon by its file, and the
  // application's name is no icon name.
  parts.iconOfApplication = [](const std::string& name) -> std::optional<platform::ImageModel> {
    std::optional<std::string> file = iconFileForApplication(
        expandTildeInPath(name), defaultApplicationDirectories(), defaultIconThemeSearch());
    if (!file) return std::nullopt;
    return imageModelFromImage(imageWithContentsOfFile(*file));
  };
  platform::RunningApplication self = applicationOfBundle(bundle_, 0);
  parts.applicationName =
      self.localizedName.value_or(withoutExtension(bundleFileName(bundle_.bundlePath)));
  notices_ = std::make_unique<Notices>(std::move(parts));

  sounds_ = std::make_unique<Sounds>(
      services_.sounds, [resources = bundle_.resourcePath](const std::string& name) {
        return soundFileForName(name, resources, defaultSoundThemeDirectories());
      });
}

std::optional<ScriptValue> KestraneAppDelegate::handleAppleEvent_postNotification(
    const std::optional<Descriptor>& direct) {
  if (std::optional<ScriptRecord> record = recordParameter(direct))
    notices_->postNotification(*record, isPostFirstGrowl);
  return std::nullopt;
}

std::optional<ScriptValue> KestraneAppDelegate::handleAppleEvent_playSound(
    const std::optional<Descriptor>& direct) {
  std::optional<ScriptRecord> record = recordParameter(direct);
  if (!record) return std::nullopt;
  // A true boolean, not 1 or 0: a failed load must be false to a Lua test as well.
  return ScriptValue::boolean(sounds_->playSound(*record));
}

}  // namespace tarvel
