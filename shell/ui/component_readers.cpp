#include "shell/ui/component_readers.h"

#include <functional>
#include <string>
#include <utility>

#include "engine/runtime/log.h"
#include "engine/runtime/runtime.h"
#include "engine/runtime/scene_object.h"
#include "engine/ui/component_readers.h"
#include "engine/ui/scene_description.h"
#include "engine/ui/text_label.h"
#include "engine/ui/view_camera.h"
#include "shell/ui/inverse_sliced_sprite.h"
#include "shell/ui/position_adapter.h"
#include "shell/ui/small_behaviours.h"
#include "shell/ui/wrap_grid.h"
#include "shell/ui/wrap_horizontal_grid.h"
#include "shell/ui/wrap_vertical_grid.h"

using engine::ComponentProperties;
using engine::SceneObject;

namespace {

template <class E>
using Names = std::vector<std::pair<std::string_view, E>>;

const Names<HorizontalSide> kHorizontalSides{
    {"None", HorizontalSide::None}, {"Left", HorizontalSide::Left}, {"Right", HorizontalSide::Right}};
const Names<VerticalSide> kVerticalSides{
    {"None", VerticalSide::None}, {"Top", VerticalSide::Top}, {"Bottom", VerticalSide::Bottom}};

// Runs its look-ups when its object is first activated (after the
// description has built everything below it) and then goes away.
class LateLookups : public engine::Component {
 public:
  std::vector<std::function<void()>> lookups;

  void OnCreate() override {
    for (const auto& lookup : lookups) lookup();
    lookups.clear();
    Destroy();
  }
};

LateLookups& LookupsOn(SceneObject& object) {
  if (auto existing = object.GetComponent<LateLookups>()) return *existing;
  return *object.AddComponent<LateLookups>();
}

// Finds a component of kind T at `path` (below `object`, or from the roots
// when `fromRoots`) once the object is activated, and hands it to `assign`.
template <class T, class Assign>
void LookUpLater(SceneObject& object, const std::string& what, std::string path, bool fromRoots, Assign assign) {
  LookupsOn(object).lookups.push_back([&object, what, path = std::move(path), fromRoots, assign] {
    const engine::ObjectRef found = fromRoots ? object.OwnerRuntime().Find(path) : object.FindChild(path);
    if (!found) {
      engine::Log::Error(object.Name() + ": no object at '" + path + "' for " + what);
      return;
    }
    if constexpr (std::is_same_v<T, SceneObject>) {
      assign(found);
    } else {
      auto component = found->GetComponent<T>();
      if (!component) {
        engine::Log::Error(object.Name() + ": the object at '" + path + "' has no component for " + what);
        return;
      }
      assign(component);
    }
  });
}

int LineLength(ComponentProperties& properties, const std::string& key, int fallback) {
  const int value = properties.Int(key).value_or(fallback);
  if (value < 1) {
    properties.Fail("'" + key + "' is " + std::to_string(value) + ", must be at least 1");
    return fallback;
  }
  return value;
}

// The recycling grids' properties: the cell size and, under each grid's own
// names, the items per line, the pooled lines and the highest line.
template <class Grid>
void ReadGrid(SceneObject& object, ComponentProperties& properties, const std::string& perLineKey, int Grid::*perLine,
              const std::string& linesKey, int Grid::*lines, const std::string& maxKey, int Grid::*maxLine) {
  auto grid = object.AddComponent<Grid>();
  if (auto width = properties.Float("cellWidth")) grid->CellWidth = *width;
  if (auto height = properties.Float("cellHeight")) grid->CellHeight = *height;
  (*grid).*perLine = LineLength(properties, perLineKey, (*grid).*perLine);
  if (auto count = properties.Int(linesKey)) (*grid).*lines = *count;
  if (auto last = properties.Int(maxKey)) (*grid).*maxLine = *last;
}

void ReadVerticalGrid(SceneObject& object, ComponentProperties& properties) {
  ReadGrid(object, properties, "columnLimit", &WrapVerticalGrid::ColumnLimit, "needRow", &WrapVerticalGrid::NeedRow,
           "maxRow", &WrapVerticalGrid::MaxRow);
}

void ReadHorizontalGrid(SceneObject& object, ComponentProperties& properties) {
  ReadGrid(object, properties, "rowLimit", &WrapHorizontalGrid::RowLimit, "needColumn", &WrapHorizontalGrid::NeedColumn,
           "maxColumn", &WrapHorizontalGrid::MaxColumn);
}

void ReadPositionAdapter(SceneObject& object, ComponentProperties& properties) {
  auto adapter = object.AddComponent<PositionAdapter>();
  if (auto side = properties.Choice("horizontalConstraint", kHorizontalSides)) adapter->HorizontalConstraint = *side;
  if (auto distance = properties.Int("horizontalDistance")) adapter->HorizontalDistance = *distance;
  if (auto side = properties.Choice("verticalConstraint", kVerticalSides)) adapter->VerticalConstraint = *side;
  if (auto distance = properties.Int("verticalDistance")) adapter->VerticalDistance = *distance;
  if (auto path = properties.String("rootCamera")) {
    LookUpLater<engine::ViewCamera>(object, "rootCamera", *path, true,
                                    [adapter](engine::ComponentRef<engine::ViewCamera> camera) {
                                      if (adapter) adapter->RootCamera = camera;
                                    });
  }
}

void ReadDialogItem(SceneObject& object, ComponentProperties& properties) {
  auto item = object.AddComponent<ScalableDialogItem>();
  if (auto path = properties.String("background")) {
    LookUpLater<engine::Widget>(object, "background", *path, false,
                                [item](engine::ComponentRef<engine::Widget> widget) {
                                  if (item) item->BG = widget;
                                });
  }
  if (auto path = properties.String("text")) {
    LookUpLater<engine::TextLabel>(object, "text", *path, false, [item](engine::ComponentRef<engine::TextLabel> label) {
      if (item) item->Text = label;
    });
  }
  if (auto path = properties.String("arrow")) {
    LookUpLater<SceneObject>(object, "arrow", *path, false, [item](engine::ObjectRef arrow) {
      if (item) item->Arrow = arrow;
    });
  }
  if (auto width = properties.Int("maxWidth")) item->MaxWidth = *width;
  if (auto width = properties.Int("minWidth")) item->MinWidth = *width;
  if (auto gap = properties.Pair("sizeGap")) item->SizeGap = *gap;
}

void ReadResultEffect(SceneObject& object, ComponentProperties& properties) {
  auto effect = object.AddComponent<ResultEffect>();
  if (auto chef = properties.Int("chefIndex")) effect->ChefIndex = *chef;
  if (auto food = properties.Int("foodIndex")) effect->FoodIndex = *food;
}

template <class T>
void ReadPlain(SceneObject& object, ComponentProperties&) {
  object.AddComponent<T>();
}

}  // namespace

namespace Kestrel {

void RegisterUiComponents(engine::SceneDescriptionReader& reader) {
  reader.Register("WrapVerticalGrid", ReadVerticalGrid);
  reader.Register("WrapHorizontalGrid", ReadHorizontalGrid);
  reader.Register("WrapGrid", ReadPlain<Kestrel::WrapGrid>);
  reader.Register("InverseSlicedSprite", [](SceneObject& object, ComponentProperties& properties) {
    engine::ReadAtlasSpriteProperties(*object.AddComponent<InverseSlicedSprite>(), properties);
  });
  reader.Register("PositionAdapter", ReadPositionAdapter);
  reader.Register("ScalableDialogItem", ReadDialogItem);
  reader.Register("ResultEffect", ReadResultEffect);
  reader.Register("RestartGame", ReadPlain<RestartGame>);
  reader.Register("RealTime", ReadPlain<RealTime>);
}

}  // namespace Kestrel
