#include "engine/ui/component_readers.h"

#include "engine/runtime/scene_object.h"
#include "engine/ui/atlas_sprite.h"
#include "engine/ui/click_message.h"
#include "engine/ui/design_root.h"
#include "engine/ui/pointer_input.h"
#include "engine/ui/pointer_listener.h"
#include "engine/ui/scene_description.h"
#include "engine/ui/scroll_area.h"
#include "engine/ui/text_label.h"
#include "engine/ui/texture_widget.h"
#include "engine/ui/view_camera.h"
#include "engine/ui/widget_panel.h"

namespace engine {
namespace {

template <class E>
using Names = std::vector<std::pair<std::string_view, E>>;

const Names<Pivot> kPivots{{"TopLeft", Pivot::TopLeft},        {"Top", Pivot::Top},
                           {"TopRight", Pivot::TopRight},      {"Left", Pivot::Left},
                           {"Center", Pivot::Center},          {"Right", Pivot::Right},
                           {"BottomLeft", Pivot::BottomLeft},  {"Bottom", Pivot::Bottom},
                           {"BottomRight", Pivot::BottomRight}};
const Names<SpriteDrawType> kDrawTypes{{"Simple", SpriteDrawType::Simple},
                                       {"Sliced", SpriteDrawType::Sliced},
                                       {"Tiled", SpriteDrawType::Tiled},
                                       {"Filled", SpriteDrawType::Filled},
                                       {"Advanced", SpriteDrawType::Advanced}};
const Names<FillDirection> kFillDirections{{"Horizontal", FillDirection::Horizontal},
                                           {"Vertical", FillDirection::Vertical}};
const Names<SpriteFlip> kFlips{{"Nothing", SpriteFlip::Nothing},
                               {"Horizontally", SpriteFlip::Horizontally},
                               {"Vertically", SpriteFlip::Vertically},
                               {"Both", SpriteFlip::Both}};
const Names<CentreType> kCentres{
    {"Invisible", CentreType::Invisible}, {"Sliced", CentreType::Sliced}, {"Tiled", CentreType::Tiled}};
const Names<LabelOverflow> kOverflows{{"ShrinkContent", LabelOverflow::ShrinkContent},
                                      {"ClampContent", LabelOverflow::ClampContent},
                                      {"ResizeFreely", LabelOverflow::ResizeFreely},
                                      {"ResizeHeight", LabelOverflow::ResizeHeight}};
const Names<TextAlignment> kAlignments{
    {"Left", TextAlignment::Left}, {"Center", TextAlignment::Center}, {"Right", TextAlignment::Right}};
const Names<PanelClipping> kClippings{{"None", PanelClipping::None}, {"Rectangle", PanelClipping::Rectangle}};
const Names<ScrollMovement> kMovements{{"Horizontal", ScrollMovement::Horizontal},
                                       {"Vertical", ScrollMovement::Vertical},
                                       {"Unrestricted", ScrollMovement::Unrestricted}};
const Names<DragEffect> kEffects{{"None", DragEffect::None},
                                 {"Momentum", DragEffect::Momentum},
                                 {"MomentumAndSpring", DragEffect::MomentumAndSpring}};

void ReadDesignRoot(SceneObject& object, ComponentProperties& properties) {
  auto root = object.AddComponent<DesignRoot>();
  const int width = properties.Int("designWidth").value_or(root->DesignWidth());
  const int height = properties.Int("designHeight").value_or(root->DesignHeight());
  root->SetDesignSize(width, height);
  if (auto fit = properties.Bool("fitWidth")) root->SetFitWidth(*fit);
  if (auto fit = properties.Bool("fitHeight")) root->SetFitHeight(*fit);
}

void ReadViewCamera(SceneObject& object, ComponentProperties& properties) {
  auto camera = object.AddComponent<ViewCamera>();
  const int width = properties.Int("screenWidth").value_or(camera->ScreenWidth());
  const int height = properties.Int("screenHeight").value_or(camera->ScreenHeight());
  camera->SetScreenSize(width, height);
}

void ReadPanel(SceneObject& object, ComponentProperties& properties) {
  auto panel = object.AddComponent<WidgetPanel>();
  if (auto depth = properties.Int("depth")) panel->SetDepth(*depth);
  if (auto alpha = properties.Float("alpha")) panel->SetAlpha(*alpha);
  if (auto clipping = properties.Choice("clipping", kClippings)) panel->SetClipping(*clipping);
  const Vector2 centre = properties.Pair("clipCentre").value_or(panel->ClipCentre());
  const Vector2 size = properties.Pair("clipSize").value_or(panel->ClipSize());
  panel->SetClipRegion(centre, size);
  if (auto offset = properties.Pair("clipOffset")) panel->SetClipOffset(*offset);
}

void ReadScrollArea(SceneObject& object, ComponentProperties& properties) {
  auto scroll = object.AddComponent<ScrollArea>();
  if (auto movement = properties.Choice("movement", kMovements)) scroll->SetMovement(*movement);
  if (auto effect = properties.Choice("effect", kEffects)) scroll->SetEffect(*effect);
  if (auto restrict = properties.Bool("restrictWithinPanel")) scroll->restrictWithinPanel = * restrict;
}

void ReadTexture(SceneObject& object, ComponentProperties& properties) {
  auto widget = object.AddComponent<TextureWidget>();
  if (auto name = properties.String("texture")) {
    auto texture = properties.Assets().texture ? properties.Assets().texture(*name) : nullptr;
    if (texture == nullptr) properties.Fail("no texture named '" + *name + "'");
    widget->SetTexture(std::move(texture));
  }
  if (auto premultiplied = properties.Bool("premultipliedAlpha")) widget->SetPremultipliedAlpha(*premultiplied);
  ReadWidgetProperties(*widget, properties);
  if (properties.Bool("pixelPerfect").value_or(false)) widget->MakePixelPerfect();
}

void ReadLabel(SceneObject& object, ComponentProperties& properties) {
  auto label = object.AddComponent<TextLabel>();
  if (auto font = properties.String("font")) label->SetFontPath(*font);
  if (auto size = properties.Int("fontSize")) label->SetFontSize(*size);
  if (auto overflow = properties.Choice("overflow", kOverflows)) label->SetOverflow(*overflow);
  if (auto width = properties.Int("maxWidth")) label->SetMaxWidth(*width);
  if (auto spacing = properties.Pair("spacing")) label->SetSpacing(spacing->x, spacing->y);
  if (auto lines = properties.Int("maxLines")) label->SetMaxLineCount(*lines);
  if (auto alignment = properties.Choice("alignment", kAlignments)) label->SetAlignment(*alignment);
  ReadWidgetProperties(*label, properties);
  // Last, so the layout runs once with every setting in place.
  if (auto text = properties.String("text")) {
    if (auto fits = TextLabel::CheckText(*text); !fits) {
      properties.Fail(fits.error());
    } else {
      label->SetText(std::move(*text));
    }
  }
}

}  // namespace

void ReadWidgetProperties(Widget& widget, ComponentProperties& properties) {
  if (auto width = properties.Int("width")) widget.SetWidth(*width);
  if (auto height = properties.Int("height")) widget.SetHeight(*height);
  if (auto pivot = properties.Choice("pivot", kPivots)) widget.SetPivot(*pivot);
  if (auto depth = properties.Int("depth")) widget.SetDepth(*depth);
  if (auto colour = properties.ColourValue("colour")) widget.SetColour(*colour);
  if (auto alpha = properties.Float("alpha")) widget.SetAlpha(*alpha);
  if (auto accepts = properties.Bool("acceptsPointer")) widget.SetAcceptsPointer(*accepts);
}

void ReadAtlasSpriteProperties(AtlasSprite& sprite, ComponentProperties& properties) {
  if (auto name = properties.String("atlas")) {
    auto atlas = properties.Assets().atlas ? properties.Assets().atlas(*name) : nullptr;
    if (atlas == nullptr) properties.Fail("no atlas named '" + *name + "'");
    sprite.SetAtlas(std::move(atlas));
  }
  if (auto name = properties.String("sprite")) {
    sprite.SetSpriteName(*name);
    if (sprite.Atlas() != nullptr && sprite.GetSpriteRecord() == nullptr) {
      properties.Fail("atlas '" + sprite.Atlas()->Name() + "' has no sprite '" + *name + "'");
    }
  }
  if (auto type = properties.Choice("drawType", kDrawTypes)) sprite.SetDrawType(*type);
  if (auto direction = properties.Choice("fillDirection", kFillDirections)) sprite.SetFillDirection(*direction);
  if (auto amount = properties.Float("fillAmount")) sprite.SetFillAmount(*amount);
  if (auto invert = properties.Bool("invertFill")) sprite.SetInvertFill(*invert);
  if (auto flip = properties.Choice("flip", kFlips)) sprite.SetFlip(*flip);
  if (auto centre = properties.Choice("centreType", kCentres)) sprite.SetCentre(*centre);
  if (auto size = properties.Float("pixelSize")) sprite.SetPixelSize(*size);
  ReadWidgetProperties(sprite, properties);
  if (properties.Bool("pixelPerfect").value_or(false)) sprite.MakePixelPerfect();
}

void RegisterToolkitComponents(SceneDescriptionReader& reader) {
  reader.Register("DesignRoot", ReadDesignRoot);
  reader.Register("ViewCamera", ReadViewCamera);
  reader.Register("WidgetPanel", ReadPanel);
  reader.Register("ScrollArea", ReadScrollArea);
  reader.Register("AtlasSprite", [](SceneObject& object, ComponentProperties& properties) {
    ReadAtlasSpriteProperties(*object.AddComponent<AtlasSprite>(), properties);
  });
  reader.Register("TextureWidget", ReadTexture);
  reader.Register("TextLabel", ReadLabel);
  reader.Register("PointerListener", [](SceneObject& object, ComponentProperties&) { PointerListener::Get(object); });
  reader.Register("ClickMessage", [](SceneObject& object, ComponentProperties& properties) {
    auto message = object.AddComponent<ClickMessage>();
    if (auto target = properties.String("target")) {
      message->targetPath = *target;
    } else {
      properties.Fail("'target' is missing: the path of the object the click is sent to");
    }
    if (auto method = properties.String("method")) message->method = *method;
  });
  reader.Register("PointerInput", [](SceneObject& object, ComponentProperties& properties) {
    auto input = object.AddComponent<PointerInput>();
    if (auto seconds = properties.Float("longPressSeconds")) input->SetLongPressSeconds(*seconds);
    if (auto pixels = properties.Float("dragThreshold")) input->SetDragThreshold(*pixels);
  });
}

}  // namespace engine
