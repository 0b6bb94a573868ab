#include "shell/platform/platform_bindings.h"

#include "engine/lua/class_binder.h"
#include "engine/lua/object_handles.h"
#include "shell/platform/attribution_manager.h"
#include "shell/platform/thirdparty.h"
#include "shell/script/script_binder.h"

namespace Kestrel {

void BindPlatformClasses(lua_State* L) {
  engine::lua::ClassBinder<Thirdparty>(L, "Thirdparty")
      .StaticReadOnly("EntryL", &Thirdparty::EntryL)
      .StaticReadOnly("EntryP", &Thirdparty::EntryP)
      .StaticReadOnly("EntryG", &Thirdparty::EntryG)
      .StaticVariable("PlayerId", &Thirdparty::PlayerId)
      .StaticVariable("PlayerDataToCheck", &Thirdparty::PlayerDataToCheck)
      .StaticVariable("PlayerExtraInfo", &Thirdparty::PlayerExtraInfo)
      .StaticVariable("PlayerAdultState", &Thirdparty::PlayerAdultState)
      .StaticVariable("TencentSelectedWakeUpPlatform", &Thirdparty::TencentSelectedWakeUpPlatform)
      .Function(
          "LoginGame", [] { Thirdparty::LoginGame(); }, [](std::int32_t platform) { Thirdparty::LoginGame(platform); },
          [](std::string data) { Thirdparty::LoginGame(data); })
      .Function("AuthLostLoginForTencentSelected", &Thirdparty::AuthLostLoginForTencentSelected)
      .Function("LoginSuccessHintForTencentSelected", &Thirdparty::LoginSuccessHintForTencentSelected)
      .Function("LogoutGame", &Thirdparty::LogoutGame)
      .Function("ReportRestart", &Thirdparty::ReportRestart)
      .Function("ReportAccountLogin", &Thirdparty::ReportAccountLogin)
      .Function("ShowLoginNotice", &Thirdparty::ShowLoginNotice)
      .Function("ExitGame", &Thirdparty::ExitGame)
      .Function("UploadUserInfo", [](std::string userInfo) { Thirdparty::UploadUserInfo(userInfo); })
      .Function("CheckRealNameStuff",
                [](std::string token, std::string userId) { Thirdparty::CheckRealNameStuff(token, userId); })
      .Function("ReportEvent",
                [](std::int32_t eventType, std::string eventData) { Thirdparty::ReportEvent(eventType, eventData); })
      .Function("ReportCustomEvent", [](std::string eventName,
                                        std::string eventData) { Thirdparty::ReportCustomEvent(eventName, eventData); })
      .Function("UseThirdPartyAccount", &Thirdparty::UseThirdPartyAccount)
      .Function("UseThirdpartyAccountAndLoginAfterUpdate", &Thirdparty::UseThirdpartyAccountAndLoginAfterUpdate)
      .Function("CheckLoginDataInLogoPage", &Thirdparty::CheckLoginDataInLogoPage)
      .Function("HasLoginData", &Thirdparty::HasLoginData)
      .Function("SetLoginData", [](std::string ret) { Thirdparty::SetLoginData(ret); })
      .Function("SetLoginExtraData", [](std::string data) { Thirdparty::SetLoginExtraData(data); })
      .Function("IsLogined", &Thirdparty::IsLogined)
      .Function("ResetData", &Thirdparty::ResetData)
      .Function("GetIpAddress", &Thirdparty::GetIpAddress);
  ScriptBinder::AllowInstances(L, "Thirdparty");
  // Reporting has no effect in this build, so the event's values are not read.
  engine::lua::ClassBinder<AttributionManager>(L, "AttributionManager")
      .StaticProperty(
          "Instance", [] { return AttributionManager::Instance; },
          [](AttributionManager* manager) {
            AttributionManager::Instance = manager != nullptr ? manager->Owner().GetComponent<AttributionManager>()
                                                              : engine::ComponentRef<AttributionManager>{};
          })
      .Function("TrackRichEvent", [](std::string, std::optional<engine::lua::ScriptRef>) {});
}

}  // namespace Kestrel
