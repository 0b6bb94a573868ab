#pragma once

#include <any>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/core/script_bridge.h"

namespace Kestrel {

// The framework's folder rules, its switchable debug log and the way core code
// calls into scripts.
//
// Threads: the folder rules read the device's environment and may be called
// from any thread. The log helpers may be called from any thread while no
// script writes `AppConst::EnableLog`. The script calls are main thread only.
class Util {
 public:
  Util() = delete;

  // The root of the writable resource tree; always ends with "/". On a device
  // (Android, iOS): the writable data folder + "/kestrel/".
  static std::string DataPath();

  // The package's own resource tree (its streaming assets); always ends with
  // "/". On Android a "jar:file://...!/assets/" URL, read only through the
  // engine's web request; on iOS the data path + "/Raw/"; elsewhere the
  // streaming-assets folder, so that moving it moves this and `DataPath`.
  static std::string AppContentPath();

  // The debug log at the engine's information, warning and error levels;
  // silent unless `AppConst::EnableLog` is on. The text passes unchanged.
  static void Log(std::string_view text);
  static void LogWarning(std::string_view text);
  static void LogError(std::string_view text);

  // The start-up check of the framework; this system has nothing to check.
  static bool CheckEnvironment() { return true; }

  // Calls the script function `module.func(args...)` through the installed
  // bridge; none when no bridge is installed, the module or function is
  // missing or the call raised.
  template <typename... Args>
  static std::optional<std::vector<std::any>> CallMethod(std::string_view module, std::string_view func,
                                                         Args&&... args) {
    ScriptArgs packed;
    packed.reserve(sizeof...(Args));
    (packed.emplace_back(std::forward<Args>(args)), ...);
    return CallMethodWith(module, func, packed);
  }
  static std::optional<std::vector<std::any>> CallMethodWith(std::string_view module, std::string_view func,
                                                             const ScriptArgs& args);

  // Installs the script host's bridge (non-owning; the host removes it with
  // nullptr before its script state closes). Main thread.
  static void SetScriptBridge(ScriptBridge* bridge);
  static ScriptBridge* InstalledScriptBridge();
};

}  // namespace Kestrel
