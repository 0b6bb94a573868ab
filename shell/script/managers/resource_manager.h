#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "engine/lua/script_function.h"
#include "engine/runtime/async_load.h"
#include "engine/runtime/object_template.h"
#include "engine/ui/scene_description.h"
#include "shell/core/base.h"
#include "shell/script/managers/asset_bundle.h"

namespace Kestrel {

// The asset bundle manager, registered as "ResourceManager": opens bundles
// from the framework data folder (`Util::DataPath()` + lower-cased name +
// `AppConst::ExtName`), keeps each open in a cache under its lower-cased
// name, and hands out the templates, sprites and sound clips inside them.
//
// A bundle that cannot be opened is cached as none (nullptr), so the next
// `LoadBundle` of that name tries the file again. The synchronous loads on
// such a bundle throw std::runtime_error naming the bundle and the file tried
// (scripts get it as the call's error); a missing asset or one of another
// type gives none.
//
// Asynchronous loads complete on a later frame, a template of bigger bytes
// on a later one (one frame per ASYNC_BYTES_PER_FRAME, at least one), so two
// loads from one bundle may complete out of request order; each calls its
// own function in completion order. A load completes in the delayed-call
// step of its frame, before that frame's tasks resume, so a task waiting on
// it goes on in the same frame. Callbacks run on the main thread in the
// task step of a frame; none runs after the manager is destroyed, and the
// task holds its function until it ends.
//
// Ownership: the manager owns the cached bundles; destroying it unloads
// every one with its loaded objects. Main thread only.
class ResourceManager : public Manager {
 public:
  static constexpr std::size_t ASYNC_BYTES_PER_FRAME = 64 * 1024;
  // The folder of the app's own packed resources under `Util::AppContentPath()`.
  static constexpr std::string_view PACKED_RESOURCE_FOLDER = "Resources/";

  using TemplateCallback = std::function<void(const engine::ObjectTemplate&, const std::string& parameter)>;

  void initialize(const std::function<void()>& func);
  std::shared_ptr<AssetBundle> LoadBundle(std::string_view name);
  // Why the last `LoadBundle(name)` gave none, naming the file it tried
  // ("cannot open asset bundle DATA/demo.ravelin: no such file or not
  // readable"); the file it would try when it has not tried yet.
  std::string OpenFailure(std::string_view name) const;
  void PreloadBundle(std::string_view bundleName);
  std::optional<engine::ObjectTemplate> LoadAsset(std::string_view bundleName, std::string_view assetName);
  void LoadAssetAsync(std::string_view bundleName, std::string_view assetName, TemplateCallback func,
                      std::string parameter);
  std::optional<Sprite> LoadSprite(std::string_view bundleName, std::string_view spriteSheetName,
                                   std::string_view spriteName);
  std::shared_ptr<const SoundClip> LoadSound(std::string_view bundleName, std::string_view assetName);
  // By the name as given (not lower-cased).
  void UnloadBundle(std::string_view bundleName, bool unloadAllLoadedObjects);
  void UnloadBundle(const std::shared_ptr<AssetBundle>& bundle);
  // Throws std::runtime_error when no packed texture has that name.
  Sprite LoadSpriteFromResource(std::string_view name);
  void DumpLoadedBundle() const;

  // The load behind `LoadAssetAsync`, for shell code that waits itself (the
  // panel manager): completes with the template, or with nothing for a
  // missing asset, one of another type or a bundle that is none.
  engine::AsyncLoad<engine::ObjectTemplate> LoadTemplateAsync(const std::shared_ptr<AssetBundle>& bundle,
                                                              std::string_view assetName);
  // A template from the bundle, or none with the reason written to the log.
  std::optional<engine::ObjectTemplate> TemplateOf(AssetBundle& bundle, std::string_view assetName) const;

  // The scene-description reader templates are built with; other subsystems
  // register their component types on it.
  engine::SceneDescriptionReader& DescriptionReader() { return reader_; }

  // The cache, for diagnostics and tests: lower-cased name to bundle or none.
  const std::map<std::string, std::shared_ptr<AssetBundle>, std::less<>>& LoadedBundles() const {
    return _loadedBundles;
  }

  void OnDestroy() override;

 private:
  std::shared_ptr<AssetBundle> OpenedOrThrow(std::string_view bundleName);
  // Completes `load` `frames` frames from now.
  void ContinueTemplateLoad(engine::AsyncLoad<engine::ObjectTemplate> load, std::shared_ptr<AssetBundle> bundle,
                            std::string assetName, std::size_t frames);
  engine::Task StartLoadAsset(std::shared_ptr<AssetBundle> bundle, std::string assetName, TemplateCallback func,
                              std::string parameter, std::string bundleName);

  std::map<std::string, std::shared_ptr<AssetBundle>, std::less<>> _loadedBundles;
  // By lower-cased name: the opener's error for each bundle cached as none.
  std::map<std::string, std::string, std::less<>> _openFailures;
  engine::SceneDescriptionReader reader_;
};

// The bytes of a file packed inside the app (`Util::AppContentPath()` +
// PACKED_RESOURCE_FOLDER + `relative`), or the reason it cannot be read.
engine::Outcome<std::string> ReadPackedResource(std::string_view relative);

// Lower-cases ASCII letters.
std::string LowerAscii(std::string_view text);

}  // namespace Kestrel
