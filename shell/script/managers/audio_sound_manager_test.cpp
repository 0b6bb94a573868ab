/*
 * Runs the sound manager end to end: WAV files are written, packed into a bundle, loaded through
 * the manager and played into a silent output that records what it is given. The checks read those
 * recorded deliveries, so decoding and the play switches are covered without a real device. One
 * case drives the same manager from a script.
 */
#include "shell/script/managers/audio_sound_manager.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "shell/script/managers/testing/script_managers_fixture.h"

namespace Kestrel {
namespace {

class AudioSoundManagerTest : public testing::ScriptManagersFixture {
 protected:
  void SetUp() override {
    ScriptManagersFixture::SetUp();
    // The numbers are channels, sample rate and frames, so the stereo click decodes to 2 x 300 =
    // 600 samples.
    sources.WriteWav("sound", "click", 2, 11025, 300);
    sources.WriteWav("sound", "bgm", 1, 8000, 800);
    PackBundle("sound", "audio/sound");
    sound = AppFacade::Instance()->AddManager<AudioSoundManager>(ManagerName::Sound);
    auto output = std::make_unique<SilentAudioOutput>();
    // The manager takes over the output below, so this plain pointer is kept to read the
    // deliveries afterwards.
    silent = output.get();
    sound->SetOutput(std::move(output));
  }

  AudioSoundManager* sound = nullptr;
  SilentAudioOutput* silent = nullptr;
};

TEST_F(AudioSoundManagerTest, ThePlayedClipsDecodedSamplesReachTheDevice) {
  const auto clip = sound->LoadAudioClip("audio/sound/click");
  ASSERT_NE(clip, nullptr);
  sound->Play(clip);
  ASSERT_EQ(silent->Deliveries().size(), 1u);
  const auto& delivered = silent->Deliveries()[0];
  EXPECT_FALSE(delivered.loop);
  EXPECT_EQ(delivered.clip->channels, 2);
  EXPECT_EQ(delivered.clip->sampleRate, 11025);
  ASSERT_EQ(delivered.samples.size(), 600u);
  for (int frame = 0; frame < 300; frame += 37) {
    for (int channel = 0; channel < 2; ++channel) {
      // Samples are interleaved by channel: frame 37, channel 1 is at index 37 * 2 + 1 = 75.
      EXPECT_NEAR(delivered.samples[static_cast<std::size_t>(frame * 2 + channel)],
                  testing::BundleSources::Sample(frame, channel), 1e-3);
    }
  }
}

TEST_F(AudioSoundManagerTest, TheSwitchesGateEffectsAndTheBackSound) {
  const auto clip = sound->LoadAudioClip("audio/sound/click");
  sound->SetSoundEffect(false);
  sound->Play(clip);
  EXPECT_TRUE(silent->Deliveries().empty());
  sound->PlayBacksound("audio/sound/bgm", true);
  ASSERT_EQ(silent->Deliveries().size(), 1u);
  EXPECT_TRUE(silent->Deliveries()[0].loop);
  EXPECT_EQ(silent->Looping()->name, "bgm");
  sound->PlayBacksound("audio/sound/bgm", false);
  EXPECT_EQ(silent->Looping(), nullptr);
  sound->SetBackSound(false);
  // The refused request must not reach the output at all, so the count below stays at the 1 from
  // the first start.
  sound->PlayBacksound("audio/sound/bgm", true);
  EXPECT_EQ(silent->Looping(), nullptr);
  EXPECT_EQ(silent->Deliveries().size(), 1u);
}

TEST_F(AudioSoundManagerTest, ClipsThatCannotBeFoundAreNone) {
  // In turn: an asset missing from a known bundle, an unknown bundle, and a path with no bundle
  // part.
  for (const char* path : {"audio/sound/none", "nobundle/click", "click"}) {
    EXPECT_EQ(sound->LoadAudioClip(path), nullptr) << path;
  }
}

TEST_F(AudioSoundManagerTest, ScriptsPlayThroughTheLiveManager) {
  EXPECT_EQ(Run(R"(
    local sound = Kestrel.LuaHelper.GetSoundManager()
    assert(sound:CanPlayBackSound() and sound:CanPlaySoundEffect())
    local clip = sound:LoadAudioClip('audio/sound/click')
    assert(clip.channels == 2 and clip.frequency == 11025)
    assert(sound:LoadAudioClip('audio/sound/none') == nil)
    sound:Play(clip)
    sound:PlayBacksound('audio/sound/bgm', true)
  )"),
            "");
  ASSERT_EQ(silent->Deliveries().size(), 2u);
  EXPECT_EQ(silent->Deliveries()[0].samples.size(), 600u);
  EXPECT_EQ(silent->Looping()->name, "bgm");
}

}  // namespace
}  // namespace Kestrel
