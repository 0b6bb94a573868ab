#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "engine/raster/outcome.h"

namespace Kestrel {

// A decoded sound: interleaved 32-bit float samples in -1..1, with the
// channel count and rate the file declares. Immutable once decoded; share it
// through shared_ptr. Any thread may read it.
struct SoundClip {
  std::string name;
  int channels = 0;
  int sampleRate = 0;
  std::int64_t frames = 0;
  std::vector<float> samples;  // frames * channels values

  double LengthSeconds() const { return sampleRate > 0 ? static_cast<double>(frames) / sampleRate : 0.0; }
};

// The most samples (frames times channels) one clip may decode to.
inline constexpr std::int64_t MAX_CLIP_SAMPLES = std::int64_t{16} << 20;

// Decodes WAV or Ogg Vorbis bytes held in memory (any format the sound file
// library reads). A failure names `name` and the library's reason; a file
// declaring more than MAX_CLIP_SAMPLES, no channels or no rate fails too.
engine::Outcome<SoundClip> DecodeSoundClip(std::string name, std::span<const std::uint8_t> bytes);

}  // namespace Kestrel
