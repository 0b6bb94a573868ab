#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine/raster/outcome.h"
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
// is checked the way the bundle reads it (the description parses, the sheet's
// records fit its texture, the sound decodes), so a bundle that builds also
// loads. A file of another kind, a link, two files giving one asset name, or
// an asset that does not check stops the build with one line naming the file.
//
// The zip is written next to OUT under a temporary name and renamed, so a
// failed build leaves no partial file. Entries carry a fixed time stamp, so the
// same folder always gives the same bytes. Any thread.
struct BundleBuildResult {
  std::vector<BundleEntry> entries;  // in manifest order
  std::uintmax_t bytes = 0;          // the size of the written file
};

using BundleProgress = std::function<void(std::size_t done, std::size_t total, const std::string& asset)>;

engine::Outcome<BundleBuildResult> BuildBundle(const std::filesystem::path& sourceFolder,
                                               const std::filesystem::path& output,
                                               const BundleProgress& progress = {});

}  // namespace Kestrel
