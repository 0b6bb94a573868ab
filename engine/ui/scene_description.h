#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/raster/image.h"
#include "engine/raster/outcome.h"
#include "engine/runtime/handle.h"
#include "engine/runtime/object_template.h"
#include "engine/ui/texture_atlas.h"
#include "engine/ui/ui_types.h"

namespace engine {

class Runtime;
class SceneObject;

// Where a description's atlases and textures come from, by the names it uses
// ("atlas": "common"). A lookup that finds nothing returns null.
struct SceneAssets {
  std::function<std::shared_ptr<const TextureAtlas>(std::string_view name)> atlas;
  std::function<std::shared_ptr<const Image>(std::string_view name)> texture;
};

// The properties of one component entry, read with type checks. Every
// property a reader takes is marked; what is left unread at the end is an
// error ("unknown property 'fillAmout'"), so a typo in a screen fails loudly
// instead of being ignored. The first error wins; later reads return nothing.
class ComponentProperties {
 public:
  ComponentProperties(const nlohmann::json& entry, std::string where, const SceneAssets& assets);

  std::optional<float> Float(const std::string& key);
  std::optional<int> Int(const std::string& key);
  std::optional<bool> Bool(const std::string& key);
  std::optional<std::string> String(const std::string& key);
  std::optional<Vector2> Pair(const std::string& key);
  // [r, g, b, a] in 0..1 (alpha may be left out) or "#rrggbb" / "#rrggbbaa".
  std::optional<Colour> ColourValue(const std::string& key);
  // One of the names in `names`, as its value.
  template <class E>
  std::optional<E> Choice(const std::string& key, const std::vector<std::pair<std::string_view, E>>& names) {
    auto name = String(key);
    if (!name) return std::nullopt;
    for (const auto& [text, value] : names) {
      if (text == *name) return value;
    }
    std::string known;
    for (const auto& choice : names) known += (known.empty() ? "" : ", ") + std::string(choice.first);
    Fail("'" + key + "' is \"" + *name + "\", expected one of " + known);
    return std::nullopt;
  }

  const SceneAssets& Assets() const { return assets_; }
  void Fail(std::string message);
  // Success, or the first error, or the first property nobody read.
  Outcome<void> Finish();

 private:
  const nlohmann::json* Take(const std::string& key);

  const nlohmann::json& entry_;
  std::string where_;
  const SceneAssets& assets_;
  std::set<std::string> read_;
  std::optional<std::string> error_;
};

// Builds trees of scene objects from JSON:
//
//   {"name": "Panel", "active": true, "layer": "UI",
//    "position": [0, 40, 0], "scale": [1, 1, 1],
//    "components": [{"type": "AtlasSprite", "atlas": "common", "sprite": "bar",
//                    "drawType": "Filled", "fillAmount": 0, "width": 400, "height": 24}],
//    "children": [...]}
//
// Only "name" is required. Component types are registered by name with a
// reader that adds the component and sets its properties; the toolkit's own
// (DesignRoot, ViewCamera, WidgetPanel, ScrollArea, AtlasSprite,
// TextureWidget, TextLabel, PointerListener, PointerInput and ClickMessage:
// {"type": "ClickMessage", "target": "ShopPanel", "method": "OnClickEvent"})
// are registered from the start, and other subsystems add theirs.
//
// A failed build leaves nothing behind (the part already built is destroyed)
// and its error names the object's path and the component:
// "LaunchPage/Panel/Bar, component 1 (AtlasSprite): no atlas named 'common'".
//
// A description comes from the CDN, so its size is bounded before anything is
// built: its text, the levels of nested objects (the build recurses once per
// level, and the main thread's stack is small) and the number of objects. A
// description past a limit fails to parse, with an error naming the limit;
// the parse stops keeping values at that point, so a hostile text costs no
// more memory than one within the limits.
//
// Main thread only.
class SceneDescriptionReader {
 public:
  using ComponentReader = std::function<void(SceneObject& object, ComponentProperties& properties)>;

  static constexpr std::size_t MAX_TEXT_SIZE = std::size_t{8} << 20;  // bytes of JSON
  static constexpr int MAX_DEPTH = 64;                                // levels of objects, the root's being 1
  static constexpr std::size_t MAX_OBJECTS = 20000;                   // objects in one description
  // Nesting of JSON values of any kind: two per level of objects (the object
  // and its "children" list) and a few for components and their values.
  static constexpr int MAX_JSON_DEPTH = 2 * MAX_DEPTH + 8;

  // The description in `text`, parsed, or why it is not one: not JSON, or
  // past one of the limits above.
  static Outcome<std::shared_ptr<const nlohmann::json>> Parse(std::string_view text);

  SceneDescriptionReader();

  // Adds (or replaces) the reader of a component type.
  void Register(std::string type, ComponentReader reader);
  bool Knows(std::string_view type) const { return readers_.find(type) != readers_.end(); }

  Outcome<ObjectRef> Build(Runtime& runtime, std::string_view json, const SceneAssets& assets,
                           SceneObject* parent = nullptr) const;
  // A description parsed elsewhere is held to the depth and object limits
  // while it is built.
  Outcome<ObjectRef> BuildParsed(Runtime& runtime, const nlohmann::json& description, const SceneAssets& assets,
                                 SceneObject* parent = nullptr) const;

  // A template that builds the description each time it is instantiated; the
  // JSON is parsed (and held to the limits) and its root name read now. An
  // instance that fails to build logs the error and gives an empty handle.
  // The template keeps a copy of this reader's registrations and of `assets`.
  Outcome<ObjectTemplate> MakeTemplate(std::string_view json, SceneAssets assets) const;
  // The same from a description that `Parse` gave.
  Outcome<ObjectTemplate> MakeTemplate(std::shared_ptr<const nlohmann::json> description, SceneAssets assets) const;

 private:
  struct BuildState {
    ObjectRef made;  // the root, once made
    std::size_t objects = 0;
  };
  Outcome<void> BuildObject(Runtime& runtime, const nlohmann::json& description, const SceneAssets& assets,
                            SceneObject* parent, const std::string& parentPath, int depth, BuildState& state) const;

  std::map<std::string, ComponentReader, std::less<>> readers_;
};

}  // namespace engine
