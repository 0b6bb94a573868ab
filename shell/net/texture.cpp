#include "shell/net/texture.h"

#include <limits>
#include <memory>

// Only the two formats that servers send; the other decoders stay out.
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_NO_STDIO
#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>

namespace Kestrel {

bool Texture::LoadImage(std::span<const std::uint8_t> file) {
  width_ = 0;
  height_ = 0;
  pixels_.clear();
  if (file.empty() || file.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) return false;
  int width = 0;
  int height = 0;
  int channels = 0;
  const std::unique_ptr<stbi_uc, void (*)(void*)> decoded(
      stbi_load_from_memory(file.data(), static_cast<int>(file.size()), &width, &height, &channels, 4),
      stbi_image_free);
  if (!decoded) return false;
  const auto size = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
  pixels_.assign(decoded.get(), decoded.get() + size);
  width_ = width;
  height_ = height;
  return true;
}

}  // namespace Kestrel
