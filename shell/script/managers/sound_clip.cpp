#include "shell/script/managers/sound_clip.h"

#include <sndfile.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace Kestrel {
namespace {

// The bytes as a seekable file for the library's virtual I/O.
struct MemoryFile {
  std::span<const std::uint8_t> bytes;
  sf_count_t position = 0;
};

sf_count_t Length(void* user) {
  return static_cast<sf_count_t>(static_cast<MemoryFile*>(user)->bytes.size());
}

sf_count_t Seek(sf_count_t offset, int whence, void* user) {
  auto& file = *static_cast<MemoryFile*>(user);
  const auto size = static_cast<sf_count_t>(file.bytes.size());
  sf_count_t target = offset;
  if (whence == SEEK_CUR) target = file.position + offset;
  if (whence == SEEK_END) target = size + offset;
  if (target < 0 || target > size) return -1;
  file.position = target;
  return file.position;
}

sf_count_t Read(void* destination, sf_count_t count, void* user) {
  auto& file = *static_cast<MemoryFile*>(user);
  const auto size = static_cast<sf_count_t>(file.bytes.size());
  const sf_count_t available = std::max<sf_count_t>(0, size - file.position);
  const sf_count_t taken = std::clamp<sf_count_t>(count, 0, available);
  if (taken > 0) std::memcpy(destination, file.bytes.data() + file.position, static_cast<std::size_t>(taken));
  file.position += taken;
  return taken;
}

sf_count_t Write(const void*, sf_count_t, void*) {
  return 0;
}
sf_count_t Tell(void* user) {
  return static_cast<MemoryFile*>(user)->position;
}

struct SoundFileCloser {
  void operator()(SNDFILE* file) const noexcept { sf_close(file); }
};

}  // namespace

engine::Outcome<SoundClip> DecodeSoundClip(std::string name, std::span<const std::uint8_t> bytes) {
  using Result = engine::Outcome<SoundClip>;
  MemoryFile memory{bytes, 0};
  SF_VIRTUAL_IO io{Length, Seek, Read, Write, Tell};
  SF_INFO info{};
  std::unique_ptr<SNDFILE, SoundFileCloser> file(sf_open_virtual(&io, SFM_READ, &info, &memory));
  if (!file) return Result::Failure("cannot decode sound '" + name + "': " + sf_strerror(nullptr));
  if (info.channels <= 0 || info.samplerate <= 0 || info.frames < 0) {
    return Result::Failure("cannot decode sound '" + name + "': it declares " + std::to_string(info.channels) +
                           " channels at " + std::to_string(info.samplerate) + " Hz");
  }
  if (info.frames > MAX_CLIP_SAMPLES / info.channels) {
    return Result::Failure("cannot decode sound '" + name + "': it declares " + std::to_string(info.frames) +
                           " frames, more than " + std::to_string(MAX_CLIP_SAMPLES) + " samples");
  }
  SoundClip clip;
  clip.name = std::move(name);
  clip.channels = info.channels;
  clip.sampleRate = info.samplerate;
  clip.samples.resize(static_cast<std::size_t>(info.frames * info.channels));
  const sf_count_t read = sf_readf_float(file.get(), clip.samples.data(), info.frames);
  if (read < 0) return Result::Failure("cannot decode sound '" + clip.name + "': " + sf_strerror(file.get()));
  // A file shorter than its header says keeps the frames that are really there.
  clip.frames = read;
  clip.samples.resize(static_cast<std::size_t>(read * info.channels));
  return clip;
}

}  // namespace Kestrel
