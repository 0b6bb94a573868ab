#include "shell/core/util.h"

#include "engine/device/application.h"
#include "engine/runtime/log.h"
#include "shell/core/app_const.h"

namespace Kestrel {
namespace {

// The script host's bridge while its script state is open; main thread only.
ScriptBridge* installedBridge = nullptr;

}  // namespace

std::string Util::DataPath() {
  using engine::RuntimePlatform;
  const auto platform = engine::Application::Platform();
  if (engine::IsMobile(platform)) {
    return engine::Application::WritableDataFolder() + "/" + AppConst::AppNameLower() + "/";
  }
  if (platform == RuntimePlatform::WindowsDesktop) return engine::Application::StreamingAssetsFolder() + "/";
  if (AppConst::DebugMode && engine::IsEditor(platform)) return engine::Application::StreamingAssetsFolder() + "/";
  if (platform == RuntimePlatform::MacEditor) {
    // The editor keeps its project data beside the application data folder.
    const std::string dataPath = engine::Application::DataPath();
    const auto lastSlash = dataPath.rfind('/');
    const std::string parent = lastSlash == std::string::npos ? std::string() : dataPath.substr(0, lastSlash + 1);
    return parent + AppConst::AppNameLower() + "/";
  }
  return engine::Application::StreamingAssetsFolder() + "/";
}

std::string Util::AppContentPath() {
  const auto platform = engine::Application::Platform();
  if (platform == engine::RuntimePlatform::IOS) return engine::Application::DataPath() + "/Raw/";
  if (platform == engine::RuntimePlatform::Android)
    return "jar:file://" + engine::Application::DataPath() + "!/assets/";
  // "<data path>/StreamingAssets" unless the build keeps its streaming assets
  // elsewhere; then the package's tree moves with the resource root.
  return engine::Application::StreamingAssetsFolder() + "/";
}

void Util::Log(std::string_view text) {
  if (AppConst::EnableLog) engine::Log::Info(text);
}

void Util::LogWarning(std::string_view text) {
  if (AppConst::EnableLog) engine::Log::Warning(text);
}

void Util::LogError(std::string_view text) {
  if (AppConst::EnableLog) engine::Log::Error(text);
}

std::optional<std::vector<std::any>> Util::CallMethodWith(std::string_view module, std::string_view func,
                                                          const ScriptArgs& args) {
  if (installedBridge == nullptr) return std::nullopt;
  return installedBridge->CallMethod(module, func, args);
}

void Util::SetScriptBridge(ScriptBridge* bridge) {
  installedBridge = bridge;
}

ScriptBridge* Util::InstalledScriptBridge() {
  return installedBridge;
}

}  // namespace Kestrel
