/*
 * Gathers the facts about an applet bundle from its path and its property list, and describes the
 * applet as a running application. loadBundleFacts runs first, and the other functions work only
 * on the facts it returns. Entries of the information dictionary are optional, so an absent or
 * empty one leads to a fallback.
 */
#include "core/Bundle.h"

#include <filesystem>

#include "events/BundleNames.h"
#include "platform/PropertyListFile.h"

namespace tarvel {

namespace {
// The pointer refers into the bundle's own dictionary and is valid only while that stays alive and
// unchanged.
const std::string* infoText(const BundleFacts& bundle, const char* key) {
  const ScriptValue* value = bundle.infoDictionary.find(key);
  return value && value->isText() && !value->text().empty() ? &value->text() : nullptr;
}
}  // namespace

BundleFacts loadBundleFacts(const std::string& bundlePath) {
  BundleFacts facts;
  std::error_code ignored;
  // The error_code overload reports trouble without throwing. Normalizing is purely textual and
  // keeps a trailing slash, so "/Apps/x/../My.app/" becomes "/Apps/My.app/" and the loop below
  // drops the last slash.
  facts.bundlePath = std::filesystem::absolute(bundlePath, ignored).lexically_normal().string();
  while (facts.bundlePath.size() > 1 && facts.bundlePath.back() == '/') facts.bundlePath.pop_back();
  facts.resourcePath = facts.bundlePath + "/Contents/Resources";
  facts.mainScriptPath = facts.bundlePath + "/Contents/Resources/Scripts/main.scpt";
  auto info = platform::readPropertyListFile(facts.bundlePath + "/Contents/Info.plist");
  // A list that cannot be read, or is not a record, leaves the dictionary as constructed, and
  // loading still succeeds.
  if (info && info->isRecord()) facts.infoDictionary = info->record();
  return facts;
}

std::string bundleIdentifierOf(const BundleFacts& bundle) {
  if (const std::string* identifier = infoText(bundle, "CFBundleIdentifier")) return *identifier;
  return "local.tarvel." + withoutExtension(bundleFileName(bundle.bundlePath));
}

platform::RunningApplication applicationOfBundle(const BundleFacts& bundle, int processId) {
  platform::RunningApplication application;
  // The display name wins over the bundle name; with neither, localizedName keeps its initial
  // value.
  if (const std::string* name = infoText(bundle, "CFBundleDisplayName"))
    application.localizedName = *name;
  else if (const std::string* bundleNameEntry = infoText(bundle, "CFBundleName"))
    application.localizedName = *bundleNameEntry;
  application.bundleIdentifier = bundleIdentifierOf(bundle);
  application.processIdentifier = processId;
  application.bundlePath = bundle.bundlePath;
  application.active = false;
  return application;
}

}  // namespace tarvel
