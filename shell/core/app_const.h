#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

namespace Kestrel {

// The framework's build switches, file names and connection settings.
//
// The writable members are process-wide settings: scripts may read and write
// them at any time through the binding layer, so a default holds only until a
// script changes it. Scripts write them on the main thread. The two flags that
// code on other threads reads (`EnableLog` through the debug log, `DebugMode`
// through the folder rules) are atomic; every other member is main thread only.
struct AppConst {
  AppConst() = delete;

  // Settings (writable).
  static inline std::atomic<bool> DebugMode = false;  // developer layout: scripts from FrameworkRoot(), no extraction
  static inline bool UpdateMode = true;               // whether the resource server is consulted at all
  static inline std::atomic<bool> EnableLog = false;  // Util::Log, LogWarning and LogError write only while on
  static inline std::string FILE_LIST_NAME = "files.txt";  // the index file of a resource tree
  static inline std::string UserId;
  static inline std::int32_t SocketPort = 0;  // the game-server socket's port
  static inline std::string SocketAddress;    // the game-server socket's host

  // Constants.
  static constexpr bool LuaByteMode = false;    // scripts are plain files, not precompiled
  static constexpr bool LuaBundleMode = false;  // scripts are not packed in asset bundles
  static constexpr std::int32_t GameFrameRate = 60;
  static constexpr std::string_view AppName = "Kestrel";  // in lower case it names the data folder
  static constexpr std::string_view LuaTempDir = "Lua/";
  static constexpr std::string_view ExtName = ".ravelin";  // file extension of asset bundles
  static constexpr std::int32_t TimerInterval = 1;         // the timer manager's tick, in seconds
  static constexpr std::string_view AppPrefix = "Kestrel_";
  static constexpr std::string_view WebUrl = "http://127.0.0.1:6688/";

  // The developer script root used while DebugMode is on: the engine's
  // application data path + "/Kestrel". Read only, computed on each call.
  static std::string FrameworkRoot();

  // AppName in lower case ("kestrel"), the name of the data folder.
  static std::string AppNameLower();
};

}  // namespace Kestrel
