#pragma once

#include <cstdint>
#include <span>
#include <string_view>

// The launch page's files, built into the program from shell/launch/page/scenes
// (the build writes their bytes into a generated source).
namespace Kestrel::launch_assets {

struct EmbeddedFile {
  const std::uint8_t* data;
  std::size_t size;
};

extern const EmbeddedFile LAUNCH_PAGE_JSON;
extern const EmbeddedFile LAUNCH_ATLAS_JSON;
extern const EmbeddedFile LAUNCH_ATLAS_PNG;

inline std::span<const std::uint8_t> Bytes(const EmbeddedFile& file) {
  return {file.data, file.size};
}
inline std::string_view Text(const EmbeddedFile& file) {
  return {reinterpret_cast<const char*>(file.data), file.size};
}

}  // namespace Kestrel::launch_assets
