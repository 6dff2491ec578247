// Hot keys and synthetic input wired to the platform's services and the handler runner.
#include "automation/InputSynthesisCommands.h"
#include "core/KestraneAppDelegate.h"

namespace tarvel {

void KestraneAppDelegate::setUpInput() {
  HotKeys::Collaborators hotKeyParts;
  hotKeyParts.service = services_.hotKeys;
  hotKeyParts.layout = services_.keyboard;
  // A press is no gated event: its handler always runs.
  hotKeyParts.runHandler = [this](const std::string& name, const ScriptList& argv) {
    doAppleScriptWithFunction(name, argv);
  };
  hotKeyParts.log = [this](const std::string& line) { log(line); };
  hotKeys_ = std::make_unique<HotKeys>(std::move(hotKeyParts));

  InputSynthesisCommands::Collaborators synthesisParts;
  synthesisParts.synthesis = services_.inputSynthesis;
  synthesisParts.keyCodeOfText = [this](const std::string& text) {
    return hotKeys_->keyNames().NSStringToKeyCode(text);
  };
  synthesisParts.runningApplicationsWithNameOrBundleIdentifier = [this](const std::string& text) {
    return applicationInfo_->runningApplicationsWithNameOrBundleIdentifier(text);
  };
  synthesisParts.log = [this](const std::string& line) { log(line); };
  inputSynthesis_ = std::make_unique<InputSynthesisCommands>(std::move(synthesisParts));
}

}  // namespace tarvel
