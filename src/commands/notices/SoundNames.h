#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tarvel {

// The folders that hold sound themes: $XDG_DATA_HOME/sounds, then each $XDG_DATA_DIRS
// entry + "/sounds".
std::vector<std::string> defaultSoundThemeDirectories();

// The file of a named sound: the applet's own `Resources/NAME.{wav,oga,ogg,flac}` first,
// then NAME in the freedesktop sound theme. None when neither has it.
std::optional<std::string> soundFileForName(const std::string& name,
                                            const std::string& resourcePath,
                                            const std::vector<std::string>& themeDirectories);

}  // namespace tarvel
