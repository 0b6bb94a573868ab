// The UI toolkit on 1280x720 frames, beside one full-frame copy (the floor
// any renderer pays to hand a frame on), as ratios from one run:
//   - the launch page built from its scene description and drawn once, and
//     a steady frame of it with the progress line and bar changing;
//   - a 200-item scroll list (sliced background, icon and label per item in
//     a clipped panel) built and drawn once, and a steady frame while it
//     scrolls.
// A frame is geometry, draw calls and rasterizing: what the desktop host does
// every frame. Figures are the fastest of five runs, on one core.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bench/ui/frame_ratios.h"
#include "engine/raster/image.h"
#include "engine/runtime/runtime.h"
#include "engine/runtime/scene_object.h"
#include "engine/ui/atlas_sprite.h"
#include "engine/ui/scene_description.h"
#include "engine/ui/scroll_area.h"
#include "engine/ui/text_label.h"
#include "engine/ui/ui_frame.h"
#include "engine/ui/view_camera.h"

namespace {

using engine::Image;
using engine::ObjectRef;
using engine::Rgba8;

constexpr int kWidth = 1280;
constexpr int kHeight = 720;
constexpr Rgba8 kBackground{20, 20, 30, 255};

std::string ReadText(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// A full-screen picture, as launch pages have behind everything.
std::shared_ptr<const Image> BackgroundPicture() {
  auto picture = std::make_shared<Image>(kWidth, kHeight);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      picture->Set(x, y, {static_cast<std::uint8_t>(x / 5), static_cast<std::uint8_t>(y / 3), 120, 255});
    }
  }
  return picture;
}

// One runtime with a UI camera, the test atlas and the background picture.
struct Screen {
  Screen() {
    auto atlasLoad = engine::TextureAtlas::Load(std::string(KESTREL_SOURCE_DIR) + "/engine/ui/testdata/widgets.png",
                                                std::string(KESTREL_SOURCE_DIR) + "/engine/ui/testdata/widgets.json");
    if (!atlasLoad) std::fprintf(stderr, "%s\n", atlasLoad.error().c_str());
    atlas = atlasLoad ? *atlasLoad : nullptr;
    assets.atlas = [this](std::string_view) { return atlas; };
    assets.texture = [this](std::string_view) { return background; };
    camera = runtime.CreateObject("Camera")->AddComponent<engine::ViewCamera>().Get();
    camera->SetScreenSize(kWidth, kHeight);
  }

  ObjectRef Build(const std::string& description) {
    auto built = reader.Build(runtime, description, assets);
    if (!built) {
      std::fprintf(stderr, "%s\n", built.error().c_str());
      return {};
    }
    return *built;
  }
  void Render() { engine::RenderFrame(runtime, *camera, frame, kBackground); }

  engine::Runtime runtime;
  engine::SceneDescriptionReader reader;
  engine::SceneAssets assets;
  std::shared_ptr<const engine::TextureAtlas> atlas;
  std::shared_ptr<const Image> background = BackgroundPicture();
  engine::ViewCamera* camera = nullptr;
  Image frame{kWidth, kHeight};
};

std::string LaunchPage() {
  return ReadText(std::string(KESTREL_SOURCE_DIR) + "/bench/ui/launch_page.json");
}

// A list of 200 items of 600x80 in a 640x600 clipped, scrolling panel.
std::string ScrollList() {
  std::string items;
  for (int i = 0; i < 200; ++i) {
    if (i > 0) items += ",";
    items += R"({"name": "Item)" + std::to_string(i) + R"(", "position": [0, )" + std::to_string(260 - 90 * i) +
             R"(], "components": [{"type": "AtlasSprite", "atlas": "widgets", "sprite": "frame",
                "drawType": "Sliced", "width": 600, "height": 80}],
              "children": [
                {"name": "Icon", "position": [-250, 0], "components": [{"type": "AtlasSprite", "atlas": "widgets",
                  "sprite": "tile", "width": 56, "height": 56, "depth": 1}]},
                {"name": "Label", "position": [-200, 0], "components": [{"type": "TextLabel", "pivot": "Left",
                  "text": "第)" +
             std::to_string(i + 1) + R"(项 Item )" + std::to_string(i + 1) +
             R"(", "fontSize": 24, "overflow": "ResizeFreely", "colour": "#202040ff", "depth": 2}]}]})";
  }
  return R"({"name": "ListPage", "components": [{"type": "DesignRoot", "fitHeight": true},
             {"type": "WidgetPanel"}],
           "children": [{"name": "Background", "components": [{"type": "TextureWidget", "texture": "background",
                                                                "pixelPerfect": true}]},
             {"name": "List", "components": [{"type": "WidgetPanel", "depth": 1, "clipping": "Rectangle",
                                              "clipSize": [640, 600]},
                                             {"type": "ScrollArea", "movement": "Vertical"}],
              "children": [)" +
         items + "]}]}";
}

void FrameCopy(benchmark::State& state) {
  kestrel_bench::CopyFrames(state, kWidth, kHeight);
}

void BuildAndDrawOnce(benchmark::State& state, const std::string& description) {
  Screen screen;
  screen.runtime.DestroyNow(screen.Build(description));  // the glyphs are in the atlas from here on
  for (auto _ : state) {
    const ObjectRef page = screen.Build(description);
    screen.Render();
    benchmark::DoNotOptimize(screen.frame.Bytes().data());
    screen.runtime.DestroyNow(page);
  }
}

void LaunchPageBuild(benchmark::State& state) {
  BuildAndDrawOnce(state, LaunchPage());
}
void ScrollListBuild(benchmark::State& state) {
  BuildAndDrawOnce(state, ScrollList());
}

void LaunchPageFrame(benchmark::State& state) {
  Screen screen;
  const ObjectRef page = screen.Build(LaunchPage());
  auto progress = page->FindChild("Panel/Progress")->GetComponent<engine::TextLabel>();
  auto bar = page->FindChild("Panel/ProgressBarBG/Bar")->GetComponent<engine::AtlasSprite>();
  int done = 0;
  for (auto _ : state) {
    done = (done + 1) % 48;
    progress->SetText("更新进度:" + std::to_string(done) + "/48");
    bar->SetFillAmount(static_cast<float>(done) / 48.0f);
    screen.Render();
    benchmark::DoNotOptimize(screen.frame.Bytes().data());
  }
}

void ScrollListFrame(benchmark::State& state) {
  Screen screen;
  const ObjectRef page = screen.Build(ScrollList());
  auto scroll = page->FindChild("List")->GetComponent<engine::ScrollArea>();
  float step = 7;
  for (auto _ : state) {
    scroll->MoveRelative({0, step});
    if (scroll->ConstraintOffset().y != 0) step = -step;  // turn round at either end
    screen.Render();
    benchmark::DoNotOptimize(screen.frame.Bytes().data());
  }
}

FRAME_BENCHMARK(FrameCopy);
FRAME_BENCHMARK(LaunchPageBuild);
FRAME_BENCHMARK(LaunchPageFrame);
FRAME_BENCHMARK(ScrollListBuild);
FRAME_BENCHMARK(ScrollListFrame);

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--save-frames") {
    // Writes one frame of each scene, for a person to look at.
    for (const auto& [name, description] : {std::pair{"launch_page", LaunchPage()}, {"scroll_list", ScrollList()}}) {
      Screen screen;
      screen.Build(description);
      screen.Render();
      const std::string file = std::string(argv[2]) + "/" + name + ".png";
      if (auto saved = screen.frame.SavePng(file); !saved) std::fprintf(stderr, "%s\n", saved.error().c_str());
    }
    return 0;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  kestrel_bench::FastestReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\n1280x720 UI frames on one core, fastest of five runs:\n");
  if (const auto copy = reporter.seconds.find("FrameCopy"); copy != reporter.seconds.end()) {
    std::printf("%-52s %8.2f ms\n", "one full-frame copy (the floor)", copy->second * 1e3);
  }
  reporter.PrintAgainst("FrameCopy", "LaunchPageFrame", "launch page, one frame (progress changing)");
  reporter.PrintAgainst("FrameCopy", "LaunchPageBuild", "launch page built from its description, drawn once");
  reporter.PrintAgainst("FrameCopy", "ScrollListFrame", "200-item scroll list, one frame while scrolling");
  reporter.PrintAgainst("FrameCopy", "ScrollListBuild", "200-item scroll list built, drawn once");
  if (const auto frame = reporter.seconds.find("LaunchPageFrame"); frame != reporter.seconds.end()) {
    std::printf("launch page above 60 frames per second: %s\n", frame->second < 1.0 / 60 ? "yes" : "NO");
  }
  benchmark::Shutdown();
  return 0;
}
