#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/Sounds.h"
#include "values/ScriptValue.h"

namespace tarvel {

// The named sounds a script loads and controls with playSound. A sound stays loaded under
// its name until it finishes or is stopped with "release" set.
class Sounds {
 public:
  struct Entry {
    ScriptRecord record;  // the last playSound record for the name, keys lower-cased
    std::shared_ptr<platform::Sound> sound;
  };

  // Names that are no path resolve to a file through `soundFile`.
  Sounds(platform::SoundPlayer* player,
         std::function<std::optional<std::string>(const std::string& name)> soundFile);

  // The command: true when the sound is loaded (and the record applied).
  bool playSound(const ScriptRecord& record);
  // A sound ended or was stopped.
  void sound_didFinishPlaying(platform::Sound& sound, bool finishedPlaying);

  const std::map<std::string, Entry>& nameToSoundDicDic() const { return nameToSoundDicDic_; }

 private:
  platform::SoundPlayer* player_;
  std::function<std::optional<std::string>(const std::string&)> soundFile_;
  std::map<std::string, Entry> nameToSoundDicDic_;
};

}  // namespace tarvel
