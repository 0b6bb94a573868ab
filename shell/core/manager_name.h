#pragma once

#include <string_view>

namespace Kestrel {

// The names under which the facade registers its managers. Two differ from
// their class names on purpose: `Lua` is "LuaScriptMgr" (class `LuaManager`)
// and `Timer` is "TimeManager" (class `TimerManager`). Not open to scripts.
struct ManagerName {
  ManagerName() = delete;

  static constexpr std::string_view Lua = "LuaScriptMgr";
  static constexpr std::string_view Game = "GameManager";
  static constexpr std::string_view Timer = "TimeManager";
  static constexpr std::string_view Sound = "SoundManager";
  static constexpr std::string_view Panel = "PanelManager";
  static constexpr std::string_view Network = "NetworkManager";
  static constexpr std::string_view Resource = "ResourceManager";
  static constexpr std::string_view Thread = "ThreadManager";
  static constexpr std::string_view ObjectPool = "ObjectPoolManager";
  static constexpr std::string_view Http = "HttpManager";
};

}  // namespace Kestrel
