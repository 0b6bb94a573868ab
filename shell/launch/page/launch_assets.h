#pragma once

#include "engine/runtime/embedded_file.h"

// The launch page's files, built into the program from shell/launch/page/scenes
// (kestrel_embed_files in this folder's CMakeLists.txt).
namespace Kestrel::launch_assets {

extern const engine::EmbeddedFile LAUNCH_PAGE_JSON;
extern const engine::EmbeddedFile LAUNCH_ATLAS_JSON;
extern const engine::EmbeddedFile LAUNCH_ATLAS_PNG;

}  // namespace Kestrel::launch_assets
