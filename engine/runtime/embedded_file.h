#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace engine {

// A file built into the program (kestrel_embed_files in
// cmake/KestrelEmbeddedFiles.cmake): its bytes are constants of the program,
// so they live as long as it does and are never written.
struct EmbeddedFile {
  const std::uint8_t* data;
  std::size_t size;

  std::span<const std::uint8_t> Bytes() const { return {data, size}; }
  std::string_view Text() const { return {reinterpret_cast<const char*>(data), size}; }
};

}  // namespace engine
