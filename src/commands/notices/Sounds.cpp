/*
 * Loads, restarts and steers sounds kept in a map by name. playSound reuses the loaded sound or
 * loads one, stores the new record beside it, then applies loops, volume, action, position and
 * stop in that order. When a sound ends, the listener set here calls sound_didFinishPlaying, which
 * reads the stored record to decide whether to forget the sound.
 */
#include "commands/notices/Sounds.h"

#include <algorithm>
#include <cmath>

#include "commands/notices/RecordReading.h"
#include "values/RecordHelpers.h"

namespace tarvel {

using namespace notices;

Sounds::Sounds(platform::SoundPlayer* player,
               std::function<std::optional<std::string>(const std::string&)> soundFile)
    : player_(player), soundFile_(std::move(soundFile)) {}

bool Sounds::playSound(const ScriptRecord& original) {
  ScriptRecord record = lowercaseKeyDictionary(original);
  const std::string* nameText = textOf(record, "sound");
  if (!nameText || nameText->empty() || !player_) return false;
  const std::string name = *nameText;

  // This shared owner keeps the sound alive to the end of the call, even if a stop below makes the
  // listener erase the map entry.
  std::shared_ptr<platform::Sound> sound;
  if (auto old = nameToSoundDicDic_.find(name); old != nameToSoundDicDic_.end())
    sound = old->second.sound;
  if (!sound) {
    std::optional<std::string> path;
    if (name[0] == '/')
      path = name;
    else if (soundFile_)
      path = soundFile_(name);
    if (path) sound = player_->soundWithContentsOfFile(*path);
    if (!sound) return false;
  }
  // Stored before any action, so a finish reported during this call already goes by the new
  // "release" value.
  nameToSoundDicDic_[name] = Entry{record, sound};
  sound->setName(name);
  platform::Sound* raw = sound.get();
  // Holds a plain pointer: a shared one would let the sound own itself through its listener.
  auto listener = [this, raw](bool finishedPlaying) {
    sound_didFinishPlaying(*raw, finishedPlaying);
  };

  const ScriptValue* command = record.find("command");
  if (!command) {
    // A restart: the stop before it is no finish, so "release" does not drop the sound
    // that is about to play.
    sound->setFinishListener(nullptr);
    sound->stop();
  }
  sound->setFinishListener(listener);

  if (record.find("loops")) sound->setLoops(flagOf(record, "loops"));
  // NaN is filtered out because std::clamp would pass it through; 1.7 becomes 1.0.
  if (auto volume = realOf(record, "volume"); volume && !std::isnan(*volume))
    sound->setVolume(std::clamp(*volume, 0.0, 1.0));

  std::string action = command ? (command->isText() ? lowercaseText(command->text()) : "") : "play";
  if (action == "play")
    sound->play();
  else if (action == "stop")
    sound->stop();
  else if (action == "pause")
    sound->pause();
  else if (action == "resume")
    sound->resume();
  else if (action == "pauseresume")
    sound->isPaused() ? sound->resume() : sound->pause();

  if (auto seconds = realOf(record, "currenttime"); seconds && !std::isnan(*seconds))
    sound->setCurrentTime(std::clamp(*seconds, 0.0, std::max(0.0, sound->duration())));
  if (flagOf(record, "stop")) sound->stop();
  return true;
}

void Sounds::sound_didFinishPlaying(platform::Sound& sound, bool) {
  auto entry = nameToSoundDicDic_.find(sound.name());
  // A sound since replaced under its name must not remove its successor.
  if (entry == nameToSoundDicDic_.end() || entry->second.sound.get() != &sound) return;
  if (flagOf(entry->second.record, "release")) nameToSoundDicDic_.erase(entry);
}

}  // namespace tarvel
