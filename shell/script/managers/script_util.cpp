#include "shell/script/managers/script_util.h"

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <limits>
#include <random>
#include <stdexcept>
#include <system_error>

#include "engine/device/application.h"
#include "engine/runtime/log.h"
#include "engine/runtime/scene_object.h"
#include "engine/ui/design_root.h"
#include "engine/ui/pointer_input.h"
#include "engine/ui/pointer_listener.h"
#include "engine/ui/view_camera.h"
#include "engine/ui/widget_panel.h"
#include "shell/core/facade.h"
#include "shell/core/manager_name.h"
#include "shell/crypto/md5.h"
#include "shell/script/lua_manager.h"
#include "shell/script/managers/lua_behaviour.h"
#include "shell/script/managers/resource_manager.h"

namespace Kestrel {
namespace {

std::string NumberText(double value) {
  char buffer[32];
  const auto written = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, written.ptr);
}

std::string_view Trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

template <class Integer>
Integer ToInteger(const ScriptValue& value, const char* member, const char* kind) {
  const auto outOfRange = [&](const std::string& shown) {
    return std::runtime_error(std::string("Util.") + member + ": " + shown + " is outside the range of a " + kind);
  };
  switch (value.kind) {
    case ScriptValue::Kind::None:
      return 0;
    case ScriptValue::Kind::Boolean:
      return value.boolean ? 1 : 0;
    case ScriptValue::Kind::Number: {
      // nearbyint rounds halves to even under the default rounding mode.
      const double rounded = std::nearbyint(value.number);
      if (!(rounded >= static_cast<double>(std::numeric_limits<Integer>::min()) &&
            rounded < -static_cast<double>(std::numeric_limits<Integer>::min()))) {
        throw outOfRange(NumberText(value.number));
      }
      return static_cast<Integer>(rounded);
    }
    case ScriptValue::Kind::Text: {
      std::string_view text = Trimmed(value.text);
      if (!text.empty() && text.front() == '+') text.remove_prefix(1);
      Integer parsed = 0;
      const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), parsed);
      if (error == std::errc::result_out_of_range) throw outOfRange("'" + value.text + "'");
      if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
        throw std::runtime_error(std::string("Util.") + member + ": '" + value.text + "' is not a whole number");
      }
      return parsed;
    }
  }
  return 0;
}

std::mt19937& RandomSource() {
  // The one random source of the helpers, seeded once per thread.
  thread_local std::mt19937 source{std::random_device{}()};
  return source;
}

// The component types scripts may add by code unit and class name.
struct ComponentType {
  std::string_view assembly;
  std::string_view classname;
  engine::Component* (*add)(engine::SceneObject& object);
};

template <class T>
engine::Component* AddOf(engine::SceneObject& object) {
  return object.AddComponent<T>().Get();
}

constexpr ComponentType kComponentTypes[] = {
    {"Kestrel", "LuaBehaviour", &AddOf<LuaBehaviour>},
    {"engine", "PointerInput", &AddOf<engine::PointerInput>},
    {"engine", "PointerListener", &AddOf<engine::PointerListener>},
    {"engine", "DesignRoot", &AddOf<engine::DesignRoot>},
    {"engine", "WidgetPanel", &AddOf<engine::WidgetPanel>},
    {"engine", "ViewCamera", &AddOf<engine::ViewCamera>},
};

}  // namespace

std::int32_t ScriptUtil::Int(const ScriptValue& value) {
  return ToInteger<std::int32_t>(value, "Int", "32-bit integer");
}

std::int64_t ScriptUtil::Long(const ScriptValue& value) {
  return ToInteger<std::int64_t>(value, "Long", "64-bit integer");
}

double ScriptUtil::Float(const ScriptValue& value) {
  double number = 0;
  switch (value.kind) {
    case ScriptValue::Kind::None:
      return 0;
    case ScriptValue::Kind::Boolean:
      return value.boolean ? 1 : 0;
    case ScriptValue::Kind::Number:
      number = value.number;
      break;
    case ScriptValue::Kind::Text: {
      const std::string_view text = Trimmed(value.text);
      const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
      if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
        throw std::runtime_error("Util.Float: '" + value.text + "' is not a number");
      }
      break;
    }
  }
  const double single = static_cast<float>(number);
  if (!std::isfinite(single)) return single;
  return std::nearbyint(single * 100) / 100;
}

int ScriptUtil::Random(int min, int max) {
  if (max <= min) return min;
  return std::uniform_int_distribution<int>(min, max - 1)(RandomSource());
}

float ScriptUtil::Random(float min, float max) {
  if (max <= min) return min;
  // The closed range: the float after `max` as the open end, clamped back.
  const float value = std::uniform_real_distribution<float>(
      min, std::nextafter(max, std::numeric_limits<float>::max()))(RandomSource());
  return std::min(value, max);
}

std::string ScriptUtil::Uid(std::string_view uid) {
  const auto last = uid.rfind('_');
  return std::string(last == std::string_view::npos ? uid : uid.substr(last + 1));
}

std::int64_t ScriptUtil::GetTime() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

engine::ObjectRef ScriptUtil::Child(const engine::ObjectRef& go, std::string_view subnode) {
  if (!go) return {};
  return go->FindChild(subnode);
}

engine::ObjectRef ScriptUtil::Peer(const engine::ObjectRef& go, std::string_view subnode) {
  if (!go) return {};
  engine::SceneObject* parent = go->Parent();
  if (parent == nullptr) throw std::runtime_error("Util.Peer: '" + go->Name() + "' has no parent");
  return parent->FindChild(subnode);
}

std::string ScriptUtil::md5(std::string_view source) {
  return Crypto::Md5Hex(Crypto::ByteView(reinterpret_cast<const std::uint8_t*>(source.data()), source.size()));
}

std::string ScriptUtil::md5file(const std::string& file) {
  try {
    return Crypto::Md5OfFile(file).md5Hex;
  } catch (const std::exception& error) {
    throw std::runtime_error(std::string("md5file() fail, error:") + error.what());
  }
}

std::int64_t ScriptUtil::sizefile(const std::string& file) {
  std::error_code error;
  const auto size = std::filesystem::file_size(file, error);
  if (error) throw std::runtime_error("sizefile() fail, error:" + file + ": " + error.message());
  return static_cast<std::int64_t>(size);
}

void ScriptUtil::ClearChild(const engine::ObjectRef& go) {
  if (!go) return;
  for (std::size_t i = go->ChildCount(); i-- > 0;) {
    if (engine::SceneObject* child = go->Child(i)) engine::SceneObject::Destroy(child->Ref());
  }
}

void ScriptUtil::ClearMemory() {
  auto facade = AppFacade::Instance();
  if (auto* lua = facade->GetManager<LuaManager>(ManagerName::Lua)) lua->LuaGC();
}

void ScriptUtil::AddClick(const engine::ObjectRef& go, const engine::lua::ScriptFunction& luafunc) {
  if (!go) return;
  auto listener = engine::PointerListener::Get(*go);
  if (!listener) return;
  auto previous = std::move(listener->onClick);
  listener->onClick = [previous = std::move(previous), luafunc](engine::SceneObject& object) {
    if (previous) previous(object);
    const auto called = luafunc.Call();
    if (!called) engine::Log::Write(engine::LogType::Error, called.error().message, called.error().traceback);
  };
}

engine::Component* ScriptUtil::AddComponent(const engine::ObjectRef& go, std::string_view assembly,
                                            std::string_view classname) {
  bool unitKnown = false;
  for (const auto& type : kComponentTypes) {
    if (type.assembly != assembly) continue;
    unitKnown = true;
    if (type.classname != classname) continue;
    if (!go) throw std::runtime_error("Util.AddComponent: no scene object to add " + std::string(classname) + " to");
    return type.add(*go);
  }
  if (!unitKnown) throw std::runtime_error("Util.AddComponent: no code unit named '" + std::string(assembly) + "'");
  throw std::runtime_error("Util.AddComponent: no class '" + std::string(assembly) + "." + std::string(classname) +
                           "' in code unit '" + std::string(assembly) + "'");
}

std::optional<engine::ObjectTemplate> ScriptUtil::LoadTemplate(std::string_view name) {
  auto json = ReadPackedResource(std::string(name) + ".scene.json");
  if (!json) {
    engine::Log::Warning("no packed template '" + std::string(name) + "': " + json.error());
    return std::nullopt;
  }
  // Packed templates take their atlases and textures from the packed
  // resources too ("<atlas>.png" with "<atlas>.json", "<texture>.png").
  engine::SceneAssets assets;
  assets.atlas = [](std::string_view atlas) -> std::shared_ptr<const engine::TextureAtlas> {
    auto png = ReadPackedResource(std::string(atlas) + ".png");
    auto records = ReadPackedResource(std::string(atlas) + ".json");
    if (!png || !records) return nullptr;
    auto loaded = engine::TextureAtlas::FromBytes(
        std::string(atlas), std::span(reinterpret_cast<const std::uint8_t*>(png->data()), png->size()), *records);
    return loaded ? *loaded : nullptr;
  };
  assets.texture = [](std::string_view texture) -> std::shared_ptr<const engine::Image> {
    auto png = ReadPackedResource(std::string(texture) + ".png");
    if (!png) return nullptr;
    auto image = engine::Image::LoadPngFromBytes(
        std::span(reinterpret_cast<const std::uint8_t*>(png->data()), png->size()), texture);
    return image ? std::make_shared<const engine::Image>(std::move(*image)) : nullptr;
  };
  auto* resources = AppFacade::Instance()->GetManager<ResourceManager>(ManagerName::Resource);
  const engine::SceneDescriptionReader fallback;
  const engine::SceneDescriptionReader& reader = resources != nullptr ? resources->DescriptionReader() : fallback;
  auto made = reader.MakeTemplate(*json, std::move(assets));
  if (!made) {
    engine::Log::Warning("packed template '" + std::string(name) + "': " + made.error());
    return std::nullopt;
  }
  return std::move(*made);
}

bool ScriptUtil::NetAvailable() {
  return engine::Application::Reachability() != engine::NetworkReachability::None;
}

bool ScriptUtil::IsWifi() {
  return engine::Application::Reachability() == engine::NetworkReachability::LocalArea;
}

}  // namespace Kestrel
