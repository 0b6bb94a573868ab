#pragma once

#include <string>
#include <string_view>

#include "engine/runtime/component.h"

// The component through which the app's activity reports the channel SDK's
// results: login data, account switches and logouts, the choices of the
// channel's login screen, wake-ups and the real-name check. The activity
// addresses it by the name of its scene object and the handler's name, with
// one string argument or none; the call arrives on the main thread in a frame
// (see engine::DeliverIncomingCallsTo).
//
// Each handler updates Thirdparty's login state and, where the game must
// react, calls a script function (Util::CallMethod; a missing one is
// skipped). Handlers log to the engine's log; login data is never logged, only
// its length.
//
// Threads: main thread only, like every component hook.
class ChannelReceiver : public engine::Component {
 public:
  // The scene object the activity sends its calls to.
  static constexpr std::string_view OBJECT_NAME = "ChannelReceiver";

  void OnCreate() override;

  void OnGetAccountLoginData(const std::string& data);
  void OnGetAccountLoginExtraData(const std::string& data);
  void OnSwitchAccount(const std::string& ret);
  void OnLogoutAccount(const std::string& code);
  void OnLogoutAccount_AuthLostTencentSelected();
  void OnLoginInAccountPage(const std::string& ret);
  void SetAdaultState(const std::string& adult);
  void OnXiaomiLoginFail();
  void OnTencentLogin(const std::string& ret);
  void OnTencentLogin_AutoStart();
  void OnTencentSelectedCheckToAutoLogin();
  void OnTencentSelectedLoginCancel();
  void OnTencentSelectedWakeUp(const std::string& platform);
  void OnChannelRealNameStuffCheck(const std::string& age);

  // The log line for login data: its label and length, never the data.
  static std::string LoginDataLogLine(std::string_view label, std::string_view data);
};
