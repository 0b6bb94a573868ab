#pragma once

namespace engine {

class AtlasSprite;
class ComponentProperties;
class SceneDescriptionReader;
class Widget;

// The scene-description readers of the toolkit's own components. The widget
// and sprite property readers are shared so that a widget derived from them
// reads the same properties:
//
//   widget:  width, height, pivot, depth, colour, alpha, acceptsPointer
//   sprite:  atlas, sprite, drawType, fillDirection, fillAmount, invertFill,
//            flip, centreType, pixelSize, pixelPerfect (size from the sprite)
void ReadWidgetProperties(Widget& widget, ComponentProperties& properties);
void ReadAtlasSpriteProperties(AtlasSprite& sprite, ComponentProperties& properties);
void RegisterToolkitComponents(SceneDescriptionReader& reader);

}  // namespace engine
