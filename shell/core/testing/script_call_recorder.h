#pragma once

#include <any>
#include <string>
#include <vector>

#include "shell/core/script_bridge.h"
#include "shell/core/util.h"

namespace Kestrel::testing {

// Stands in for the script host while it lives: every script call is
// recorded as "Module.Function(arg, ...)" (text arguments shown as they are),
// and answers nothing. Installs itself as the script bridge and removes
// itself at the end. Main thread only.
class ScriptCallRecorder final : public ScriptBridge {
 public:
  ScriptCallRecorder() { Util::SetScriptBridge(this); }
  ~ScriptCallRecorder() override { Util::SetScriptBridge(nullptr); }
  ScriptCallRecorder(const ScriptCallRecorder&) = delete;
  ScriptCallRecorder& operator=(const ScriptCallRecorder&) = delete;

  std::optional<std::vector<std::any>> CallMethod(std::string_view module, std::string_view func,
                                                  const ScriptArgs& args) override {
    std::string call = std::string(module) + "." + std::string(func) + "(";
    for (std::size_t index = 0; index < args.size(); ++index) {
      if (index > 0) call += ", ";
      const auto* text = std::any_cast<std::string>(&args[index]);
      call += text != nullptr ? *text : "?";
    }
    calls_.push_back(call + ")");
    return std::vector<std::any>{};
  }

  const std::vector<std::string>& Calls() const { return calls_; }
  void Clear() { calls_.clear(); }

 private:
  std::vector<std::string> calls_;
};

}  // namespace Kestrel::testing
