/*
 * Opens asset bundles by name, caches them, and hands out the templates, sprites and sound clips
 * inside. Every load goes through LoadBundle, which fills two maps keyed by lower-cased name: the
 * cache, and the reason for each failed open. The synchronous loads turn a missing bundle into an
 * exception through OpenedOrThrow. The asynchronous path instead starts a task that waits on a
 * frame-counting load, and both paths build their template in TemplateOf. Unloading calls Unload
 * on the bundle before dropping the cache entry. Textures packed with the app bypass the bundles
 * and come through ReadPackedResource.
 */
#include "shell/script/managers/resource_manager.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "engine/device/package_reader.h"
#include "engine/runtime/log.h"
#include "engine/runtime/task.h"
#include "shell/core/app_const.h"
#include "shell/core/util.h"

namespace Kestrel {

// Only 'A' to 'Z' change, whatever the locale, and the bytes of multi-byte UTF-8 characters pass
// through as they are. "UI/Login" becomes "ui/login", which serves as both cache key and file
// name.
std::string LowerAscii(std::string_view text) {
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
  return lower;
}

engine::Outcome<std::string> ReadPackedResource(std::string_view relative) {
  engine::PackageReader reader;
  const std::string location =
      Util::AppContentPath() + std::string(ResourceManager::PACKED_RESOURCE_FOLDER) + std::string(relative);
  auto read = reader.Read(location);
  if (!read) return engine::Outcome<std::string>::Failure(read.error);
  return std::move(read.content);
}

// The test matters because calling an empty std::function throws std::bad_function_call.
void ResourceManager::initialize(const std::function<void()>& func) {
  if (func) func();
}

std::shared_ptr<AssetBundle> ResourceManager::LoadBundle(std::string_view name) {
  std::string key = LowerAscii(name);
  // An entry holding null counts as a miss, so a bundle that failed earlier is tried on disk
  // again, while an open one is returned without touching the file.
  if (const auto cached = _loadedBundles.find(key); cached != _loadedBundles.end() && cached->second) {
    return cached->second;
  }
  const std::string file = Util::DataPath() + key + std::string(AppConst::ExtName);
  auto opened = AssetBundle::OpenFile(file);
  std::shared_ptr<AssetBundle> bundle = opened ? *opened : nullptr;
  // A missing file is the normal "not there yet"; only a file that is there
  // but does not read as a bundle is worth a line.
  if (!opened && std::filesystem::exists(file)) engine::Log::Warning(opened.error());
  // The failure map follows the latest attempt: success removes an old reason and failure
  // overwrites it, so a name cached as an open bundle has no stale error.
  if (opened) {
    _openFailures.erase(key);
  } else {
    _openFailures[key] = opened.error();
  }
  // The key is moved from here, so this must stay its last use. A failed open is stored too, as
  // null.
  _loadedBundles[std::move(key)] = bundle;
  return bundle;
}

std::string ResourceManager::OpenFailure(std::string_view name) const {
  const std::string key = LowerAscii(name);
  const auto found = _openFailures.find(key);
  if (found != _openFailures.end()) return found->second;
  return "not tried yet: " + Util::DataPath() + key + std::string(AppConst::ExtName);
}

void ResourceManager::PreloadBundle(std::string_view bundleName) {
  LoadBundle(bundleName);
}

std::shared_ptr<AssetBundle> ResourceManager::OpenedOrThrow(std::string_view bundleName) {
  // LoadBundle has just recorded its error under the same lower-cased key, so OpenFailure below
  // reports this very attempt, while the message quotes the name as the caller wrote it.
  auto bundle = LoadBundle(bundleName);
  if (!bundle) {
    throw std::runtime_error("cannot open asset bundle '" + std::string(bundleName) + "' (" + OpenFailure(bundleName) +
                             ")");
  }
  return bundle;
}

std::optional<engine::ObjectTemplate> ResourceManager::TemplateOf(AssetBundle& bundle,
                                                                  std::string_view assetName) const {
  const BundleEntry* entry = bundle.Find(assetName);
  // A missing asset or one of another kind gives none without a log line. Only a template entry
  // that then fails to load is logged.
  if (entry == nullptr || entry->kind != AssetKind::Template) return std::nullopt;
  auto loaded = bundle.LoadTemplate(assetName, reader_);
  if (!loaded) {
    engine::Log::Error(loaded.error());
    return std::nullopt;
  }
  return std::move(*loaded);
}

std::optional<engine::ObjectTemplate> ResourceManager::LoadAsset(std::string_view bundleName,
                                                                 std::string_view assetName) {
  return TemplateOf(*OpenedOrThrow(bundleName), assetName);
}

// Decides up front how many frames the load takes. A null bundle or unknown asset still gets one
// frame, so the caller sees completion later and never during this call.
engine::AsyncLoad<engine::ObjectTemplate> ResourceManager::LoadTemplateAsync(const std::shared_ptr<AssetBundle>& bundle,
                                                                             std::string_view assetName) {
  engine::AsyncLoad<engine::ObjectTemplate> pending;
  std::size_t frames = 1;
  if (bundle) {
    if (const BundleEntry* entry = bundle->Find(assetName)) {
      // Integer division plus the starting 1: an entry of 200000 bytes gives 200000 / 65536 = 3,
      // so 4 frames, and one under 65536 bytes gives 1.
      frames += static_cast<std::size_t>(entry->size / ASYNC_BYTES_PER_FRAME);
    }
  }
  ContinueTemplateLoad(pending, bundle, std::string(assetName), frames);
  return pending;
}

void ResourceManager::ContinueTemplateLoad(engine::AsyncLoad<engine::ObjectTemplate> load,
                                           std::shared_ptr<AssetBundle> bundle, std::string assetName,
                                           std::size_t frames) {
  // Each step runs in the delayed-call step of the next frame, which comes
  // before the frame resumes its tasks: a task waiting on the load goes on
  // in the frame the load completes, not one later.
  Schedule("LoadTemplateAsync", 0.0,
           [this, load, bundle = std::move(bundle), assetName = std::move(assetName), frames]() mutable {
             // The early steps only count down and the template is built in one go in the last.
             // With frames at 3, the steps see 3, 2 and 1, and the third completes the load.
             if (frames > 1) {
               ContinueTemplateLoad(std::move(load), std::move(bundle), std::move(assetName), frames - 1);
               return;
             }
             load.Complete(bundle ? TemplateOf(*bundle, assetName) : std::nullopt);
           });
}

// Parameters are taken by value because the coroutine outlives the call that started it, and views
// or references to the caller's strings would dangle after the first suspension.
engine::Task ResourceManager::StartLoadAsset(std::shared_ptr<AssetBundle> bundle, std::string assetName,
                                             TemplateCallback func, std::string parameter, std::string bundleName) {
  if (!bundle) {
    engine::Log::Error("cannot load '" + assetName + "': asset bundle '" + bundleName + "' could not be opened (" +
                       OpenFailure(bundleName) + ")");
    co_return;
  }
  auto load = LoadTemplateAsync(bundle, assetName);
  co_await engine::Until(load.Operation());
  // A load that found nothing ends here without calling the function, so a caller waiting for the
  // callback gets no sign of it.
  if (load.Result() && func) func(*load.Result(), parameter);
}

void ResourceManager::LoadAssetAsync(std::string_view bundleName, std::string_view assetName, TemplateCallback func,
                                     std::string parameter) {
  // Uses LoadBundle rather than OpenedOrThrow: a bundle that does not open is passed on as null
  // and logged by the task instead of thrown at the caller.
  auto bundle = LoadBundle(bundleName);
  StartTask(StartLoadAsset(std::move(bundle), std::string(assetName), std::move(func), std::move(parameter),
                           std::string(bundleName)));
}

std::optional<Sprite> ResourceManager::LoadSprite(std::string_view bundleName, std::string_view spriteSheetName,
                                                  std::string_view spriteName) {
  auto bundle = OpenedOrThrow(bundleName);
  const BundleEntry* entry = bundle->Find(spriteSheetName);
  if (entry == nullptr || entry->kind != AssetKind::SpriteSheet) return std::nullopt;
  auto sprites = bundle->LoadSprites(spriteSheetName);
  if (!sprites) {
    engine::Log::Error(sprites.error());
    return std::nullopt;
  }
  for (auto& sprite : *sprites) {
    // Sheet and sprite names are compared exactly, unlike bundle names. The vector is local, so
    // the match can be moved out.
    if (sprite.name == spriteName) return std::move(sprite);
  }
  return std::nullopt;
}

std::shared_ptr<const SoundClip> ResourceManager::LoadSound(std::string_view bundleName, std::string_view assetName) {
  auto bundle = OpenedOrThrow(bundleName);
  const BundleEntry* entry = bundle->Find(assetName);
  if (entry == nullptr || entry->kind != AssetKind::Sound) return nullptr;
  auto clip = bundle->LoadSound(assetName);
  if (!clip) {
    engine::Log::Error(clip.error());
    return nullptr;
  }
  return *clip;
}

void ResourceManager::UnloadBundle(std::string_view bundleName, bool unloadAllLoadedObjects) {
  // std::less<> on the map lets a string_view be looked up without building a string.
  const auto found = _loadedBundles.find(bundleName);
  if (found == _loadedBundles.end()) return;
  if (found->second) found->second->Unload(unloadAllLoadedObjects);
  _loadedBundles.erase(found);
}

void ResourceManager::UnloadBundle(const std::shared_ptr<AssetBundle>& bundle) {
  if (!bundle) return;
  bundle->Unload(true);
  for (auto it = _loadedBundles.begin(); it != _loadedBundles.end(); ++it) {
    if (it->second == bundle) {
      // Erasing invalidates the iterator, so the function must return before the loop advances it.
      _loadedBundles.erase(it);
      return;
    }
  }
}

Sprite ResourceManager::LoadSpriteFromResource(std::string_view name) {
  auto bytes = ReadPackedResource(std::string(name) + ".png");
  if (!bytes) throw std::runtime_error("no packed texture named '" + std::string(name) + "': " + bytes.error());
  // The span only views the string's storage, so `bytes` has to outlive the decoding.
  auto image = engine::Image::LoadPngFromBytes(
      std::span(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()), std::string(name) + ".png");
  if (!image) throw std::runtime_error("packed texture '" + std::string(name) + "': " + image.error());
  Sprite sprite;
  sprite.name = std::string(name);
  // The size is read before the image is moved into the shared texture below. Position and pivot
  // keep the defaults of Sprite.
  sprite.width = static_cast<float>(image->Width());
  sprite.height = static_cast<float>(image->Height());
  sprite.texture = std::make_shared<const engine::Image>(std::move(*image));
  return sprite;
}

void ResourceManager::DumpLoadedBundle() const {
  for (const auto& entry : _loadedBundles) Util::Log("Loaded bundle name ------------" + entry.first);
}

void ResourceManager::OnDestroy() {
  // Callers may still hold these bundles, so clearing the map alone would not unload them.
  for (auto& entry : _loadedBundles) {
    if (entry.second) entry.second->Unload(true);
  }
  _loadedBundles.clear();
  Util::Log("~ResourceManager was destroy!");
}

}  // namespace Kestrel
