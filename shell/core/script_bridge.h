#pragma once

#include <any>
#include <optional>
#include <string_view>
#include <vector>

namespace Kestrel {

// Values that cross from shell code into a script call. The script host turns
// each into a script value: bool, integers, double, std::string, byte blocks
// and the shell types it publishes; anything else arrives as nil.
using ScriptArgs = std::vector<std::any>;

// What the core needs of the script host without depending on it: the script
// host installs one bridge while its script state is open (`Util::SetScriptBridge`)
// and removes it before the state closes. Main thread only.
class ScriptBridge {
 public:
  virtual ~ScriptBridge() = default;

  // Calls `module.func(args...)`; none when the module or function is missing
  // or the call raised (the host logs the script error).
  virtual std::optional<std::vector<std::any>> CallMethod(std::string_view module, std::string_view func,
                                                          const ScriptArgs& args) = 0;
};

}  // namespace Kestrel
