#include "shell/script/managers/audio_output.h"

#include <SDL.h>

#include <filesystem>
#include <string>

#include "engine/runtime/log.h"

namespace Kestrel {
namespace {

// On a machine without a sound card node (a server, a container, CI) ALSA
// cannot play, and its library prints a page of errors to standard error when
// SDL tries it, itself or under sndio: SDL is then given its other drivers
// only, in its own order (the sound servers still reach a device elsewhere).
// SDL_AUDIODRIVER set in the environment wins over this, as over SDL's own
// choice.
void LeaveOutAlsaWithoutASoundCard() {
  std::error_code error;
  if (std::filesystem::exists("/dev/snd", error)) return;
  std::string drivers;
  for (int i = 0; i < SDL_GetNumAudioDrivers(); ++i) {
    const std::string name = SDL_GetAudioDriver(i);
    // "disk" and "dummy" are SDL's on request only.
    if (name == "alsa" || name == "sndio" || name == "disk" || name == "dummy") continue;
    drivers += (drivers.empty() ? "" : ",") + name;
  }
  if (!drivers.empty()) SDL_SetHintWithPriority(SDL_HINT_AUDIODRIVER, drivers.c_str(), SDL_HINT_DEFAULT);
}

// SDL's default playback device as 32-bit float stereo at 44.1 kHz; clips
// are converted to that on the main thread and queued.
class SdlAudioOutput : public AudioOutput {
 public:
  static std::unique_ptr<AudioOutput> Open() {
    LeaveOutAlsaWithoutASoundCard();
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
      SDL_TLSCleanup();
      return nullptr;
    }
    SDL_AudioSpec want{};
    want.freq = 44100;
    want.format = AUDIO_F32SYS;
    want.channels = 2;
    want.samples = 1024;
    SDL_AudioSpec have{};
    const SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (device == 0) {
      SDL_QuitSubSystem(SDL_INIT_AUDIO);
      SDL_TLSCleanup();
      return nullptr;
    }
    SDL_PauseAudioDevice(device, 0);
    return std::unique_ptr<AudioOutput>(new SdlAudioOutput(device, have));
  }

  ~SdlAudioOutput() override {
    SDL_CloseAudioDevice(device_);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    // SDL keeps this thread's error text and its other per-thread data until
    // the thread ends, and the main thread's outlives every leak check.
    SDL_TLSCleanup();
  }

  void PlayOnce(const std::shared_ptr<const SoundClip>& clip) override { Queue(clip); }
  void PlayLoop(const std::shared_ptr<const SoundClip>& clip) override {
    // The queue is shared; a new loop starts after what is queued already.
    looping_ = clip;
    Queue(clip);
  }
  void StopLoop() override { looping_.reset(); }
  void Update() override {
    // Less than a tenth of a second left: queue the loop again.
    const Uint32 lowWater = static_cast<Uint32>(format_.freq) * format_.channels * sizeof(float) / 10;
    if (looping_ && SDL_GetQueuedAudioSize(device_) < lowWater) Queue(looping_);
  }
  std::string Name() const override { return std::string("sdl:") + SDL_GetCurrentAudioDriver(); }

 private:
  SdlAudioOutput(SDL_AudioDeviceID device, SDL_AudioSpec format) : device_(device), format_(format) {}

  void Queue(const std::shared_ptr<const SoundClip>& clip) {
    if (!clip || clip->samples.empty()) return;
    SDL_AudioStream* stream = SDL_NewAudioStream(AUDIO_F32SYS, static_cast<Uint8>(clip->channels), clip->sampleRate,
                                                 format_.format, format_.channels, format_.freq);
    if (stream == nullptr) {
      engine::Log::Warning("cannot convert sound '" + clip->name + "': " + SDL_GetError());
      return;
    }
    SDL_AudioStreamPut(stream, clip->samples.data(), static_cast<int>(clip->samples.size() * sizeof(float)));
    SDL_AudioStreamFlush(stream);
    std::vector<std::uint8_t> converted(static_cast<std::size_t>(SDL_AudioStreamAvailable(stream)));
    const int got = SDL_AudioStreamGet(stream, converted.data(), static_cast<int>(converted.size()));
    SDL_FreeAudioStream(stream);
    if (got > 0) SDL_QueueAudio(device_, converted.data(), static_cast<Uint32>(got));
  }

  SDL_AudioDeviceID device_;
  SDL_AudioSpec format_;
  std::shared_ptr<const SoundClip> looping_;
};

}  // namespace

std::unique_ptr<AudioOutput> AudioOutput::OpenDefault() {
  if (auto device = SdlAudioOutput::Open()) return device;
  return std::make_unique<SilentAudioOutput>();
}

}  // namespace Kestrel
