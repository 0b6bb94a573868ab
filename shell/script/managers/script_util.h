#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "engine/lua/script_function.h"
#include "engine/runtime/component.h"
#include "engine/runtime/handle.h"
#include "engine/runtime/object_template.h"

namespace Kestrel {

// The value a script hands to a number conversion: none, a boolean, a
// number or a text.
struct ScriptValue {
  enum class Kind { None, Boolean, Number, Text };
  Kind kind = Kind::None;
  bool boolean = false;
  double number = 0;
  std::string text;
};

// The helpers of `Util` that scripts reach beside the folder rules, the log
// and the script calls (which live in core). Static and stateless except for
// the random source. Errors are thrown as std::runtime_error with the texts
// scripts see. Main thread only.
class ScriptUtil {
 public:
  ScriptUtil() = delete;

  // Numbers round to the nearest integer, halves to even; numeric text is
  // parsed; true/false give 1/0; none gives 0. Text that is not a whole
  // number, or a value outside the range, throws.
  static std::int32_t Int(const ScriptValue& value);
  static std::int64_t Long(const ScriptValue& value);
  // To single precision, then rounded to 2 decimals, halves to even.
  static double Float(const ScriptValue& value);

  // min <= r < max (min when the range is empty).
  static int Random(int min, int max);
  // min <= r <= max.
  static float Random(float min, float max);

  static std::string Uid(std::string_view uid);
  static std::int64_t GetTime();

  static engine::ObjectRef Child(const engine::ObjectRef& go, std::string_view subnode);
  // Throws when `go` has no parent.
  static engine::ObjectRef Peer(const engine::ObjectRef& go, std::string_view subnode);

  static std::string md5(std::string_view source);
  static std::string md5file(const std::string& file);
  static std::int64_t sizefile(const std::string& file);

  // Destroys every child of `go` at the end of the frame.
  static void ClearChild(const engine::ObjectRef& go);
  // A full script collection when the script manager exists (the stand-in
  // engine has no managed heap or unused-asset sweep of its own).
  static void ClearMemory();

  // Adds (never replaces) a click callback that calls `luafunc` with no
  // arguments.
  static void AddClick(const engine::ObjectRef& go, const engine::lua::ScriptFunction& luafunc);

  // The component type `assembly` + "." + `classname` from the code unit
  // `assembly`, added to `go`. Throws for an unknown unit or class.
  static engine::Component* AddComponent(const engine::ObjectRef& go, std::string_view assembly,
                                         std::string_view classname);
  // A template from the app's packed resources ("<name>.scene.json"), or
  // none with the reason in the log.
  static std::optional<engine::ObjectTemplate> LoadTemplate(std::string_view name);

  static bool NetAvailable();
  static bool IsWifi();
};

}  // namespace Kestrel
