#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace engine {

// The engine's named layers. A scene object carries its layer as a number
// (SceneObject::Layer); screens and scene descriptions name it. The table is
// fixed at build time, like the layer list of a shipped game: "Default" is
// where new objects start, "UI" is where the toolkit's screens live.
struct NamedLayer {
  std::string_view name;
  int index;
};

inline constexpr std::array<NamedLayer, 2> kNamedLayers{{{"Default", 0}, {"UI", 5}}};

// The layer number of `name`, or nothing for a name not in the table.
constexpr std::optional<int> LayerByName(std::string_view name) {
  for (const auto& layer : kNamedLayers) {
    if (layer.name == name) return layer.index;
  }
  return std::nullopt;
}

// The name of layer `index`, or an empty view for an unnamed number.
constexpr std::string_view LayerName(int index) {
  for (const auto& layer : kNamedLayers) {
    if (layer.index == index) return layer.name;
  }
  return {};
}

}  // namespace engine
