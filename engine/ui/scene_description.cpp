#include "engine/ui/scene_description.h"

#include <cstdlib>
#include <optional>
#include <vector>

#include "engine/runtime/layers.h"
#include "engine/runtime/log.h"
#include "engine/runtime/runtime.h"
#include "engine/runtime/scene_object.h"
#include "engine/ui/component_readers.h"

namespace engine {

using nlohmann::json;

ComponentProperties::ComponentProperties(const json& entry, std::string where, const SceneAssets& assets)
    : entry_(entry), where_(std::move(where)), assets_(assets) {
  read_.insert("type");
}

void ComponentProperties::Fail(std::string message) {
  if (!error_) error_ = where_ + ": " + std::move(message);
}

const json* ComponentProperties::Take(const std::string& key) {
  read_.insert(key);
  if (error_) return nullptr;
  const auto found = entry_.find(key);
  return found == entry_.end() ? nullptr : &*found;
}

std::optional<float> ComponentProperties::Float(const std::string& key) {
  const json* value = Take(key);
  if (value == nullptr) return std::nullopt;
  if (!value->is_number()) {
    Fail("'" + key + "' must be a number, not " + value->dump());
    return std::nullopt;
  }
  return value->get<float>();
}

std::optional<int> ComponentProperties::Int(const std::string& key) {
  const json* value = Take(key);
  if (value == nullptr) return std::nullopt;
  if (!value->is_number_integer()) {
    Fail("'" + key + "' must be a whole number, not " + value->dump());
    return std::nullopt;
  }
  return value->get<int>();
}

std::optional<bool> ComponentProperties::Bool(const std::string& key) {
  const json* value = Take(key);
  if (value == nullptr) return std::nullopt;
  if (!value->is_boolean()) {
    Fail("'" + key + "' must be true or false, not " + value->dump());
    return std::nullopt;
  }
  return value->get<bool>();
}

std::optional<std::string> ComponentProperties::String(const std::string& key) {
  const json* value = Take(key);
  if (value == nullptr) return std::nullopt;
  if (!value->is_string()) {
    Fail("'" + key + "' must be a text, not " + value->dump());
    return std::nullopt;
  }
  return value->get<std::string>();
}

std::optional<Vector2> ComponentProperties::Pair(const std::string& key) {
  const json* value = Take(key);
  if (value == nullptr) return std::nullopt;
  if (!value->is_array() || value->size() != 2 || !(*value)[0].is_number() || !(*value)[1].is_number()) {
    Fail("'" + key + "' must be two numbers, not " + value->dump());
    return std::nullopt;
  }
  return Vector2{(*value)[0].get<float>(), (*value)[1].get<float>()};
}

std::optional<Colour> ComponentProperties::ColourValue(const std::string& key) {
  const json* value = Take(key);
  if (value == nullptr) return std::nullopt;
  if (value->is_string()) {
    const std::string text = value->get<std::string>();
    const bool hex = (text.size() == 7 || text.size() == 9) && text[0] == '#' &&
                     text.find_first_not_of("0123456789abcdefABCDEF", 1) == std::string::npos;
    if (hex) {
      auto channel = [&](std::size_t at) {
        return static_cast<std::uint8_t>(std::strtoul(text.substr(at, 2).c_str(), nullptr, 16));
      };
      return Colour::FromBytes(channel(1), channel(3), channel(5), text.size() == 9 ? channel(7) : 255);
    }
  } else if (value->is_array() && (value->size() == 3 || value->size() == 4)) {
    bool numbers = true;
    for (const auto& channel : *value) numbers = numbers && channel.is_number();
    if (numbers) {
      return Colour{(*value)[0].get<float>(), (*value)[1].get<float>(), (*value)[2].get<float>(),
                    value->size() == 4 ? (*value)[3].get<float>() : 1.0f};
    }
  }
  Fail("'" + key + "' must be [r, g, b, a] or \"#rrggbbaa\", not " + value->dump());
  return std::nullopt;
}

Outcome<void> ComponentProperties::Finish() {
  if (error_) return Outcome<void>::Failure(*error_);
  for (const auto& [key, value] : entry_.items()) {
    if (read_.count(key) == 0) return Outcome<void>::Failure(where_ + ": unknown property '" + key + "'");
  }
  return {};
}

SceneDescriptionReader::SceneDescriptionReader() {
  RegisterToolkitComponents(*this);
}

void SceneDescriptionReader::Register(std::string type, ComponentReader reader) {
  readers_[std::move(type)] = std::move(reader);
}

namespace {

std::optional<Vector3> ReadVector3(const json& value) {
  if (!value.is_array() || value.size() < 2 || value.size() > 3) return std::nullopt;
  for (const auto& axis : value) {
    if (!axis.is_number()) return std::nullopt;
  }
  return Vector3{value[0].get<float>(), value[1].get<float>(), value.size() == 3 ? value[2].get<float>() : 0.0f};
}

std::string DepthLimitError() {
  return "objects nested more than " + std::to_string(SceneDescriptionReader::MAX_DEPTH) + " levels deep (the limit)";
}

std::string ObjectLimitError() {
  return "more than " + std::to_string(SceneDescriptionReader::MAX_OBJECTS) + " objects (the limit)";
}

// Reads a description's text event by event, without keeping anything, and
// stops the parse at the first limit passed: the objects are the root and
// every entry of an object's "children" list.
class DescriptionSurvey {
 public:
  bool null() { return true; }
  bool boolean(bool) { return true; }
  bool number_integer(json::number_integer_t) { return true; }
  bool number_unsigned(json::number_unsigned_t) { return true; }
  bool number_float(json::number_float_t, const std::string&) { return true; }
  bool string(std::string&) { return true; }
  bool binary(json::binary_t&) { return true; }
  bool key(std::string& name) {
    childrenKey_ = name == "children";
    return true;
  }
  bool start_object(std::size_t) {
    const bool object = levels_.empty() || levels_.back().childList;
    int depth = levels_.empty() ? 0 : levels_.back().depth;
    if (object) {
      if (++depth > SceneDescriptionReader::MAX_DEPTH) return Fail(DepthLimitError());
      if (++objects_ > SceneDescriptionReader::MAX_OBJECTS) return Fail(ObjectLimitError());
    }
    return Enter({object, false, depth});
  }
  bool start_array(std::size_t) {
    const bool childList = !levels_.empty() && levels_.back().object && childrenKey_;
    return Enter({false, childList, levels_.empty() ? 0 : levels_.back().depth});
  }
  bool end_object() { return Leave(); }
  bool end_array() { return Leave(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

  const std::optional<std::string>& Error() const { return error_; }

 private:
  struct Level {
    bool object;     // a scene object (not a component or a value)
    bool childList;  // the "children" list of a scene object
    int depth;       // levels of objects down to here
  };

  bool Enter(Level level) {
    if (levels_.size() >= static_cast<std::size_t>(SceneDescriptionReader::MAX_JSON_DEPTH)) {
      return Fail("values nested more than " + std::to_string(SceneDescriptionReader::MAX_JSON_DEPTH) +
                  " levels deep (the limit)");
    }
    levels_.push_back(level);
    childrenKey_ = false;
    return true;
  }
  bool Leave() {
    levels_.pop_back();
    return true;
  }
  bool Fail(std::string error) {
    error_ = "scene description: " + std::move(error);
    return false;
  }

  std::vector<Level> levels_;
  bool childrenKey_ = false;
  std::size_t objects_ = 0;
  std::optional<std::string> error_;
};

}  // namespace

Outcome<std::shared_ptr<const json>> SceneDescriptionReader::Parse(std::string_view text) {
  using Result = Outcome<std::shared_ptr<const json>>;
  if (text.size() > MAX_TEXT_SIZE) {
    return Result::Failure("scene description: " + std::to_string(text.size()) + " bytes, more than the limit of " +
                           std::to_string(MAX_TEXT_SIZE));
  }
  DescriptionSurvey survey;
  const bool wellFormed = json::sax_parse(text, &survey);
  if (survey.Error()) return Result::Failure(*survey.Error());
  if (!wellFormed) return Result::Failure("scene description: not valid JSON");
  return std::make_shared<const json>(json::parse(text, nullptr, false));
}

Outcome<void> SceneDescriptionReader::BuildObject(Runtime& runtime, const json& description, const SceneAssets& assets,
                                                  SceneObject* parent, const std::string& parentPath, int depth,
                                                  BuildState& state) const {
  using Result = Outcome<void>;
  const std::string at = parentPath.empty() ? "scene description" : parentPath;
  if (depth > MAX_DEPTH) return Result::Failure(at + ": " + DepthLimitError());
  if (++state.objects > MAX_OBJECTS) return Result::Failure(at + ": " + ObjectLimitError());
  if (!description.is_object())
    return Result::Failure(at + ": an object must be a JSON object, not " + description.dump());
  const auto name = description.find("name");
  if (name == description.end() || !name->is_string()) return Result::Failure(at + ": an object without a \"name\"");
  const std::string path = parentPath.empty() ? name->get<std::string>() : parentPath + "/" + name->get<std::string>();
  for (const auto& [key, value] : description.items()) {
    static const std::set<std::string> kKnown{"name", "active", "layer", "position", "scale", "components", "children"};
    if (kKnown.count(key) == 0) return Result::Failure(path + ": unknown object property '" + key + "'");
  }

  // Built inactive, so components see their properties before they are
  // created; the object's own active flag is applied at the end.
  ObjectRef object = runtime.CreateObject(name->get<std::string>(), parent);
  if (!state.made) state.made = object;
  object->SetActive(false);
  bool active = true;
  if (const auto found = description.find("active"); found != description.end()) {
    if (!found->is_boolean()) return Result::Failure(path + ": 'active' must be true or false");
    active = found->get<bool>();
  }
  if (const auto found = description.find("layer"); found != description.end()) {
    const auto layer = found->is_string() ? LayerByName(found->get<std::string>()) : std::nullopt;
    if (!layer) return Result::Failure(path + ": unknown layer " + found->dump());
    object->SetLayer(*layer);
  }
  if (const auto found = description.find("position"); found != description.end()) {
    const auto position = ReadVector3(*found);
    if (!position) return Result::Failure(path + ": 'position' must be [x, y] or [x, y, z], not " + found->dump());
    object->SetLocalPosition(*position);
  }
  if (const auto found = description.find("scale"); found != description.end()) {
    const auto scale = ReadVector3(*found);
    if (!scale) return Result::Failure(path + ": 'scale' must be [x, y] or [x, y, z], not " + found->dump());
    object->SetLocalScale(scale->z == 0 && found->size() == 2 ? Vector3{scale->x, scale->y, 1} : *scale);
  }
  if (const auto found = description.find("components"); found != description.end()) {
    if (!found->is_array()) return Result::Failure(path + ": 'components' must be a list");
    int index = 0;
    for (const auto& entry : *found) {
      ++index;
      const auto type = entry.is_object() ? entry.find("type") : entry.end();
      if (type == entry.end() || !type->is_string()) {
        return Result::Failure(path + ", component " + std::to_string(index) + ": no \"type\"");
      }
      const std::string where = path + ", component " + std::to_string(index) + " (" + type->get<std::string>() + ")";
      const auto reader = readers_.find(type->get<std::string>());
      if (reader == readers_.end()) return Result::Failure(where + ": unknown component type");
      ComponentProperties properties(entry, where, assets);
      reader->second(*object, properties);
      if (auto finished = properties.Finish(); !finished) return finished;
    }
  }
  if (const auto found = description.find("children"); found != description.end()) {
    if (!found->is_array()) return Result::Failure(path + ": 'children' must be a list");
    for (const auto& child : *found) {
      if (auto built = BuildObject(runtime, child, assets, object.Get(), path, depth + 1, state); !built) return built;
    }
  }
  object->SetActive(active);
  return {};
}

Outcome<ObjectRef> SceneDescriptionReader::BuildParsed(Runtime& runtime, const json& description,
                                                       const SceneAssets& assets, SceneObject* parent) const {
  BuildState state;
  auto built = BuildObject(runtime, description, assets, parent, "", 1, state);
  if (!built) {
    if (state.made) runtime.DestroyNow(state.made);
    return Outcome<ObjectRef>::Failure(built.error());
  }
  return state.made;
}

Outcome<ObjectRef> SceneDescriptionReader::Build(Runtime& runtime, std::string_view text, const SceneAssets& assets,
                                                 SceneObject* parent) const {
  const auto description = Parse(text);
  if (!description) return Outcome<ObjectRef>::Failure(description.error());
  return BuildParsed(runtime, **description, assets, parent);
}

Outcome<ObjectTemplate> SceneDescriptionReader::MakeTemplate(std::string_view text, SceneAssets assets) const {
  auto description = Parse(text);
  if (!description) return Outcome<ObjectTemplate>::Failure(description.error());
  return MakeTemplate(std::move(*description), std::move(assets));
}

Outcome<ObjectTemplate> SceneDescriptionReader::MakeTemplate(std::shared_ptr<const json> description,
                                                             SceneAssets assets) const {
  const auto name = description->is_object() ? description->find("name") : description->end();
  if (name == description->end() || !name->is_string()) {
    return Outcome<ObjectTemplate>::Failure("scene description: the root object has no \"name\"");
  }
  auto reader = std::make_shared<const SceneDescriptionReader>(*this);
  auto sharedAssets = std::make_shared<const SceneAssets>(std::move(assets));
  return ObjectTemplate(name->get<std::string>(),
                        [description, reader, sharedAssets](Runtime& runtime, SceneObject* parent) -> ObjectRef {
                          auto built = reader->BuildParsed(runtime, *description, *sharedAssets, parent);
                          if (!built) {
                            Log::Error("cannot instantiate template: " + built.error());
                            return {};
                          }
                          return *built;
                        });
}

}  // namespace engine
