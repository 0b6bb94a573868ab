#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/raster/image.h"
#include "engine/raster/outcome.h"
#include "engine/runtime/object_template.h"
#include "engine/ui/scene_description.h"
#include "engine/ui/texture_atlas.h"
#include "shell/script/managers/sound_clip.h"

namespace Kestrel {

// The kinds of asset a bundle holds.
enum class AssetKind { Template, SpriteSheet, Sound, Texture, Text };
std::string_view AssetKindName(AssetKind kind);
std::optional<AssetKind> AssetKindByName(std::string_view name);

// One asset as the manifest lists it. `path` is the zip entry of its bytes;
// a sprite sheet also names the entry of its sprite records.
struct BundleEntry {
  std::string name;
  AssetKind kind = AssetKind::Text;
  std::string path;
  std::string records;
  std::uint64_t size = 0;  // the uncompressed size the archive declares for `path`
};

// A sprite: a rectangle of a texture in pixels (y from the top, as the PNG
// stores rows), its pivot as a fraction of the rectangle and the pixels per
// world unit. Sprites of a sheet share the sheet's atlas.
struct Sprite {
  std::string name;
  std::shared_ptr<const engine::Image> texture;
  std::shared_ptr<const engine::TextureAtlas> atlas;  // null for a sprite made from a plain texture
  float x = 0;
  float y = 0;
  float width = 0;
  float height = 0;
  float pivotX = 0.5f;
  float pivotY = 0.5f;
  float pixelsPerUnit = 100;
};

// An asset bundle: one zip file ("<name>.ravelin") holding "manifest.json"
//
//   {"format": "kestrel-asset-bundle", "version": 1,
//    "assets": [{"name": "LoginPanel", "type": "template", "path": "assets/LoginPanel.scene.json"},
//               {"name": "common", "type": "spritesheet", "path": "assets/common.png",
//                "records": "assets/common.json"},
//               {"name": "click", "type": "sound", "path": "assets/click.wav"}, ...]}
//
// and the entries it names. Types: "template" (a scene description), "spritesheet"
// (PNG + sprite records, its sprites the sub-assets), "sound" (WAV or Ogg),
// "texture" (PNG) and "text".
//
// Opening checks the whole archive and gives none (a failed outcome) for
// anything that is not a well-formed bundle: not a zip, truncated, an entry
// named twice, an entry name that is absolute or climbs out of the archive
// ("../x", "/x", "a\x"), a manifest that is missing, too big, not JSON, has
// an unknown type, a duplicate asset name or names a missing entry. Loads
// check each asset: one whose declared size passes MAX_ENTRY_SIZE, whose bytes
// are not what its type says, or that is of another type fails that one
// load with an error naming the bundle and the asset; the bundle stays usable.
//
// Loaded assets are cached in the bundle. `Unload(true)` also unloads what
// was loaded: templates loaded from it instantiate nothing from then on.
// After either form of `Unload` no further load succeeds.
//
// Threads: main thread only (templates build scene objects).
class AssetBundle : public std::enable_shared_from_this<AssetBundle> {
 public:
  static constexpr std::string_view FORMAT = "kestrel-asset-bundle";
  static constexpr int VERSION = 1;
  static constexpr std::string_view MANIFEST_NAME = "manifest.json";
  static constexpr std::uint64_t MAX_MANIFEST_SIZE = std::uint64_t{1} << 20;
  static constexpr std::uint64_t MAX_ENTRY_SIZE = std::uint64_t{64} << 20;

  static engine::Outcome<std::shared_ptr<AssetBundle>> OpenFile(const std::filesystem::path& file);
  // `name` names the bundle in errors.
  static engine::Outcome<std::shared_ptr<AssetBundle>> OpenBytes(std::string name, std::vector<std::uint8_t> bytes);

  ~AssetBundle();
  AssetBundle(const AssetBundle&) = delete;
  AssetBundle& operator=(const AssetBundle&) = delete;

  const std::string& Name() const { return name_; }
  const std::vector<BundleEntry>& Entries() const { return entries_; }
  const BundleEntry* Find(std::string_view assetName) const;
  // False once `Unload` ran.
  bool IsLoaded() const { return !closed_; }

  engine::Outcome<engine::ObjectTemplate> LoadTemplate(std::string_view assetName,
                                                       const engine::SceneDescriptionReader& reader);
  engine::Outcome<std::shared_ptr<const engine::TextureAtlas>> LoadAtlas(std::string_view assetName);
  // The sheet's sprites, in record order.
  engine::Outcome<std::vector<Sprite>> LoadSprites(std::string_view sheetName);
  engine::Outcome<std::shared_ptr<const SoundClip>> LoadSound(std::string_view assetName);
  engine::Outcome<std::shared_ptr<const engine::Image>> LoadTexture(std::string_view assetName);
  engine::Outcome<std::string> LoadText(std::string_view assetName);

  void Unload(bool unloadAllLoadedObjects);

 private:
  struct Archive;
  AssetBundle(std::string name, std::unique_ptr<Archive> archive);

  engine::Outcome<const BundleEntry*> EntryOfKind(std::string_view assetName, AssetKind kind) const;
  engine::Outcome<std::vector<std::uint8_t>> ReadEntry(const std::string& path) const;
  std::string Where(std::string_view assetName) const;

  std::string name_;
  std::unique_ptr<Archive> archive_;
  std::vector<BundleEntry> entries_;
  std::map<std::string, std::shared_ptr<const engine::TextureAtlas>, std::less<>> atlases_;
  std::map<std::string, std::shared_ptr<const SoundClip>, std::less<>> sounds_;
  std::map<std::string, std::shared_ptr<const engine::Image>, std::less<>> textures_;
  // Shared with the templates loaded from this bundle; true once they are unloaded.
  std::shared_ptr<bool> unloaded_ = std::make_shared<bool>(false);
  bool closed_ = false;
};

// Whether `name` is a relative entry name that stays inside the archive:
// not empty, no leading "/", no "\", no NUL, no "." or ".." or empty part.
bool IsContainedEntryName(std::string_view name);

}  // namespace Kestrel
