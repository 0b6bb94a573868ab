#include "shell/script/managers/asset_bundle.h"

#include <zip.h>

#include <fstream>
#include <iterator>
#include <set>
#include <utility>

#include <nlohmann/json.hpp>

#include "engine/runtime/log.h"

namespace Kestrel {
namespace {

constexpr std::pair<AssetKind, std::string_view> kKindNames[] = {
    {AssetKind::Template, "template"}, {AssetKind::SpriteSheet, "spritesheet"},
    {AssetKind::Sound, "sound"},       {AssetKind::Texture, "texture"},
    {AssetKind::Text, "text"},
};

struct ArchiveCloser {
  void operator()(zip_t* archive) const noexcept { zip_discard(archive); }
};

std::string Quoted(std::string_view text) {
  return "'" + std::string(text) + "'";
}

// The "atlas" and "texture" names the components of a scene description use.
// The description has passed the reader's limits, so the recursion is bounded.
void CollectAssetNames(const nlohmann::json& object, std::set<std::string>& atlases, std::set<std::string>& textures) {
  if (!object.is_object()) return;
  if (const auto components = object.find("components"); components != object.end() && components->is_array()) {
    for (const auto& component : *components) {
      if (!component.is_object()) continue;
      if (const auto atlas = component.find("atlas"); atlas != component.end() && atlas->is_string()) {
        atlases.insert(atlas->get<std::string>());
      }
      if (const auto texture = component.find("texture"); texture != component.end() && texture->is_string()) {
        textures.insert(texture->get<std::string>());
      }
    }
  }
  if (const auto children = object.find("children"); children != object.end() && children->is_array()) {
    for (const auto& child : *children) CollectAssetNames(child, atlases, textures);
  }
}

}  // namespace

std::string_view AssetKindName(AssetKind kind) {
  for (const auto& [value, name] : kKindNames) {
    if (value == kind) return name;
  }
  return "unknown";
}

std::optional<AssetKind> AssetKindByName(std::string_view name) {
  for (const auto& [value, text] : kKindNames) {
    if (text == name) return value;
  }
  return std::nullopt;
}

bool IsContainedEntryName(std::string_view name) {
  if (name.empty() || name.front() == '/') return false;
  if (name.find('\\') != std::string_view::npos || name.find('\0') != std::string_view::npos) return false;
  std::size_t start = 0;
  while (start <= name.size()) {
    const std::size_t end = std::min(name.find('/', start), name.size());
    const std::string_view part = name.substr(start, end - start);
    if (part.empty() || part == "." || part == "..") return false;
    start = end + 1;
  }
  return true;
}

// The bundle's bytes and the archive over them. The archive reads the
// buffer in place, so the bytes live as long as it does.
struct AssetBundle::Archive {
  std::vector<std::uint8_t> bytes;
  std::unique_ptr<zip_t, ArchiveCloser> zip;
  std::map<std::string, zip_uint64_t, std::less<>> indexByName;
};

AssetBundle::AssetBundle(std::string name, std::unique_ptr<Archive> archive)
    : name_(std::move(name)), archive_(std::move(archive)) {}

AssetBundle::~AssetBundle() = default;

engine::Outcome<std::shared_ptr<AssetBundle>> AssetBundle::OpenFile(const std::filesystem::path& file) {
  using Result = engine::Outcome<std::shared_ptr<AssetBundle>>;
  std::ifstream in(file, std::ios::binary);
  if (!in) return Result::Failure("cannot open asset bundle " + file.string() + ": no such file or not readable");
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  in.seekg(0, std::ios::beg);
  if (size < 0) return Result::Failure("cannot read asset bundle " + file.string());
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
  if (!in.read(reinterpret_cast<char*>(bytes.data()), size)) {
    return Result::Failure("cannot read asset bundle " + file.string());
  }
  return OpenBytes(file.string(), std::move(bytes));
}

engine::Outcome<std::shared_ptr<AssetBundle>> AssetBundle::OpenBytes(std::string name,
                                                                     std::vector<std::uint8_t> bytes) {
  using Result = engine::Outcome<std::shared_ptr<AssetBundle>>;
  const auto fail = [&name](const std::string& why) { return Result::Failure("asset bundle " + name + ": " + why); };
  auto archive = std::make_unique<Archive>();
  archive->bytes = std::move(bytes);
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_buffer_create(archive->bytes.data(), archive->bytes.size(), 0, &error);
  if (source == nullptr) {
    const std::string why = zip_error_strerror(&error);
    zip_error_fini(&error);
    return fail(why);
  }
  zip_t* opened = zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error);
  if (opened == nullptr) {
    zip_source_free(source);
    const std::string why = zip_error_strerror(&error);
    zip_error_fini(&error);
    return fail("not a bundle (" + why + ")");
  }
  zip_error_fini(&error);
  archive->zip.reset(opened);

  const zip_int64_t count = zip_get_num_entries(opened, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    const char* entryName = zip_get_name(opened, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW);
    if (entryName == nullptr) return fail("entry " + std::to_string(i) + " has no name");
    const std::string text(entryName);
    if (!IsContainedEntryName(text)) return fail("entry " + Quoted(text) + " leaves the bundle's folder");
    if (!archive->indexByName.emplace(text, static_cast<zip_uint64_t>(i)).second) {
      return fail("entry " + Quoted(text) + " is named twice");
    }
  }

  std::shared_ptr<AssetBundle> bundle(new AssetBundle(name, std::move(archive)));
  const auto manifestBytes = bundle->ReadEntry(std::string(MANIFEST_NAME));
  if (!manifestBytes) return fail(manifestBytes.error());
  const auto manifest = nlohmann::json::parse(manifestBytes->begin(), manifestBytes->end(), nullptr, false);
  if (manifest.is_discarded() || !manifest.is_object()) return fail("manifest.json is not a JSON object");
  const auto format = manifest.find("format");
  const auto version = manifest.find("version");
  if (format == manifest.end() || *format != FORMAT || version == manifest.end() || *version != VERSION) {
    return fail("manifest.json is not of format " + std::string(FORMAT) + " version " + std::to_string(VERSION));
  }
  const auto assets = manifest.find("assets");
  if (assets == manifest.end() || !assets->is_array()) return fail("manifest.json has no asset list");
  std::set<std::string, std::less<>> names;
  for (std::size_t i = 0; i < assets->size(); ++i) {
    const auto& item = (*assets)[i];
    const std::string where = "manifest.json asset " + std::to_string(i);
    if (!item.is_object()) return fail(where + " is not an object");
    const auto text = [&item](const char* key) -> std::optional<std::string> {
      const auto found = item.find(key);
      if (found == item.end() || !found->is_string()) return std::nullopt;
      return found->get<std::string>();
    };
    BundleEntry entry;
    const auto assetName = text("name");
    const auto type = text("type");
    const auto path = text("path");
    if (!assetName || assetName->empty()) return fail(where + " has no name");
    if (!type || !AssetKindByName(*type)) {
      return fail(where + " (" + Quoted(*assetName) + ") has an unknown type " + Quoted(type.value_or("")));
    }
    entry.name = *assetName;
    entry.kind = *AssetKindByName(*type);
    if (!names.insert(entry.name).second) return fail("asset " + Quoted(entry.name) + " is listed twice");
    const auto located = [&](const std::optional<std::string>& entryName) {
      return entryName && bundle->archive_->indexByName.contains(*entryName);
    };
    if (!located(path))
      return fail("asset " + Quoted(entry.name) + " names a missing entry " + Quoted(path.value_or("")));
    entry.path = *path;
    if (entry.kind == AssetKind::SpriteSheet) {
      const auto records = text("records");
      if (!located(records)) {
        return fail("sprite sheet " + Quoted(entry.name) + " names missing records " + Quoted(records.value_or("")));
      }
      entry.records = *records;
    }
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(bundle->archive_->zip.get(), bundle->archive_->indexByName.at(entry.path), 0, &stat) == 0 &&
        (stat.valid & ZIP_STAT_SIZE) != 0) {
      entry.size = stat.size;
    }
    bundle->entries_.push_back(std::move(entry));
  }
  return bundle;
}

const BundleEntry* AssetBundle::Find(std::string_view assetName) const {
  for (const auto& entry : entries_) {
    if (entry.name == assetName) return &entry;
  }
  return nullptr;
}

std::string AssetBundle::Where(std::string_view assetName) const {
  return "asset " + Quoted(assetName) + " of bundle " + name_;
}

engine::Outcome<const BundleEntry*> AssetBundle::EntryOfKind(std::string_view assetName, AssetKind kind) const {
  using Result = engine::Outcome<const BundleEntry*>;
  if (closed_) return Result::Failure(Where(assetName) + ": the bundle is unloaded");
  const BundleEntry* entry = Find(assetName);
  if (entry == nullptr) return Result::Failure(Where(assetName) + ": no such asset");
  if (entry->kind != kind) {
    return Result::Failure(Where(assetName) + " is a " + std::string(AssetKindName(entry->kind)) + ", not a " +
                           std::string(AssetKindName(kind)));
  }
  return entry;
}

engine::Outcome<std::vector<std::uint8_t>> AssetBundle::ReadEntry(const std::string& path) const {
  using Result = engine::Outcome<std::vector<std::uint8_t>>;
  const auto found = archive_->indexByName.find(path);
  if (found == archive_->indexByName.end()) return Result::Failure("no entry " + Quoted(path));
  zip_stat_t stat;
  zip_stat_init(&stat);
  if (zip_stat_index(archive_->zip.get(), found->second, 0, &stat) != 0 || (stat.valid & ZIP_STAT_SIZE) == 0) {
    return Result::Failure("entry " + Quoted(path) + " has no size");
  }
  const std::uint64_t limit = path == MANIFEST_NAME ? MAX_MANIFEST_SIZE : MAX_ENTRY_SIZE;
  if (stat.size > limit) {
    return Result::Failure("entry " + Quoted(path) + " declares " + std::to_string(stat.size) +
                           " bytes, more than the limit of " + std::to_string(limit));
  }
  zip_file_t* file = zip_fopen_index(archive_->zip.get(), found->second, 0);
  if (file == nullptr) {
    return Result::Failure("cannot read entry " + Quoted(path) + ": " + zip_strerror(archive_->zip.get()));
  }
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(stat.size));
  const zip_int64_t read = zip_fread(file, bytes.data(), bytes.size());
  std::uint8_t extra = 0;
  const zip_int64_t more = read >= 0 ? zip_fread(file, &extra, 1) : 0;
  std::string why = read < 0 || more < 0 ? zip_file_strerror(file) : "";
  zip_fclose(file);
  if (read < 0 || more < 0) return Result::Failure("cannot read entry " + Quoted(path) + ": " + why);
  if (static_cast<std::uint64_t>(read) != stat.size || more != 0) {
    return Result::Failure("entry " + Quoted(path) + " does not hold the " + std::to_string(stat.size) +
                           " bytes it declares");
  }
  return bytes;
}

engine::Outcome<engine::ObjectTemplate> AssetBundle::LoadTemplate(std::string_view assetName,
                                                                  const engine::SceneDescriptionReader& reader) {
  using Result = engine::Outcome<engine::ObjectTemplate>;
  const auto entry = EntryOfKind(assetName, AssetKind::Template);
  if (!entry) return Result::Failure(entry.error());
  const auto bytes = ReadEntry((*entry)->path);
  if (!bytes) return Result::Failure(Where(assetName) + ": " + bytes.error());
  const auto description = engine::SceneDescriptionReader::Parse(
      std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
  if (!description) return Result::Failure(Where(assetName) + ": " + description.error());
  // The description's atlases and textures are the bundle's own assets of
  // those names. They are loaded now and kept by the template, so a template
  // loaded before the bundle is unloaded without its objects still builds.
  std::set<std::string> atlasNames;
  std::set<std::string> textureNames;
  CollectAssetNames(**description, atlasNames, textureNames);
  auto atlases = std::make_shared<std::map<std::string, std::shared_ptr<const engine::TextureAtlas>, std::less<>>>();
  auto textures = std::make_shared<std::map<std::string, std::shared_ptr<const engine::Image>, std::less<>>>();
  // A name the bundle lacks fails when the template is built; an asset the
  // bundle has that does not load (a texture past the size limit, a broken
  // sheet) fails this load, with its own error.
  for (const auto& name : atlasNames) {
    if (Find(name) == nullptr) continue;
    auto atlas = LoadAtlas(name);
    if (!atlas) return Result::Failure(Where(assetName) + ": " + atlas.error());
    atlases->emplace(name, *atlas);
  }
  for (const auto& name : textureNames) {
    if (Find(name) == nullptr) continue;
    auto texture = LoadTexture(name);
    if (!texture) return Result::Failure(Where(assetName) + ": " + texture.error());
    textures->emplace(name, *texture);
  }
  engine::SceneAssets assets;
  assets.atlas = [atlases](std::string_view name) -> std::shared_ptr<const engine::TextureAtlas> {
    const auto found = atlases->find(name);
    return found != atlases->end() ? found->second : nullptr;
  };
  assets.texture = [textures](std::string_view name) -> std::shared_ptr<const engine::Image> {
    const auto found = textures->find(name);
    return found != textures->end() ? found->second : nullptr;
  };
  auto made = reader.MakeTemplate(*description, std::move(assets));
  if (!made) return Result::Failure(Where(assetName) + ": " + made.error());
  engine::ObjectTemplate inner = std::move(*made);
  return engine::ObjectTemplate(inner.Name(), [inner, unloaded = unloaded_, where = Where(assetName)](
                                                  engine::Runtime& runtime, engine::SceneObject* parent) {
    if (*unloaded) {
      engine::Log::Error("cannot instantiate " + where + ": the bundle was unloaded with its loaded objects");
      return engine::ObjectRef{};
    }
    return inner.Instantiate(runtime, parent);
  });
}

engine::Outcome<std::shared_ptr<const engine::TextureAtlas>> AssetBundle::LoadAtlas(std::string_view assetName) {
  using Result = engine::Outcome<std::shared_ptr<const engine::TextureAtlas>>;
  const auto entry = EntryOfKind(assetName, AssetKind::SpriteSheet);
  if (!entry) return Result::Failure(entry.error());
  if (const auto cached = atlases_.find(assetName); cached != atlases_.end()) return cached->second;
  const auto png = ReadEntry((*entry)->path);
  if (!png) return Result::Failure(Where(assetName) + ": " + png.error());
  const auto records = ReadEntry((*entry)->records);
  if (!records) return Result::Failure(Where(assetName) + ": " + records.error());
  auto atlas = engine::TextureAtlas::FromBytes(
      std::string(assetName), *png, std::string_view(reinterpret_cast<const char*>(records->data()), records->size()));
  if (!atlas) return Result::Failure(Where(assetName) + ": " + atlas.error());
  atlases_.emplace(std::string(assetName), *atlas);
  return *atlas;
}

engine::Outcome<std::vector<Sprite>> AssetBundle::LoadSprites(std::string_view sheetName) {
  using Result = engine::Outcome<std::vector<Sprite>>;
  const auto atlas = LoadAtlas(sheetName);
  if (!atlas) return Result::Failure(atlas.error());
  std::vector<Sprite> sprites;
  for (const auto& record : (*atlas)->Sprites()) {
    Sprite sprite;
    sprite.name = record.name;
    sprite.texture = (*atlas)->Texture();
    sprite.atlas = *atlas;
    sprite.x = static_cast<float>(record.x);
    sprite.y = static_cast<float>(record.y);
    sprite.width = static_cast<float>(record.width);
    sprite.height = static_cast<float>(record.height);
    sprites.push_back(std::move(sprite));
  }
  return sprites;
}

engine::Outcome<std::shared_ptr<const SoundClip>> AssetBundle::LoadSound(std::string_view assetName) {
  using Result = engine::Outcome<std::shared_ptr<const SoundClip>>;
  const auto entry = EntryOfKind(assetName, AssetKind::Sound);
  if (!entry) return Result::Failure(entry.error());
  if (const auto cached = sounds_.find(assetName); cached != sounds_.end()) return cached->second;
  const auto bytes = ReadEntry((*entry)->path);
  if (!bytes) return Result::Failure(Where(assetName) + ": " + bytes.error());
  auto clip = DecodeSoundClip(std::string(assetName), *bytes);
  if (!clip) return Result::Failure(Where(assetName) + ": " + clip.error());
  auto shared = std::make_shared<const SoundClip>(std::move(*clip));
  sounds_.emplace(std::string(assetName), shared);
  return shared;
}

engine::Outcome<std::shared_ptr<const engine::Image>> AssetBundle::LoadTexture(std::string_view assetName) {
  using Result = engine::Outcome<std::shared_ptr<const engine::Image>>;
  const auto entry = EntryOfKind(assetName, AssetKind::Texture);
  if (!entry) return Result::Failure(entry.error());
  if (const auto cached = textures_.find(assetName); cached != textures_.end()) return cached->second;
  const auto bytes = ReadEntry((*entry)->path);
  if (!bytes) return Result::Failure(Where(assetName) + ": " + bytes.error());
  auto image = engine::Image::LoadPngFromBytes(*bytes, Where(assetName));
  if (!image) return Result::Failure(image.error());
  auto shared = std::make_shared<const engine::Image>(std::move(*image));
  textures_.emplace(std::string(assetName), shared);
  return shared;
}

engine::Outcome<std::string> AssetBundle::LoadText(std::string_view assetName) {
  using Result = engine::Outcome<std::string>;
  const auto entry = EntryOfKind(assetName, AssetKind::Text);
  if (!entry) return Result::Failure(entry.error());
  const auto bytes = ReadEntry((*entry)->path);
  if (!bytes) return Result::Failure(Where(assetName) + ": " + bytes.error());
  return std::string(bytes->begin(), bytes->end());
}

void AssetBundle::Unload(bool unloadAllLoadedObjects) {
  closed_ = true;
  if (unloadAllLoadedObjects) {
    *unloaded_ = true;
    atlases_.clear();
    sounds_.clear();
    textures_.clear();
  }
  archive_->zip.reset();
  archive_->bytes.clear();
  archive_->bytes.shrink_to_fit();
}

}  // namespace Kestrel
