#include "shell/core/core_bindings.h"

#include <string>
#include <string_view>

#include "engine/lua/class_binder.h"
#include "shell/core/app_config.h"
#include "shell/core/app_const.h"

// The core's binding unit: the build constants and identity as scripts see
// them. Writable settings read and write the one process-wide value.
namespace Kestrel {
namespace {

using engine::lua::ClassBinder;

void BindAppConst(lua_State* L) {
  auto text = [](std::string_view value) { return [value] { return std::string(value); }; };
  ClassBinder<AppConst>(L, "Kestrel.AppConst")
      .StaticProperty(
          "DebugMode", [] { return AppConst::DebugMode.load(); }, [](bool on) { AppConst::DebugMode = on; })
      .StaticVariable("UpdateMode", &AppConst::UpdateMode)
      .StaticProperty(
          "EnableLog", [] { return AppConst::EnableLog.load(); }, [](bool on) { AppConst::EnableLog = on; })
      .StaticVariable("FILE_LIST_NAME", &AppConst::FILE_LIST_NAME)
      .StaticVariable("UserId", &AppConst::UserId)
      .StaticVariable("SocketPort", &AppConst::SocketPort)
      .StaticVariable("SocketAddress", &AppConst::SocketAddress)
      .StaticReadOnly("LuaByteMode", [] { return AppConst::LuaByteMode; })
      .StaticReadOnly("LuaBundleMode", [] { return AppConst::LuaBundleMode; })
      .StaticReadOnly("GameFrameRate", [] { return AppConst::GameFrameRate; })
      .StaticReadOnly("TimerInterval", [] { return AppConst::TimerInterval; })
      .StaticReadOnly("AppName", text(AppConst::AppName))
      .StaticReadOnly("LuaTempDir", text(AppConst::LuaTempDir))
      .StaticReadOnly("ExtName", text(AppConst::ExtName))
      .StaticReadOnly("AppPrefix", text(AppConst::AppPrefix))
      .StaticReadOnly("WebUrl", text(AppConst::WebUrl))
      .StaticReadOnly("FrameworkRoot", &AppConst::FrameworkRoot);
}

void BindAppConfig(lua_State* L) {
  ClassBinder<AppConfig>(L, "AppConfig")
      .StaticVariable("ChannelID", &AppConfig::ChannelID)
      .StaticVariable("ChannelVersion", &AppConfig::ChannelVersion)
      .StaticVariable("MajorVersion", &AppConfig::MajorVersion)
      .StaticVariable("MinorVersion", &AppConfig::MinorVersion)
      .StaticVariable("ServerName", &AppConfig::ServerName)
      .StaticVariable("PlatformID", &AppConfig::PlatformID)
      .StaticVariable("ProxyAddress", &AppConfig::ProxyAddress)
      .StaticVariable("ShareImageName", &AppConfig::ShareImageName);
}

}  // namespace

void BindCoreClasses(lua_State* L) {
  BindAppConst(L);
  BindAppConfig(L);
}

}  // namespace Kestrel
