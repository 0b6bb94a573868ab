// Opening an asset bundle and instantiating its 200-node panel template,
// beside reading the same files (the scene description, the sprite sheet's
// PNG and records) from a plain folder and instantiating the same tree, as
// a ratio from one run. Both sides decode the PNG and parse the description
// each time, as a panel request does on a cold cache. Figures are the
// fastest of five runs, on one core.
#include <benchmark/benchmark.h>

#include <unistd.h>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "bench/common/run_times.h"
#include "bench/ui/frame_ratios.h"
#include "engine/raster/image.h"
#include "engine/runtime/runtime.h"
#include "engine/runtime/scene_object.h"
#include "engine/ui/scene_description.h"
#include "engine/ui/texture_atlas.h"
#include "shell/script/managers/asset_bundle.h"
#include "shell/script/managers/bundle_builder.h"

namespace {

namespace fs = std::filesystem;
constexpr int kNodes = 200;

// The source folder and the bundle packed from it, made once per process.
struct Fixture {
  Fixture() {
    folder = fs::temp_directory_path() / ("kestrel-bundle-bench-" + std::to_string(::getpid()));
    fs::create_directories(folder / "src");
    engine::Image sheet(256, 256, {90, 120, 200, 255});
    if (!sheet.SavePng(folder / "src" / "common.png")) std::abort();
    std::ofstream(folder / "src" / "common.json")
        << R"({"sprites": [{"name": "frame", "x": 0, "y": 0, "width": 64, "height": 64,
              "borderLeft": 8, "borderRight": 8, "borderTop": 8, "borderBottom": 8}]})";
    std::string children;
    for (int i = 0; i < kNodes - 1; ++i) {
      children += std::string(i == 0 ? "" : ",") + R"({"name": "Item)" + std::to_string(i) + R"(", "position": [0, )" +
                  std::to_string(-i * 10) +
                  R"(, 0], "components": [{"type": "AtlasSprite", "atlas": "common", "sprite": "frame",
                  "drawType": "Sliced", "width": 100, "height": 40}]})";
    }
    std::ofstream(folder / "src" / "ListPanel.scene.json")
        << R"({"name": "ListPanel", "components": [{"type": "DesignRoot"}], "children": [)" << children << "]}";
    bundle = folder / "list.ravelin";
    const engine::SceneDescriptionReader reader;
    if (!Kestrel::BuildBundle(folder / "src", bundle, reader)) std::abort();
  }
  ~Fixture() {
    std::error_code ignored;
    fs::remove_all(folder, ignored);
  }
  fs::path folder;
  fs::path bundle;
};

const Fixture& Files() {
  static const Fixture fixture;
  return fixture;
}

std::string ReadText(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

void BM_BundleOpenAndInstantiate(benchmark::State& state) {
  const Fixture& files = Files();
  engine::Runtime runtime;
  const engine::SceneDescriptionReader reader;
  for (auto _ : state) {
    auto bundle = Kestrel::AssetBundle::OpenFile(files.bundle);
    auto made = (*bundle)->LoadTemplate("ListPanel", reader);
    auto panel = made->Instantiate(runtime);
    if (!panel || panel->ChildCount() != kNodes - 1) state.SkipWithError("the panel did not build");
    runtime.DestroyNow(panel);
    (*bundle)->Unload(true);
  }
}

void BM_FolderReadAndInstantiate(benchmark::State& state) {
  const Fixture& files = Files();
  engine::Runtime runtime;
  const engine::SceneDescriptionReader reader;
  const fs::path source = files.folder / "src";
  for (auto _ : state) {
    auto atlas = engine::TextureAtlas::Load(source / "common.png", source / "common.json");
    engine::SceneAssets assets;
    assets.atlas = [&atlas](std::string_view name) -> std::shared_ptr<const engine::TextureAtlas> {
      return name == "common" ? *atlas : nullptr;
    };
    auto panel = reader.Build(runtime, ReadText(source / "ListPanel.scene.json"), assets);
    if (!panel || (*panel)->ChildCount() != kNodes - 1) state.SkipWithError("the panel did not build");
    runtime.DestroyNow(*panel);
  }
}

FRAME_BENCHMARK(BM_FolderReadAndInstantiate);
FRAME_BENCHMARK(BM_BundleOpenAndInstantiate);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  kestrel_bench::RunTimes reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const auto bundle = reporter.Seconds("BM_BundleOpenAndInstantiate");
  const auto folder = reporter.Seconds("BM_FolderReadAndInstantiate");
  if (bundle && folder) {
    std::printf("\n%d-node panel from a bundle: %.3f ms; from a plain folder: %.3f ms; bundle / folder = %.2fx\n",
                kNodes, *bundle * 1e3, *folder * 1e3,
                *reporter.Ratio("BM_BundleOpenAndInstantiate", "BM_FolderReadAndInstantiate"));
  }
  benchmark::Shutdown();
  return 0;
}
