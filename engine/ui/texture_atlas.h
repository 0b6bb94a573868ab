#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/raster/image.h"
#include "engine/raster/outcome.h"

namespace engine {

// One sprite of an atlas, in whole pixels of the atlas texture. `y` and
// `borderTop` are measured from the top of the texture (rows as the PNG
// stores them); the borders are the widths of the nine-slice edges.
struct SpriteRecord {
  std::string name;
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  int borderLeft = 0;
  int borderRight = 0;
  int borderTop = 0;
  int borderBottom = 0;

  friend bool operator==(const SpriteRecord&, const SpriteRecord&) = default;
};

// A texture with named sprites: a PNG file and a JSON description
//
//   {"premultipliedAlpha": false,
//    "sprites": [{"name": "button", "x": 0, "y": 0, "width": 64, "height": 32,
//                 "borderLeft": 8, "borderRight": 8, "borderTop": 8, "borderBottom": 8}]}
//
// (the borders may be left out; they default to 0). Loading checks every
// record against the texture, so a sprite that reaches outside it, or whose
// borders are wider than itself, is an error naming the sprite.
//
// Immutable once loaded; share it through shared_ptr. Any thread may read it.
class TextureAtlas {
 public:
  TextureAtlas(std::string name, std::shared_ptr<const Image> texture, std::vector<SpriteRecord> sprites,
               bool premultipliedAlpha);

  static Outcome<std::shared_ptr<const TextureAtlas>> Load(const std::filesystem::path& png,
                                                           const std::filesystem::path& json);
  // The same from bytes (an asset bundle's entries); `name` names the atlas in errors.
  static Outcome<std::shared_ptr<const TextureAtlas>> FromBytes(std::string name, std::span<const std::uint8_t> png,
                                                                std::string_view json);

  const std::string& Name() const { return name_; }
  const std::shared_ptr<const Image>& Texture() const { return texture_; }
  bool PremultipliedAlpha() const { return premultipliedAlpha_; }
  const std::vector<SpriteRecord>& Sprites() const { return sprites_; }
  // The record named `name`, or null.
  const SpriteRecord* Find(std::string_view name) const;

 private:
  std::string name_;
  std::shared_ptr<const Image> texture_;
  std::vector<SpriteRecord> sprites_;
  bool premultipliedAlpha_ = false;
};

}  // namespace engine
