#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine/raster/outcome.h"
#include "engine/ui/scene_description.h"
#include "shell/script/managers/asset_bundle.h"

namespace Kestrel {

// Builds an asset bundle from a folder. Each file below it becomes one asset
// named by its path relative to the folder, without the kind's suffix:
//
//   NAME.scene.json             template (a scene description)
//   NAME.png + NAME.json        sprite sheet (the PNG and its sprite records)
//   NAME.png                    texture
//   NAME.wav, NAME.ogg          sound
//   NAME.txt, NAME.json, NAME.lua  text (a JSON file with no PNG beside it)
//
// Hidden files and folders (a name starting with ".") are skipped. Every asset
// is checked the way the bundle reads it (the sheet's records fit its texture,
// the sound decodes), so a bundle that builds also loads. A template is built
// once with `reader`, the reader the shell builds templates with, against the
// folder's own sprite sheets and textures as the bundle would give them: an
// unknown component type, an unknown property or one of the wrong type, a
// missing atlas or sprite all stop the build, as they would stop the panel at
// run time. The check builds under an inactive object, so no component wakes.
// A file of another kind, a link, two files giving one asset name, or an
// asset that does not check stops the build with one line naming the file
// (and for a template the object, the component and the property).
//
// The zip is written next to OUT under a temporary name and renamed, so a
// failed build leaves no partial file. Entries carry a fixed time stamp, so the
// same folder always gives the same bytes. Main thread (templates are built
// into a runtime of the build's own).
struct BundleBuildResult {
  std::vector<BundleEntry> entries;  // in manifest order
  std::uintmax_t bytes = 0;          // the size of the written file
};

using BundleProgress = std::function<void(std::size_t done, std::size_t total, const std::string& asset)>;

engine::Outcome<BundleBuildResult> BuildBundle(const std::filesystem::path& sourceFolder,
                                               const std::filesystem::path& output,
                                               const engine::SceneDescriptionReader& reader,
                                               const BundleProgress& progress = {});

}  // namespace Kestrel
