#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "shell/core/sound_manager.h"
#include "shell/script/managers/audio_output.h"
#include "shell/script/managers/sound_clip.h"

namespace Kestrel {

// The sound manager behind "SoundManager": clips come from asset bundles
// ("<bundle>/<asset>", the bundle being everything before the last "/"),
// effects play once and the back sound loops, each behind its switch (both
// on at start). Output goes to the machine's audio device, opened on first
// use, or to a silent device when there is none (see AudioOutput).
// Main thread only.
class AudioSoundManager : public SoundManager {
 public:
  // The clip at "<bundle>/<asset>", or null (missing bundle, asset or a
  // clip that does not decode; the reason goes to the log).
  std::shared_ptr<const SoundClip> LoadAudioClip(std::string_view path);
  bool CanPlayBackSound() const { return backSound_; }
  bool CanPlaySoundEffect() const { return soundEffect_; }
  void SetBackSound(bool on);
  void SetSoundEffect(bool on) { soundEffect_ = on; }
  // Loops the clip at `path` when `canPlay` and the switch allow, otherwise
  // stops the back sound.
  void PlayBacksound(std::string_view path, bool canPlay);
  void Play(const std::shared_ptr<const SoundClip>& clip);

  // The output in use (opened now when none is).
  AudioOutput& Output();
  void SetOutput(std::unique_ptr<AudioOutput> output) { output_ = std::move(output); }

  void OnUpdate() override;

 private:
  std::unique_ptr<AudioOutput> output_;
  bool backSound_ = true;
  bool soundEffect_ = true;
};

}  // namespace Kestrel
