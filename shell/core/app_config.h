#pragma once

#include <cstdint>
#include <string>

#include "engine/device/application.h"

namespace Kestrel {
struct Configuration;
}

// The build's identity: channel, version, server label, proxy host and share
// image. Process-wide settings that scripts may read and write at any time
// through the binding layer; main thread only. The defaults are the
// development build's; `ApplyConfiguration` copies a loaded configuration in.
struct AppConfig {
  AppConfig() = delete;

  static inline std::int32_t ChannelID = 5;
  static inline std::int32_t ChannelVersion = 0;
  static inline std::int32_t MajorVersion = 1;
  static inline std::int32_t MinorVersion = 10;
  static inline std::string ServerName = "正式服";
  static inline std::int32_t PlatformID = 2;
  static inline std::string ProxyAddress = "proxy.kestrel.test";  // host name of the game's HTTP proxy
  static inline std::string ShareImageName = "Saffron.png";
};

namespace Kestrel {

// Copies the build identity of `configuration` into `AppConfig`
// (`ProxyAddress` takes `proxyHost`). Main thread, before scripts run.
void ApplyToAppConfig(const Configuration& configuration);

// The emulated device that `configuration` asks for. Empty folders fall back
// to "Data" (on Android the package file "Data/base.apk") and "Persistent"
// below the working directory; relative folders are made absolute.
engine::ApplicationEnvironment EnvironmentFor(const Configuration& configuration);

// Both of the above: the build identity and the device's environment
// (`engine::Application::Configure`). Main thread, once at start-up.
void ApplyConfiguration(const Configuration& configuration);

}  // namespace Kestrel
