#pragma once

#include <cstdint>
#include <functional>
#include <string>

// The channel SDK bridge. The distribution channel's login, real-name check
// and event reporting live on the Java side of the app, in its activity; this
// class calls the activity's methods by name through the platform's activity
// bridge, keeps the process-wide login state that the channel's callbacks
// fill, and decides from the build's channel number whether the channel
// brings its own account and whether the launch page waits for its login data.
//
// Calls into the activity return at once; any answer comes back later as a
// call into `ChannelReceiver`. When the activity lacks the method, or the
// platform has no activity bridge, the call throws `engine::ActivityCallError`
// to its caller.
//
// Login data and tokens are never written to a log. Threads: main thread
// only, for the calls and the state; the keys may be read from any thread
// once the configuration is loaded.
class Thirdparty {
 public:
  Thirdparty() = delete;

  // Process-wide login state.
  static inline std::string PlayerId;           // set by scripts; not empty: logged in
  static inline std::string PlayerDataToCheck;  // the channel's login data, when it brings its own account
  static inline std::string PlayerExtraInfo;
  static inline std::string PlayerAdultState;
  static inline std::int32_t TencentSelectedWakeUpPlatform = 0;

  // The 32-character script key (AES-256) of every script file.
  static std::string EntryL();
  // The 16-character gate key (AES-128).
  static std::string EntryP();
  // The 8-letter key scripts use for their own data.
  static std::string EntryG();

  // Activity calls.
  static void LoginGame();
  static void LoginGame(std::int32_t platform);
  static void LoginGame(const std::string& data);
  static void AuthLostLoginForTencentSelected(std::int32_t platform);
  static void LoginSuccessHintForTencentSelected();
  static void LogoutGame();
  static void ReportRestart();
  static void ReportAccountLogin();
  static void ShowLoginNotice();
  static void ExitGame();
  static void UploadUserInfo(const std::string& userInfo);
  static void CheckRealNameStuff(const std::string& token, const std::string& userId);
  static void ReportEvent(std::int32_t eventType, const std::string& eventData);
  static void ReportCustomEvent(const std::string& eventName, const std::string& eventData);

  // Channel policy, from `AppConfig::ChannelID`.
  static bool UseThirdPartyAccount();
  static bool UseThirdpartyAccountAndLoginAfterUpdate();
  // Whether the launch page may go on as far as the channel's login goes.
  static bool CheckLoginDataInLogoPage();
  static bool HasLoginData();

  // Keeps the channel's login data (ignored when empty) and tells the launch
  // page, when one listens, that it changed.
  static void SetLoginData(const std::string& ret);
  static void SetLoginExtraData(const std::string& data);
  static bool IsLogined() { return !PlayerId.empty(); }
  // Forgets the login state; the wake-up platform stays.
  static void ResetData();
  // Always empty: the shell does not know the device's address.
  static std::string GetIpAddress();

  // The launch page, while it lives, listens for changed login data.
  static void SetLoginDataListener(std::function<void()> listener);
};

namespace Kestrel {

// Keeps Thirdparty's login state and listener as they were when the scope
// began and puts them back when it ends (for tests; stacks with the other
// subsystems' scopes).
class ThirdpartyStateScope {
 public:
  ThirdpartyStateScope();
  ~ThirdpartyStateScope();
  ThirdpartyStateScope(const ThirdpartyStateScope&) = delete;
  ThirdpartyStateScope& operator=(const ThirdpartyStateScope&) = delete;

 private:
  std::string playerId_, playerDataToCheck_, playerExtraInfo_, playerAdultState_;
  std::int32_t wakeUpPlatform_;
  std::function<void()> listener_;
};

}  // namespace Kestrel
