#include "shell/platform/channel_receiver.h"

#include "engine/runtime/log.h"
#include "shell/core/util.h"
#include "shell/platform/thirdparty.h"

namespace {

void LogOutGame() {
  Kestrel::Util::CallMethod("Game", "LogOutGame");
}

}  // namespace

std::string ChannelReceiver::LoginDataLogLine(std::string_view label, std::string_view data) {
  return "================= " + std::string(label) + " (" + std::to_string(data.size()) + " bytes)";
}

void ChannelReceiver::OnCreate() {
  using Handler = void (ChannelReceiver::*)(const std::string&);
  using Plain = void (ChannelReceiver::*)();
  const std::pair<const char*, Handler> withArgument[] = {
      {"OnGetAccountLoginData", &ChannelReceiver::OnGetAccountLoginData},
      {"OnGetAccountLoginExtraData", &ChannelReceiver::OnGetAccountLoginExtraData},
      {"OnSwitchAccount", &ChannelReceiver::OnSwitchAccount},
      {"OnLogoutAccount", &ChannelReceiver::OnLogoutAccount},
      {"OnLoginInAccountPage", &ChannelReceiver::OnLoginInAccountPage},
      {"SetAdaultState", &ChannelReceiver::SetAdaultState},
      {"OnTencentLogin", &ChannelReceiver::OnTencentLogin},
      {"OnTencentSelectedWakeUp", &ChannelReceiver::OnTencentSelectedWakeUp},
      {"OnChannelRealNameStuffCheck", &ChannelReceiver::OnChannelRealNameStuffCheck},
  };
  const std::pair<const char*, Plain> withoutArgument[] = {
      {"OnLogoutAccount_AuthLostTencentSelected", &ChannelReceiver::OnLogoutAccount_AuthLostTencentSelected},
      {"OnXiaomiLoginFail", &ChannelReceiver::OnXiaomiLoginFail},
      {"OnTencentLogin_AutoStart", &ChannelReceiver::OnTencentLogin_AutoStart},
      {"OnTencentSelectedCheckToAutoLogin", &ChannelReceiver::OnTencentSelectedCheckToAutoLogin},
      {"OnTencentSelectedLoginCancel", &ChannelReceiver::OnTencentSelectedLoginCancel},
  };
  for (const auto& [method, handler] : withArgument) {
    RegisterMessageHandler(method, [this, call = handler](const std::string& argument) { (this->*call)(argument); });
  }
  for (const auto& [method, handler] : withoutArgument) {
    RegisterMessageHandler(method, [this, call = handler](const std::string&) { (this->*call)(); });
  }
}

void ChannelReceiver::OnGetAccountLoginData(const std::string& data) {
  engine::Log::Info(LoginDataLogLine("third party login data", data));
  Thirdparty::SetLoginData(data);
}

void ChannelReceiver::OnGetAccountLoginExtraData(const std::string& data) {
  engine::Log::Info(LoginDataLogLine("third party login extra data", data));
  Thirdparty::SetLoginExtraData(data);
}

void ChannelReceiver::OnSwitchAccount(const std::string& ret) {
  engine::Log::Info(LoginDataLogLine("third party login data", ret));
  // Taken before the state changes: the scripts log out only a player who
  // was logged in when the account switched.
  const bool wasLoggedIn = Thirdparty::IsLogined();
  Thirdparty::SetLoginData(ret);
  if (wasLoggedIn) LogOutGame();
}

void ChannelReceiver::OnLogoutAccount(const std::string& /*code*/) {
  const bool wasLoggedIn = Thirdparty::IsLogined();
  Thirdparty::ResetData();
  if (wasLoggedIn) LogOutGame();
}

void ChannelReceiver::OnLogoutAccount_AuthLostTencentSelected() {
  Thirdparty::ResetData();
  LogOutGame();
}

void ChannelReceiver::OnLoginInAccountPage(const std::string& ret) {
  engine::Log::Info(LoginDataLogLine("third party login data and extra data", ret));
  Kestrel::Util::CallMethod("AccountThirdPartyCtrl", "OnAccountLogin", ret);
}

void ChannelReceiver::SetAdaultState(const std::string& adult) {
  Thirdparty::PlayerAdultState = adult;
}

void ChannelReceiver::OnXiaomiLoginFail() {
  LogOutGame();
}

void ChannelReceiver::OnTencentLogin(const std::string& ret) {
  if (!Thirdparty::IsLogined()) {
    OnLoginInAccountPage(ret);
    return;
  }
  if (ret == Thirdparty::PlayerExtraInfo) return;  // the same account
  Thirdparty::ResetData();
  LogOutGame();
}

void ChannelReceiver::OnTencentLogin_AutoStart() {
  Thirdparty::ResetData();
  LogOutGame();
}

void ChannelReceiver::OnTencentSelectedCheckToAutoLogin() {
  Kestrel::Util::CallMethod("AccountThirdPartyCtrl", "OnTencentSelectedCheckToAutoLogin");
}

void ChannelReceiver::OnTencentSelectedLoginCancel() {
  Kestrel::Util::CallMethod("AccountThirdPartyCtrl", "OnTencentSelectedLoginCancel");
}

void ChannelReceiver::OnTencentSelectedWakeUp(const std::string& platform) {
  Kestrel::Util::CallMethod("AccountThirdPartyCtrl", "OnTencentSelectedWakeUp", platform);
}

void ChannelReceiver::OnChannelRealNameStuffCheck(const std::string& age) {
  Kestrel::Util::CallMethod("Game", "SetRealNameStuffByChannel", age);
}
