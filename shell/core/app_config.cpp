#include "shell/core/app_config.h"

#include <filesystem>
#include <system_error>

#include "shell/core/configuration.h"

namespace Kestrel {
namespace {

// A folder given in the configuration, or `fallback` below the working
// directory; relative folders are made absolute so that paths stay put when
// the process changes its working directory later.
std::string FolderOr(const std::string& configured, std::string_view fallback) {
  const std::filesystem::path folder =
      configured.empty() ? std::filesystem::path(fallback) : std::filesystem::path(configured);
  std::error_code error;
  auto absolute = std::filesystem::absolute(folder, error);
  if (error) absolute = folder;
  auto text = absolute.lexically_normal().string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

}  // namespace

void ApplyToAppConfig(const Configuration& configuration) {
  AppConfig::ChannelID = configuration.channelId;
  AppConfig::ChannelVersion = configuration.channelVersion;
  AppConfig::MajorVersion = configuration.majorVersion;
  AppConfig::MinorVersion = configuration.minorVersion;
  AppConfig::ServerName = configuration.serverName;
  AppConfig::PlatformID = configuration.platformId;
  AppConfig::ProxyAddress = configuration.proxyHost;
  AppConfig::ShareImageName = configuration.shareImageName;
}

engine::ApplicationEnvironment EnvironmentFor(const Configuration& configuration) {
  const std::string persistent = FolderOr(configuration.writableDataFolder, "Persistent");
  engine::ApplicationEnvironment environment;
  switch (configuration.platform) {
    case EmulatedPlatform::Android:
      environment =
          engine::ApplicationEnvironment::AndroidDevice(FolderOr(configuration.dataPath, "Data/base.apk"), persistent);
      break;
    case EmulatedPlatform::IOS:
      environment = engine::ApplicationEnvironment::Desktop(engine::RuntimePlatform::IOS,
                                                            FolderOr(configuration.dataPath, "Data"), persistent);
      environment.streamingAssetsFolder = environment.dataPath + "/Raw";
      break;
    case EmulatedPlatform::Editor:
      environment = engine::ApplicationEnvironment::Desktop(engine::RuntimePlatform::LinuxEditor,
                                                            FolderOr(configuration.dataPath, "Data"), persistent);
      break;
    case EmulatedPlatform::Desktop:
      environment = engine::ApplicationEnvironment::Desktop(engine::RuntimePlatform::LinuxDesktop,
                                                            FolderOr(configuration.dataPath, "Data"), persistent);
      break;
  }
  // An Android package's streaming assets are a URL into the archive; any
  // other platform may point them at a folder of its own.
  if (!configuration.streamingAssetsFolder.empty() && configuration.platform != EmulatedPlatform::Android) {
    environment.streamingAssetsFolder = FolderOr(configuration.streamingAssetsFolder, "");
  }
  environment.deviceIdentifier = configuration.deviceId;
  return environment;
}

void ApplyConfiguration(const Configuration& configuration) {
  ApplyToAppConfig(configuration);
  engine::Application::Configure(EnvironmentFor(configuration));
}

}  // namespace Kestrel
