/*
 * Turns a folder into one zip bundle in three passes: it plans the assets from the file names,
 * checks that each one loads, and only then writes the manifest and the files. The plan is a
 * sorted list that the later passes walk in order, so the manifest, the zip and the returned
 * entries agree. The checks share a lazily filled store of the folder's sheets and textures that
 * points into the plan, so the plan must not be resized while they run. Errors travel back as
 * text, and the first one ends the build.
 */
#include "shell/script/managers/bundle_builder.h"

#include <zip.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <system_error>

#include <nlohmann/json.hpp>

#include "engine/raster/image.h"
#include "engine/runtime/runtime.h"
#include "engine/runtime/scene_object.h"
#include "engine/ui/texture_atlas.h"
#include "shell/script/managers/sound_clip.h"

namespace Kestrel {
namespace {

namespace fs = std::filesystem;
using Result = engine::Outcome<BundleBuildResult>;

// 1980-01-01 00:00 UTC, the earliest time a zip entry can carry.
constexpr time_t kFixedEntryTime = 315532800;

// One asset to pack: its manifest entry and the files on disk behind it. `records` is set for
// sprite sheets and stays empty for the other kinds.
struct Planned {
  BundleEntry entry;
  fs::path file;
  fs::path records;
};

bool EndsWith(const std::string& text, std::string_view suffix) {
  // Strictly longer, so a name that is nothing but the suffix does not match and the stem cut from
  // a match is not empty.
  return text.size() > suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Cuts by the length of `suffix` alone and does not compare the text, so the caller must have
// matched the ending first.
std::string Stem(const std::string& relative, std::string_view suffix) {
  return relative.substr(0, relative.size() - suffix.size());
}

// Returns the reason on failure and nothing on success, so a result that tests true means the read
// failed. Binary mode keeps the bytes unchanged for the image and sound decoders.
std::optional<std::string> ReadAll(const fs::path& file, std::string& content) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return "cannot open " + file.string();
  content.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (in.bad()) return "cannot read " + file.string();
  return std::nullopt;
}

// A view, not a copy: `text` must outlive the span and stay unmodified while it is in use.
std::span<const std::uint8_t> AsBytes(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// The folder's sprite sheets and textures by asset name, loaded when a
// template first names them, as the bundle hands them to its templates.
class FolderAssets {
 public:
  // Keeps pointers to the elements of `planned`, so that vector must outlive this object and must
  // not grow or shrink meanwhile.
  explicit FolderAssets(const std::vector<Planned>& planned) {
    for (const Planned& item : planned) byName_.emplace(item.entry.name, &item);
  }

  // The callbacks capture `this` and fill its caches, so they must not be called after this object
  // is gone. They answer null for an unknown name, a name of another kind, or a file that does not
  // load.
  engine::SceneAssets Lookups() {
    engine::SceneAssets assets;
    assets.atlas = [this](std::string_view name) -> std::shared_ptr<const engine::TextureAtlas> {
      const Planned* item = Find(name, AssetKind::SpriteSheet);
      if (item == nullptr) return nullptr;
      auto& cached = atlases_[item->entry.name];
      if (!cached) {
        std::string png, records;
        if (ReadAll(item->file, png) || ReadAll(item->records, records)) return nullptr;
        auto atlas = engine::TextureAtlas::FromBytes(item->entry.name, AsBytes(png), records);
        // A sheet that does not parse leaves the cached pointer null, so the next request for it
        // reads the files again instead of getting a remembered failure.
        if (atlas) cached = *atlas;
      }
      return cached;
    };
    assets.texture = [this](std::string_view name) -> std::shared_ptr<const engine::Image> {
      const Planned* item = Find(name, AssetKind::Texture);
      if (item == nullptr) return nullptr;
      auto& cached = textures_[item->entry.name];
      if (!cached) {
        std::string png;
        if (ReadAll(item->file, png)) return nullptr;
        auto image = engine::Image::LoadPngFromBytes(AsBytes(png), item->file.string());
        if (image) cached = std::make_shared<const engine::Image>(std::move(*image));
      }
      return cached;
    };
    return assets;
  }

 private:
  const Planned* Find(std::string_view name, AssetKind kind) const {
    const auto found = byName_.find(name);
    // The kind must match too: a texture asked for as an atlas counts as not found.
    return found != byName_.end() && found->second->entry.kind == kind ? found->second : nullptr;
  }

  // `std::less<>` lets `Find` look up a `string_view` without building a string.
  std::map<std::string, const Planned*, std::less<>> byName_;
  std::map<std::string, std::shared_ptr<const engine::TextureAtlas>> atlases_;
  std::map<std::string, std::shared_ptr<const engine::Image>> textures_;
};

// Builds a template's description once, as a panel request builds it, under
// an inactive holder so that no component wakes; the reason it does not build.
std::optional<std::string> CheckTemplate(const std::string& file, const std::string& content,
                                         const engine::SceneDescriptionReader& reader, FolderAssets& assets) {
  const auto description = engine::SceneDescriptionReader::Parse(content);
  if (!description) return file + ": " + description.error();
  if (!(*description)->is_object()) return file + ": not a JSON object";
  const auto name = (*description)->find("name");
  if (name == (*description)->end() || !name->is_string()) return file + ": the scene description has no \"name\"";
  // Each check gets a runtime of its own, so objects from one template cannot be met by the next.
  engine::Runtime runtime;
  const engine::ObjectRef holder = runtime.CreateObject("template check");
  holder->SetActive(false);
  const auto built = reader.BuildParsed(runtime, **description, assets.Lookups(), holder.Get());
  // Destroyed before the result is examined, so the holder goes on the failure path as well.
  runtime.DestroyNow(holder);
  if (!built) return file + ": " + built.error();
  return std::nullopt;
}

// Checks that `planned` reads as its kind; the reason when it does not.
std::optional<std::string> Check(const Planned& planned, const engine::SceneDescriptionReader& reader,
                                 FolderAssets& assets) {
  std::string content;
  // Read for every kind, so a text file, which gets no further check, must at least be readable.
  if (auto error = ReadAll(planned.file, content)) return error;
  const std::string file = planned.file.string();
  switch (planned.entry.kind) {
    case AssetKind::Template:
      return CheckTemplate(file, content, reader, assets);
    case AssetKind::SpriteSheet: {
      std::string records;
      if (auto error = ReadAll(planned.records, records)) return error;
      auto atlas = engine::TextureAtlas::FromBytes(planned.entry.name, AsBytes(content), records);
      // The parser is given the asset name, not the path, so the file is put in front here. The
      // image and sound decoders below are given the path, and their errors are passed on as they
      // are.
      if (!atlas) return file + ": " + atlas.error();
      return std::nullopt;
    }
    case AssetKind::Texture: {
      auto image = engine::Image::LoadPngFromBytes(AsBytes(content), file);
      if (!image) return image.error();
      return std::nullopt;
    }
    case AssetKind::Sound: {
      auto clip = DecodeSoundClip(file, AsBytes(content));
      if (!clip) return clip.error();
      return std::nullopt;
    }
    case AssetKind::Text:
      return std::nullopt;
  }
  return std::nullopt;
}

// Lists the folder and decides from each file's suffix and neighbours what asset it becomes. It
// opens no file; a folder without usable files gives an empty plan, not an error.
engine::Outcome<std::vector<Planned>> Plan(const fs::path& source) {
  using PlanResult = engine::Outcome<std::vector<Planned>>;
  std::error_code error;
  if (!fs::is_directory(source, error)) return PlanResult::Failure(source.string() + ": not a folder");
  std::vector<std::string> files;
  fs::recursive_directory_iterator walk(source, fs::directory_options::none, error);
  if (error) return PlanResult::Failure("cannot list " + source.string() + ": " + error.message());
  for (auto it = walk; it != fs::recursive_directory_iterator(); it.increment(error)) {
    if (error) return PlanResult::Failure("cannot list " + source.string() + ": " + error.message());
    const std::string leaf = it->path().filename().string();
    // Tested before the link and file type checks, so a hidden link is skipped instead of stopping
    // the build.
    if (!leaf.empty() && leaf.front() == '.') {
      // Without this the walk would skip the hidden folder's own entry but still go down into it.
      if (it->is_directory()) it.disable_recursion_pending();
      continue;
    }
    // Must come before `is_directory`, which follows links and would take a link to a folder for a
    // folder.
    if (it->is_symlink()) return PlanResult::Failure(it->path().string() + ": links are not packed");
    if (it->is_directory()) continue;
    if (!it->is_regular_file()) return PlanResult::Failure(it->path().string() + ": not a regular file");
    files.push_back(fs::relative(it->path(), source).generic_string());
  }
  // Directory order differs between file systems; sorting makes the order of the manifest and the
  // zip depend on the names alone.
  std::sort(files.begin(), files.end());
  const std::set<std::string> present(files.begin(), files.end());

  std::vector<Planned> planned;
  std::map<std::string, std::string> fileOfName;
  for (const std::string& relative : files) {
    Planned item;
    item.file = source / relative;
    std::string name;
    // Tested before plain ".json", which such a name also ends with; otherwise "shop.scene.json"
    // would become a text asset called "shop.scene".
    if (EndsWith(relative, ".scene.json")) {
      item.entry.kind = AssetKind::Template;
      name = Stem(relative, ".scene.json");
    } else if (EndsWith(relative, ".png")) {
      name = Stem(relative, ".png");
      // The paths in `present` are relative to the source, so only a JSON file in the same folder
      // makes the PNG a sheet: "ui/a.png" needs "ui/a.json".
      if (present.contains(name + ".json")) {
        item.entry.kind = AssetKind::SpriteSheet;
        item.records = source / (name + ".json");
        item.entry.records = "assets/" + name + ".json";
      } else {
        item.entry.kind = AssetKind::Texture;
      }
    } else if (EndsWith(relative, ".wav") || EndsWith(relative, ".ogg")) {
      item.entry.kind = AssetKind::Sound;
      // `Stem` uses only the suffix's length, so one four-character placeholder serves both ".wav"
      // and ".ogg".
      name = Stem(relative, ".xxx");
    } else if (EndsWith(relative, ".json")) {
      name = Stem(relative, ".json");
      if (present.contains(name + ".png")) continue;  // the records of a sprite sheet
      item.entry.kind = AssetKind::Text;
    } else if (EndsWith(relative, ".txt") || EndsWith(relative, ".lua")) {
      item.entry.kind = AssetKind::Text;
      name = Stem(relative, ".xxx");
    } else {
      return PlanResult::Failure(item.file.string() +
                                 ": not a kind of asset a bundle holds (.scene.json, .png, .json, .wav, .ogg, "
                                 ".txt, .lua)");
    }
    if (!IsContainedEntryName(relative)) return PlanResult::Failure(item.file.string() + ": unusable entry name");
    // Names lose their suffix, so different files can clash: "a.lua" and "a.txt" both give "a".
    // With the sorted order, "a.txt" is the one reported and "a.lua" the one that has the name
    // already.
    const auto [existing, inserted] = fileOfName.emplace(name, relative);
    if (!inserted) {
      return PlanResult::Failure((source / relative).string() + ": gives the asset name '" + name + "' that " +
                                 existing->second + " gives already");
    }
    item.entry.name = name;
    item.entry.path = "assets/" + relative;
    item.entry.size = fs::file_size(item.file, error);
    planned.push_back(std::move(item));
  }
  return planned;
}

// Discarding drops pending changes without writing them, so an early return from the build leaves
// no archive at the output path.
struct ArchiveDiscarder {
  void operator()(zip_t* archive) const noexcept { zip_discard(archive); }
};

// Registers the file under `entryName`; libzip reads its content when the archive is closed, so
// the file must still be there then.
std::optional<std::string> AddFile(zip_t* archive, const std::string& entryName, const fs::path& file) {
  zip_source_t* source = zip_source_file(archive, file.c_str(), 0, -1);
  if (source == nullptr) return "cannot read " + file.string() + ": " + zip_strerror(archive);
  const zip_int64_t index = zip_file_add(archive, entryName.c_str(), source, ZIP_FL_ENC_UTF_8);
  if (index < 0) {
    // The archive owns the source only once the add succeeds; after a failed add it must be freed
    // here.
    zip_source_free(source);
    return "cannot add " + file.string() + ": " + zip_strerror(archive);
  }
  // Otherwise the entry would take the file's own modification time, and a fresh copy of the
  // folder would give different bytes.
  zip_file_set_mtime(archive, static_cast<zip_uint64_t>(index), kFixedEntryTime, 0);
  return std::nullopt;
}

}  // namespace

engine::Outcome<BundleBuildResult> BuildBundle(const fs::path& sourceFolder, const fs::path& output,
                                               const engine::SceneDescriptionReader& reader,
                                               const BundleProgress& progress) {
  auto planned = Plan(sourceFolder);
  if (!planned) return Result::Failure(planned.error());
  FolderAssets folderAssets(*planned);
  for (std::size_t i = 0; i < planned->size(); ++i) {
    // All checks finish before the output is touched, so a bad asset leaves an existing bundle as
    // it was.
    if (auto problem = Check((*planned)[i], reader, folderAssets)) return Result::Failure(*problem);
    // Reported after the check passed and counted from 1, so the last call has done equal to
    // total.
    if (progress) progress(i + 1, planned->size(), (*planned)[i].entry.name);
  }

  nlohmann::json assets = nlohmann::json::array();
  for (const auto& item : *planned) {
    nlohmann::json asset{
        {"name", item.entry.name}, {"type", std::string(AssetKindName(item.entry.kind))}, {"path", item.entry.path}};
    if (item.entry.kind == AssetKind::SpriteSheet) asset["records"] = item.entry.records;
    assets.push_back(std::move(asset));
  }
  const std::string manifest =
      nlohmann::json{{"format", AssetBundle::FORMAT}, {"version", AssetBundle::VERSION}, {"assets", assets}}.dump(1);

  // Beside the output, so the final rename stays within one folder and need not copy across file
  // systems.
  const fs::path temporary = output.string() + ".kestrel-bundle-tmp";
  std::error_code ignored;
  // ZIP_EXCL below refuses an existing file, so a leftover from an interrupted build has to go
  // first.
  fs::remove(temporary, ignored);
  int code = 0;
  std::unique_ptr<zip_t, ArchiveDiscarder> archive(zip_open(temporary.c_str(), ZIP_CREATE | ZIP_EXCL, &code));
  if (!archive) {
    // With no archive to ask, the message is built from the error code, and copied because it
    // belongs to the error object freed next.
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    const std::string why = zip_error_strerror(&error);
    zip_error_fini(&error);
    return Result::Failure("cannot write " + output.string() + ": " + why);
  }
  // The last argument 0 leaves the buffer with the caller: `manifest` is not copied and must live
  // until `zip_close` has written it.
  zip_source_t* manifestSource = zip_source_buffer(archive.get(), manifest.data(), manifest.size(), 0);
  const zip_int64_t manifestIndex = manifestSource == nullptr
                                        ? -1
                                        : zip_file_add(archive.get(), std::string(AssetBundle::MANIFEST_NAME).c_str(),
                                                       manifestSource, ZIP_FL_ENC_UTF_8);
  if (manifestIndex < 0) {
    if (manifestSource != nullptr) zip_source_free(manifestSource);
    return Result::Failure("cannot write " + output.string() + ": " + zip_strerror(archive.get()));
  }
  zip_file_set_mtime(archive.get(), static_cast<zip_uint64_t>(manifestIndex), kFixedEntryTime, 0);
  for (const auto& item : *planned) {
    if (auto problem = AddFile(archive.get(), item.entry.path, item.file)) return Result::Failure(*problem);
    if (item.entry.kind == AssetKind::SpriteSheet) {
      if (auto problem = AddFile(archive.get(), item.entry.records, item.records)) return Result::Failure(*problem);
    }
  }
  // The real writing happens here. On failure the archive stays open, so its error can still be
  // read and the deleter discards it on return.
  if (zip_close(archive.get()) != 0) {
    const std::string why = zip_strerror(archive.get());
    fs::remove(temporary, ignored);
    return Result::Failure("cannot write " + output.string() + ": " + why);
  }
  archive.release();  // zip_close freed it
  fs::rename(temporary, output, ignored);
  if (ignored) {
    // Taken before the removal, which reuses the same error code and would overwrite the reason.
    const std::string why = ignored.message();
    fs::remove(temporary, ignored);
    return Result::Failure("cannot write " + output.string() + ": " + why);
  }

  BundleBuildResult result;
  // Moves the entries out of the plan, so this has to stay after the last use of their names and
  // paths.
  for (auto& item : *planned) result.entries.push_back(std::move(item.entry));
  result.bytes = fs::file_size(output, ignored);
  return result;
}

}  // namespace Kestrel
