#include "shell/platform/thirdparty.h"

#include <algorithm>
#include <array>

#include "engine/activity/activity_bridge.h"
#include "shell/core/app_config.h"
#include "shell/core/configuration.h"
#include "shell/core/util.h"

namespace {

using engine::ActivityBridge;

// Channels that bring their own account, and those of them whose login comes
// after the resource update instead of on the launch page.
constexpr std::array<std::int32_t, 22> OWN_ACCOUNT_CHANNELS = {3,  4,  5,  7,  8,  11, 12, 13, 14,  15,  16,
                                                               17, 18, 19, 21, 25, 26, 32, 34, 101, 102, 103};
constexpr std::array<std::int32_t, 15> LOGIN_AFTER_UPDATE_CHANNELS = {3,  4,  7,  13, 17,  18,  19, 21,
                                                                      25, 26, 32, 34, 101, 102, 103};

template <std::size_t N>
bool Contains(const std::array<std::int32_t, N>& channels, std::int32_t channel) {
  return std::find(channels.begin(), channels.end(), channel) != channels.end();
}

std::function<void()>& LoginDataListener() {
  static std::function<void()> listener;
  return listener;
}

}  // namespace

std::string Thirdparty::EntryL() {
  return Kestrel::Configuration::Active().entryL;
}
std::string Thirdparty::EntryP() {
  return Kestrel::Configuration::Active().entryP;
}
std::string Thirdparty::EntryG() {
  return Kestrel::Configuration::Active().entryG;
}

void Thirdparty::LoginGame() {
  ActivityBridge::Call("DoSdkLogin");
}
void Thirdparty::LoginGame(std::int32_t platform) {
  ActivityBridge::Call("DoSdkLogin", {platform});
}
void Thirdparty::LoginGame(const std::string& data) {
  ActivityBridge::Call("DoSdkLogin", {data});
}
void Thirdparty::AuthLostLoginForTencentSelected(std::int32_t platform) {
  ActivityBridge::Call("LostAuthLogin", {platform});
}
void Thirdparty::LoginSuccessHintForTencentSelected() {
  ActivityBridge::Call("ShowLoginSuccessToast");
}
void Thirdparty::LogoutGame() {
  ActivityBridge::Call("DoSdkLogout");
}
void Thirdparty::ReportRestart() {
  ActivityBridge::Call("ReportRestart");
}
void Thirdparty::ReportAccountLogin() {
  ActivityBridge::Call("ReportAccountLogin");
}
void Thirdparty::ShowLoginNotice() {
  ActivityBridge::Call("ShowLoginNotice");
}
void Thirdparty::ExitGame() {
  ActivityBridge::Call("ExitGame");
}
void Thirdparty::UploadUserInfo(const std::string& userInfo) {
  ActivityBridge::Call("UploadUserInfo", {userInfo});
}
void Thirdparty::CheckRealNameStuff(const std::string& token, const std::string& userId) {
  ActivityBridge::Call("CheckRealNameStuff", {token, userId});
}
void Thirdparty::ReportEvent(std::int32_t eventType, const std::string& eventData) {
  ActivityBridge::Call("ReportEvent", {eventType, eventData});
}
void Thirdparty::ReportCustomEvent(const std::string& eventName, const std::string& eventData) {
  ActivityBridge::Call("ReportCustomEvent", {eventName, eventData});
}

bool Thirdparty::UseThirdPartyAccount() {
  return Contains(OWN_ACCOUNT_CHANNELS, AppConfig::ChannelID);
}

bool Thirdparty::UseThirdpartyAccountAndLoginAfterUpdate() {
  return Contains(LOGIN_AFTER_UPDATE_CHANNELS, AppConfig::ChannelID);
}

bool Thirdparty::CheckLoginDataInLogoPage() {
  if (!UseThirdPartyAccount()) return true;
  if (UseThirdpartyAccountAndLoginAfterUpdate()) return true;
  return HasLoginData();
}

bool Thirdparty::HasLoginData() {
  return !UseThirdPartyAccount() || !PlayerDataToCheck.empty();
}

void Thirdparty::SetLoginData(const std::string& ret) {
  if (ret.empty()) return;
  PlayerId.clear();
  PlayerDataToCheck.clear();
  if (UseThirdPartyAccount()) PlayerDataToCheck = ret;
  // A copy: the listener may replace itself (the page it calls may go).
  if (const std::function<void()> listener = LoginDataListener()) listener();
}

void Thirdparty::SetLoginExtraData(const std::string& data) {
  if (!data.empty()) PlayerExtraInfo = data;
}

void Thirdparty::ResetData() {
  PlayerId.clear();
  PlayerDataToCheck.clear();
  PlayerExtraInfo.clear();
  PlayerAdultState.clear();
}

std::string Thirdparty::GetIpAddress() {
  Kestrel::Util::Log("IP Address is: ");
  return {};
}

void Thirdparty::SetLoginDataListener(std::function<void()> listener) {
  LoginDataListener() = std::move(listener);
}

namespace Kestrel {

ThirdpartyStateScope::ThirdpartyStateScope()
    : playerId_(Thirdparty::PlayerId),
      playerDataToCheck_(Thirdparty::PlayerDataToCheck),
      playerExtraInfo_(Thirdparty::PlayerExtraInfo),
      playerAdultState_(Thirdparty::PlayerAdultState),
      wakeUpPlatform_(Thirdparty::TencentSelectedWakeUpPlatform),
      listener_(LoginDataListener()) {}

ThirdpartyStateScope::~ThirdpartyStateScope() {
  Thirdparty::PlayerId = playerId_;
  Thirdparty::PlayerDataToCheck = playerDataToCheck_;
  Thirdparty::PlayerExtraInfo = playerExtraInfo_;
  Thirdparty::PlayerAdultState = playerAdultState_;
  Thirdparty::TencentSelectedWakeUpPlatform = wakeUpPlatform_;
  LoginDataListener() = listener_;
}

}  // namespace Kestrel
