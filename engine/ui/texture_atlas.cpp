#include "engine/ui/texture_atlas.h"

#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

namespace engine {
namespace {

Outcome<std::vector<SpriteRecord>> ReadSprites(const std::string& name, std::string_view text, const Image& texture,
                                               bool& premultiplied) {
  using Result = Outcome<std::vector<SpriteRecord>>;
  const auto json = nlohmann::json::parse(text, nullptr, false);
  if (json.is_discarded() || !json.is_object()) return Result::Failure("atlas " + name + ": not a JSON object");
  premultiplied = json.value("premultipliedAlpha", false);
  const auto sprites = json.find("sprites");
  if (sprites == json.end() || !sprites->is_array()) return Result::Failure("atlas " + name + ": no \"sprites\" list");
  std::vector<SpriteRecord> records;
  for (const auto& entry : *sprites) {
    SpriteRecord record;
    try {
      record.name = entry.at("name").get<std::string>();
      record.x = entry.at("x").get<int>();
      record.y = entry.at("y").get<int>();
      record.width = entry.at("width").get<int>();
      record.height = entry.at("height").get<int>();
      record.borderLeft = entry.value("borderLeft", 0);
      record.borderRight = entry.value("borderRight", 0);
      record.borderTop = entry.value("borderTop", 0);
      record.borderBottom = entry.value("borderBottom", 0);
    } catch (const nlohmann::json::exception& error) {
      return Result::Failure("atlas " + name + ": bad sprite record " + entry.dump() + ": " + error.what());
    }
    const std::string where = "atlas " + name + ", sprite '" + record.name + "'";
    if (record.x < 0 || record.y < 0 || record.width <= 0 || record.height <= 0 ||
        record.x + record.width > texture.Width() || record.y + record.height > texture.Height()) {
      return Result::Failure(where + ": rectangle " + std::to_string(record.x) + "," + std::to_string(record.y) + " " +
                             std::to_string(record.width) + "x" + std::to_string(record.height) +
                             " is not inside the " + std::to_string(texture.Width()) + "x" +
                             std::to_string(texture.Height()) + " texture");
    }
    if (record.borderLeft < 0 || record.borderRight < 0 || record.borderTop < 0 || record.borderBottom < 0 ||
        record.borderLeft + record.borderRight > record.width ||
        record.borderTop + record.borderBottom > record.height) {
      return Result::Failure(where + ": borders do not fit inside the sprite");
    }
    records.push_back(std::move(record));
  }
  return records;
}

}  // namespace

TextureAtlas::TextureAtlas(std::string name, std::shared_ptr<const Image> texture, std::vector<SpriteRecord> sprites,
                           bool premultipliedAlpha)
    : name_(std::move(name)),
      texture_(std::move(texture)),
      sprites_(std::move(sprites)),
      premultipliedAlpha_(premultipliedAlpha) {}

const SpriteRecord* TextureAtlas::Find(std::string_view name) const {
  for (const auto& sprite : sprites_) {
    if (sprite.name == name) return &sprite;
  }
  return nullptr;
}

Outcome<std::shared_ptr<const TextureAtlas>> TextureAtlas::FromBytes(std::string name,
                                                                     std::span<const std::uint8_t> png,
                                                                     std::string_view json) {
  using Result = Outcome<std::shared_ptr<const TextureAtlas>>;
  auto image = Image::LoadPngFromBytes(png, name + " texture");
  if (!image) return Result::Failure("atlas " + name + ": " + image.error());
  bool premultiplied = false;
  auto sprites = ReadSprites(name, json, *image, premultiplied);
  if (!sprites) return Result::Failure(sprites.error());
  return std::shared_ptr<const TextureAtlas>(
      std::make_shared<TextureAtlas>(std::move(name), std::make_shared<const Image>(std::move(image).value()),
                                     std::move(sprites).value(), premultiplied));
}

Outcome<std::shared_ptr<const TextureAtlas>> TextureAtlas::Load(const std::filesystem::path& png,
                                                                const std::filesystem::path& json) {
  using Result = Outcome<std::shared_ptr<const TextureAtlas>>;
  std::ifstream jsonFile(json, std::ios::binary);
  if (!jsonFile) return Result::Failure("cannot read atlas description " + json.string());
  std::ostringstream text;
  text << jsonFile.rdbuf();
  auto image = Image::LoadPng(png);
  if (!image) return Result::Failure(image.error());
  bool premultiplied = false;
  const std::string name = json.stem().string();
  auto sprites = ReadSprites(json.string(), text.str(), *image, premultiplied);
  if (!sprites) return Result::Failure(sprites.error());
  return std::shared_ptr<const TextureAtlas>(std::make_shared<TextureAtlas>(
      name, std::make_shared<const Image>(std::move(image).value()), std::move(sprites).value(), premultiplied));
}

}  // namespace engine
