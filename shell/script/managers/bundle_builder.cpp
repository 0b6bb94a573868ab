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
#include "engine/ui/texture_atlas.h"
#include "shell/script/managers/sound_clip.h"

namespace Kestrel {
namespace {

namespace fs = std::filesystem;
using Result = engine::Outcome<BundleBuildResult>;

// 1980-01-01 00:00 UTC, the earliest time a zip entry can carry.
constexpr time_t kFixedEntryTime = 315532800;

struct Planned {
  BundleEntry entry;
  fs::path file;
  fs::path records;
};

bool EndsWith(const std::string& text, std::string_view suffix) {
  return text.size() > suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

std::string Stem(const std::string& relative, std::string_view suffix) {
  return relative.substr(0, relative.size() - suffix.size());
}

std::optional<std::string> ReadAll(const fs::path& file, std::string& content) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return "cannot open " + file.string();
  content.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (in.bad()) return "cannot read " + file.string();
  return std::nullopt;
}

std::span<const std::uint8_t> AsBytes(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Checks that `planned` reads as its kind; the reason when it does not.
std::optional<std::string> Check(const Planned& planned) {
  std::string content;
  if (auto error = ReadAll(planned.file, content)) return error;
  const std::string file = planned.file.string();
  switch (planned.entry.kind) {
    case AssetKind::Template: {
      const auto json = nlohmann::json::parse(content, nullptr, false);
      if (json.is_discarded() || !json.is_object()) return file + ": not a JSON object";
      const auto name = json.find("name");
      if (name == json.end() || !name->is_string()) return file + ": the scene description has no \"name\"";
      return std::nullopt;
    }
    case AssetKind::SpriteSheet: {
      std::string records;
      if (auto error = ReadAll(planned.records, records)) return error;
      auto atlas = engine::TextureAtlas::FromBytes(planned.entry.name, AsBytes(content), records);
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
    if (!leaf.empty() && leaf.front() == '.') {
      if (it->is_directory()) it.disable_recursion_pending();
      continue;
    }
    if (it->is_symlink()) return PlanResult::Failure(it->path().string() + ": links are not packed");
    if (it->is_directory()) continue;
    if (!it->is_regular_file()) return PlanResult::Failure(it->path().string() + ": not a regular file");
    files.push_back(fs::relative(it->path(), source).generic_string());
  }
  std::sort(files.begin(), files.end());
  const std::set<std::string> present(files.begin(), files.end());

  std::vector<Planned> planned;
  std::map<std::string, std::string> fileOfName;
  for (const std::string& relative : files) {
    Planned item;
    item.file = source / relative;
    std::string name;
    if (EndsWith(relative, ".scene.json")) {
      item.entry.kind = AssetKind::Template;
      name = Stem(relative, ".scene.json");
    } else if (EndsWith(relative, ".png")) {
      name = Stem(relative, ".png");
      if (present.contains(name + ".json")) {
        item.entry.kind = AssetKind::SpriteSheet;
        item.records = source / (name + ".json");
        item.entry.records = "assets/" + name + ".json";
      } else {
        item.entry.kind = AssetKind::Texture;
      }
    } else if (EndsWith(relative, ".wav") || EndsWith(relative, ".ogg")) {
      item.entry.kind = AssetKind::Sound;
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

struct ArchiveDiscarder {
  void operator()(zip_t* archive) const noexcept { zip_discard(archive); }
};

std::optional<std::string> AddFile(zip_t* archive, const std::string& entryName, const fs::path& file) {
  zip_source_t* source = zip_source_file(archive, file.c_str(), 0, -1);
  if (source == nullptr) return "cannot read " + file.string() + ": " + zip_strerror(archive);
  const zip_int64_t index = zip_file_add(archive, entryName.c_str(), source, ZIP_FL_ENC_UTF_8);
  if (index < 0) {
    zip_source_free(source);
    return "cannot add " + file.string() + ": " + zip_strerror(archive);
  }
  zip_file_set_mtime(archive, static_cast<zip_uint64_t>(index), kFixedEntryTime, 0);
  return std::nullopt;
}

}  // namespace

engine::Outcome<BundleBuildResult> BuildBundle(const fs::path& sourceFolder, const fs::path& output,
                                               const BundleProgress& progress) {
  auto planned = Plan(sourceFolder);
  if (!planned) return Result::Failure(planned.error());
  for (std::size_t i = 0; i < planned->size(); ++i) {
    if (auto problem = Check((*planned)[i])) return Result::Failure(*problem);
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

  const fs::path temporary = output.string() + ".kestrel-bundle-tmp";
  std::error_code ignored;
  fs::remove(temporary, ignored);
  int code = 0;
  std::unique_ptr<zip_t, ArchiveDiscarder> archive(zip_open(temporary.c_str(), ZIP_CREATE | ZIP_EXCL, &code));
  if (!archive) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    const std::string why = zip_error_strerror(&error);
    zip_error_fini(&error);
    return Result::Failure("cannot write " + output.string() + ": " + why);
  }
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
  if (zip_close(archive.get()) != 0) {
    const std::string why = zip_strerror(archive.get());
    fs::remove(temporary, ignored);
    return Result::Failure("cannot write " + output.string() + ": " + why);
  }
  archive.release();  // zip_close freed it
  fs::rename(temporary, output, ignored);
  if (ignored) {
    const std::string why = ignored.message();
    fs::remove(temporary, ignored);
    return Result::Failure("cannot write " + output.string() + ": " + why);
  }

  BundleBuildResult result;
  for (auto& item : *planned) result.entries.push_back(std::move(item.entry));
  result.bytes = fs::file_size(output, ignored);
  return result;
}

}  // namespace Kestrel
