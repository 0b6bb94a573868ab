// A 10,000-entry list scrolled for 600 frames at 1280x720, two ways, beside
// one full-frame copy measured in the same run:
//   - recycled: a wrapping grid of 7 rows (one entry per row) whose item
//     callback writes each moved row's label;
//   - live: one scene object (sliced background and label) per entry, all
//     under the same clipped, scrolling panel.
// Each frame is the runtime's frame, one scroll step and the UI drawn into
// the frame. Printed per frame: the median and slowest wall time and the
// heap allocations (operator new calls), and the ratio of the medians.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "engine/raster/image.h"
#include "engine/runtime/runtime.h"
#include "engine/runtime/scene_object.h"
#include "engine/ui/atlas_sprite.h"
#include "engine/ui/design_root.h"
#include "engine/ui/scroll_area.h"
#include "engine/ui/text_label.h"
#include "engine/ui/texture_atlas.h"
#include "engine/ui/ui_frame.h"
#include "engine/ui/view_camera.h"
#include "engine/ui/widget_panel.h"
#include "shell/ui/wrap_vertical_grid.h"

namespace {
std::atomic<long> allocations{0};
}  // namespace

// Every allocation of the process goes through here, so a frame's count is
// the difference of two reads.
void* operator new(std::size_t size) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
  throw std::bad_alloc();
}
void operator delete(void* memory) noexcept {
  std::free(memory);
}
void operator delete(void* memory, std::size_t) noexcept {
  std::free(memory);
}

namespace {

using engine::ObjectRef;

constexpr int kWidth = 1280;
constexpr int kHeight = 720;
constexpr int kEntries = 10000;
constexpr int kFrames = 600;
constexpr float kCellHeight = 100;
constexpr float kStep = 25;  // units the list moves each frame

struct Figures {
  double medianMs = 0;
  double slowestMs = 0;
  double allocationsPerFrame = 0;
};

// A screen with a 640x600 clipped, vertically scrolling list; entries are
// 600x90 sliced frames with a label, one per 100 units.
struct ListScreen {
  ListScreen() {
    auto loaded = engine::TextureAtlas::Load(std::string(KESTREL_SOURCE_DIR) + "/engine/ui/testdata/widgets.png",
                                             std::string(KESTREL_SOURCE_DIR) + "/engine/ui/testdata/widgets.json");
    if (!loaded) std::fprintf(stderr, "%s\n", loaded.error().c_str());
    atlas = loaded ? *loaded : nullptr;
    camera = runtime.CreateObject("Camera")->AddComponent<engine::ViewCamera>().Get();
    camera->SetScreenSize(kWidth, kHeight);
    auto root = runtime.CreateObject("UI");
    auto design = root->AddComponent<engine::DesignRoot>();
    design->SetFitHeight(false);
    design->UpdateScale();
    root->AddComponent<engine::WidgetPanel>();
    list = runtime.CreateObject("List", root.Get());
    auto panel = list->AddComponent<engine::WidgetPanel>();
    panel->SetDepth(1);
    panel->SetClipping(engine::PanelClipping::Rectangle);
    panel->SetClipRegion({0, 0}, {640, 600});
    scroll = list->AddComponent<engine::ScrollArea>().Get();
    scroll->restrictWithinPanel = false;
    content = runtime.CreateObject("Content", list.Get());
    content->SetLocalPosition({0, 255, 0});
  }

  ObjectRef AddEntry(const std::string& text, float y) {
    auto entry = runtime.CreateObject("Entry", content.Get());
    entry->SetLocalPosition({0, y, 0});
    auto background = entry->AddComponent<engine::AtlasSprite>();
    background->SetAtlas(atlas);
    background->SetSpriteName("frame");
    background->SetDrawType(engine::SpriteDrawType::Sliced);
    background->SetSize(600, 90);
    auto labelObject = runtime.CreateObject("Label", entry.Get());
    labelObject->SetLocalPosition({-280, 0, 0});
    auto label = labelObject->AddComponent<engine::TextLabel>();
    label->SetPivot(engine::Pivot::Left);
    label->SetOverflow(engine::LabelOverflow::ResizeFreely);
    label->SetFontSize(24);
    label->SetColour({0.1f, 0.1f, 0.25f, 1});
    label->SetDepth(1);
    label->SetText(text);
    return entry;
  }

  Figures Scroll() {
    runtime.RunFrame(1.0 / 60);  // first runs
    std::vector<double> frameMs;
    frameMs.reserve(kFrames);
    const long allocationsBefore = allocations.load();
    for (int i = 0; i < kFrames; ++i) {
      const auto start = std::chrono::steady_clock::now();
      runtime.RunFrame(1.0 / 60);
      scroll->MoveRelative({0, kStep});
      engine::RenderFrame(runtime, *camera, frame, {20, 20, 30, 255});
      frameMs.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    const long frameAllocations = allocations.load() - allocationsBefore;
    std::sort(frameMs.begin(), frameMs.end());
    return {frameMs[frameMs.size() / 2], frameMs.back(), static_cast<double>(frameAllocations) / kFrames};
  }

  engine::Runtime runtime;
  std::shared_ptr<const engine::TextureAtlas> atlas;
  engine::ViewCamera* camera = nullptr;
  ObjectRef list;
  ObjectRef content;
  engine::ScrollArea* scroll = nullptr;
  engine::Image frame{kWidth, kHeight};
};

std::string EntryText(int index) {
  return "Entry " + std::to_string(index + 1) + " of 10000";
}

Figures Recycled(int& itemObjects) {
  ListScreen screen;
  auto grid = screen.content->AddComponent<WrapVerticalGrid>();
  grid->ColumnLimit = 1;
  grid->NeedRow = 7;
  grid->CellHeight = kCellHeight;
  grid->MaxRow = kEntries - 1;
  for (int k = 0; k < grid->NeedCellCount(); ++k) screen.AddEntry(EntryText(k), 0);
  itemObjects = static_cast<int>(screen.content->ChildCount());
  grid->onUpdateItem = [](ObjectRef go, int, int realIndex) {
    if (realIndex < 0 || realIndex >= kEntries) return;
    go->FindChild("Label")->GetComponent<engine::TextLabel>()->SetText(EntryText(realIndex));
  };
  return screen.Scroll();
}

Figures Live(int& itemObjects) {
  ListScreen screen;
  for (int k = 0; k < kEntries; ++k) screen.AddEntry(EntryText(k), -kCellHeight * static_cast<float>(k));
  itemObjects = static_cast<int>(screen.content->ChildCount());
  return screen.Scroll();
}

double FrameCopyMs() {
  const engine::Image source(kWidth, kHeight, {20, 20, 30, 255});
  engine::Image frame(kWidth, kHeight);
  double fastest = 1e9;
  for (int i = 0; i < 200; ++i) {
    const auto start = std::chrono::steady_clock::now();
    std::copy(source.Pixels().begin(), source.Pixels().end(), frame.Pixels().begin());
    benchmark::DoNotOptimize(frame.Bytes().data());
    benchmark::ClobberMemory();
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    fastest = std::min(fastest, ms);
  }
  return fastest;
}

void Print(const char* what, int objects, const Figures& figures, double copyMs) {
  std::printf("%-40s %6d items  median %7.3f ms (%5.1fx a copy)  slowest %7.3f ms  %8.1f allocations/frame\n", what,
              objects, figures.medianMs, figures.medianMs / copyMs, figures.slowestMs, figures.allocationsPerFrame);
}

}  // namespace

int main() {
  const double copyMs = FrameCopyMs();
  std::printf("10,000-entry list, %d frames of %.0f units at %dx%d, one core:\n", kFrames, kStep, kWidth, kHeight);
  std::printf("%-40s %8.3f ms\n", "one full-frame copy (the floor)", copyMs);
  int recycledObjects = 0;
  const Figures recycled = Recycled(recycledObjects);
  Print("wrapping grid, 7 pooled rows", recycledObjects, recycled, copyMs);
  std::fflush(stdout);
  int liveObjects = 0;
  const Figures live = Live(liveObjects);
  Print("one live object per entry", liveObjects, live, copyMs);
  std::printf("live / recycled median frame time: %.1fx\n", live.medianMs / recycled.medianMs);
  return 0;
}
