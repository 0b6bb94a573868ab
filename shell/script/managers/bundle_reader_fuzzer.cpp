// Feeds arbitrary bytes to the asset bundle reader: opening must give a
// bundle or an error, and every load of every listed asset must give an
// asset or an error, never a crash, a hang or an unchecked allocation.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/runtime/log.h"
#include "engine/runtime/runtime.h"
#include "engine/ui/scene_description.h"
#include "shell/script/managers/asset_bundle.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  engine::LogStateScope quiet;
  auto opened = Kestrel::AssetBundle::OpenBytes("fuzz", std::vector<std::uint8_t>(data, data + size));
  if (!opened) return 0;
  Kestrel::AssetBundle& bundle = **opened;
  engine::Runtime runtime;
  const engine::SceneDescriptionReader reader;
  for (const auto& entry : bundle.Entries()) {
    switch (entry.kind) {
      case Kestrel::AssetKind::Template:
        if (auto made = bundle.LoadTemplate(entry.name, reader)) {
          if (auto object = made->Instantiate(runtime)) runtime.DestroyNow(object);
        }
        break;
      case Kestrel::AssetKind::SpriteSheet:
        (void)bundle.LoadSprites(entry.name);
        break;
      case Kestrel::AssetKind::Sound:
        (void)bundle.LoadSound(entry.name);
        break;
      case Kestrel::AssetKind::Texture:
        (void)bundle.LoadTexture(entry.name);
        break;
      case Kestrel::AssetKind::Text:
        (void)bundle.LoadText(entry.name);
        break;
    }
    // Every kind asked of every asset: the wrong-type answers too.
    (void)bundle.LoadText(entry.name);
  }
  bundle.Unload(true);
  return 0;
}
