#pragma once

#include <memory>
#include <string>
#include <vector>

#include "shell/script/managers/sound_clip.h"

namespace Kestrel {

// Where the sound manager sends decoded samples: the machine's audio device
// through SDL when one exists, otherwise a silent device that keeps what it
// was given. Main thread only; the SDL device's own thread only reads the
// samples queued to it.
class AudioOutput {
 public:
  virtual ~AudioOutput() = default;
  // Plays `clip` once, over whatever else plays.
  virtual void PlayOnce(const std::shared_ptr<const SoundClip>& clip) = 0;
  // Plays `clip` over and over in place of the previous loop.
  virtual void PlayLoop(const std::shared_ptr<const SoundClip>& clip) = 0;
  virtual void StopLoop() = 0;
  // Once a frame: keeps the loop queued.
  virtual void Update() {}
  virtual std::string Name() const = 0;

  // SDL's default playback device, or the silent one when SDL finds none.
  static std::unique_ptr<AudioOutput> OpenDefault();
};

// Plays nothing; keeps every clip it was handed, samples and all, in order.
class SilentAudioOutput : public AudioOutput {
 public:
  struct Delivery {
    std::shared_ptr<const SoundClip> clip;
    std::vector<float> samples;  // what a device would have played
    bool loop = false;
  };

  void PlayOnce(const std::shared_ptr<const SoundClip>& clip) override { Deliver(clip, false); }
  void PlayLoop(const std::shared_ptr<const SoundClip>& clip) override {
    Deliver(clip, true);
    looping_ = clip;
  }
  void StopLoop() override { looping_.reset(); }
  std::string Name() const override { return "silent"; }

  const std::vector<Delivery>& Deliveries() const { return deliveries_; }
  const std::shared_ptr<const SoundClip>& Looping() const { return looping_; }

 private:
  void Deliver(const std::shared_ptr<const SoundClip>& clip, bool loop) {
    if (clip) deliveries_.push_back({clip, clip->samples, loop});
  }

  std::vector<Delivery> deliveries_;
  std::shared_ptr<const SoundClip> looping_;
};

}  // namespace Kestrel
