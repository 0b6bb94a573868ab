/*
 * Turns sound paths into clips from the resource manager and passes them to an output opened on
 * first need. Switching the back sound off stops the loop at once; switching it on starts nothing
 * until the next PlayBacksound.
 */
#include "shell/script/managers/audio_sound_manager.h"

#include <exception>

#include "engine/runtime/log.h"
#include "shell/script/managers/resource_manager.h"

namespace Kestrel {

std::shared_ptr<const SoundClip> AudioSoundManager::LoadAudioClip(std::string_view path) {
  // Splits at the last slash, so "ui/sounds/click" means asset "click" of bundle "ui/sounds".
  const auto slash = path.rfind('/');
  if (slash == std::string_view::npos) {
    engine::Log::Warning("no sound '" + std::string(path) + "': expected <bundle>/<asset>");
    return nullptr;
  }
  auto* resources = ResManager();
  if (resources == nullptr) return nullptr;
  try {
    return resources->LoadSound(path.substr(0, slash), path.substr(slash + 1));
  } catch (const std::exception& error) {
    engine::Log::Warning(std::string("no sound '") + std::string(path) + "': " + error.what());
    return nullptr;
  }
}

void AudioSoundManager::SetBackSound(bool on) {
  backSound_ = on;
  if (!on && output_) output_->StopLoop();
}

void AudioSoundManager::PlayBacksound(std::string_view path, bool canPlay) {
  if (!canPlay || !backSound_) {
    // Uses output_ rather than Output(), so that stopping does not open a device.
    if (output_) output_->StopLoop();
    return;
  }
  // A clip that cannot be loaded leaves the previous loop playing.
  if (auto clip = LoadAudioClip(path)) Output().PlayLoop(clip);
}

void AudioSoundManager::Play(const std::shared_ptr<const SoundClip>& clip) {
  if (clip && soundEffect_) Output().PlayOnce(clip);
}

AudioOutput& AudioSoundManager::Output() {
  if (!output_) output_ = AudioOutput::OpenDefault();
  return *output_;
}

void AudioSoundManager::OnUpdate() {
  if (output_) output_->Update();
}

}  // namespace Kestrel
