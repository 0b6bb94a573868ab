#include "shell/platform/channel_receiver.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>

#include "engine/runtime/drivers.h"
#include "engine/runtime/runtime.h"
#include "shell/core/app_config.h"
#include "shell/core/core_test_support.h"
#include "shell/core/testing/script_call_recorder.h"
#include "shell/platform/thirdparty.h"

namespace {

using Kestrel::testing::ScriptCallRecorder;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

class ChannelReceiverTest : public Kestrel::testing::CoreTest {
 protected:
  ChannelReceiverTest() { AppConfig::ChannelID = 5; }
  ~ChannelReceiverTest() override { AppConfig::ChannelID = savedChannel_; }

  // The activity's call, through the engine's message call by name.
  void Receive(const std::string& method, const std::string& argument = "") {
    ASSERT_TRUE(runtime.SendMessage(ChannelReceiver::OBJECT_NAME, method, argument)) << method;
  }

  Kestrel::ThirdpartyStateScope state_;
  std::int32_t savedChannel_ = AppConfig::ChannelID;
  engine::Runtime runtime;
  engine::ObjectRef object = runtime.CreateObject(std::string(ChannelReceiver::OBJECT_NAME));
  engine::ComponentRef<ChannelReceiver> receiver = object->AddComponent<ChannelReceiver>();
  ScriptCallRecorder scripts;
};

struct State {
  std::string playerId;
  std::string dataToCheck;
  std::string extraInfo;
  std::string adultState;
  friend bool operator==(const State&, const State&) = default;
  friend std::ostream& operator<<(std::ostream& out, const State& state) {
    return out << "{" << state.playerId << ", " << state.dataToCheck << ", " << state.extraInfo << ", "
               << state.adultState << "}";
  }
};

State Current() {
  return {Thirdparty::PlayerId, Thirdparty::PlayerDataToCheck, Thirdparty::PlayerExtraInfo,
          Thirdparty::PlayerAdultState};
}

TEST_F(ChannelReceiverTest, EveryHandlerUpdatesTheLoginStateAndCallsItsScript) {
  const State loggedIn{"player-1", "old-data", "extra-1", "adult"};
  const State loggedOut{"", "old-data", "extra-1", "adult"};
  const State reset{"", "", "", ""};
  const struct {
    const char* name;
    State before;
    std::string method;
    std::string argument;
    std::vector<std::string> scriptCalls;
    State after;
  } cases[] = {
      {"login data", loggedOut, "OnGetAccountLoginData", "new-data", {}, {"", "new-data", "extra-1", "adult"}},
      {"empty login data", loggedIn, "OnGetAccountLoginData", "", {}, loggedIn},
      {"extra data", loggedOut, "OnGetAccountLoginExtraData", "extra-2", {}, {"", "old-data", "extra-2", "adult"}},
      {"empty extra data", loggedOut, "OnGetAccountLoginExtraData", "", {}, loggedOut},
      {"switch while logged out", loggedOut, "OnSwitchAccount", "new-data", {}, {"", "new-data", "extra-1", "adult"}},
      {"switch while logged in",
       loggedIn,
       "OnSwitchAccount",
       "new-data",
       {"Game.LogOutGame()"},
       {"", "new-data", "extra-1", "adult"}},
      {"logout while logged in", loggedIn, "OnLogoutAccount", "0", {"Game.LogOutGame()"}, reset},
      {"logout while logged out", loggedOut, "OnLogoutAccount", "0", {}, reset},
      {"lost authorisation", loggedOut, "OnLogoutAccount_AuthLostTencentSelected", "", {"Game.LogOutGame()"}, reset},
      {"account page login",
       loggedIn,
       "OnLoginInAccountPage",
       "data+extra",
       {"AccountThirdPartyCtrl.OnAccountLogin(data+extra)"},
       loggedIn},
      {"adult state", loggedIn, "SetAdaultState", "minor", {}, {"player-1", "old-data", "extra-1", "minor"}},
      {"failed login", loggedOut, "OnXiaomiLoginFail", "", {"Game.LogOutGame()"}, loggedOut},
      {"login while logged out",
       loggedOut,
       "OnTencentLogin",
       "extra-9",
       {"AccountThirdPartyCtrl.OnAccountLogin(extra-9)"},
       loggedOut},
      {"login of the same account", loggedIn, "OnTencentLogin", "extra-1", {}, loggedIn},
      {"login of another account", loggedIn, "OnTencentLogin", "extra-2", {"Game.LogOutGame()"}, reset},
      {"auto start", loggedIn, "OnTencentLogin_AutoStart", "", {"Game.LogOutGame()"}, reset},
      {"auto login check",
       loggedIn,
       "OnTencentSelectedCheckToAutoLogin",
       "",
       {"AccountThirdPartyCtrl.OnTencentSelectedCheckToAutoLogin()"},
       loggedIn},
      {"login cancelled",
       loggedIn,
       "OnTencentSelectedLoginCancel",
       "",
       {"AccountThirdPartyCtrl.OnTencentSelectedLoginCancel()"},
       loggedIn},
      {"wake-up",
       loggedIn,
       "OnTencentSelectedWakeUp",
       "2",
       {"AccountThirdPartyCtrl.OnTencentSelectedWakeUp(2)"},
       loggedIn},
      {"real-name check",
       loggedIn,
       "OnChannelRealNameStuffCheck",
       "16",
       {"Game.SetRealNameStuffByChannel(16)"},
       loggedIn},
  };
  for (const auto& [name, before, method, argument, scriptCalls, after] : cases) {
    SCOPED_TRACE(name);
    Thirdparty::PlayerId = before.playerId;
    Thirdparty::PlayerDataToCheck = before.dataToCheck;
    Thirdparty::PlayerExtraInfo = before.extraInfo;
    Thirdparty::PlayerAdultState = before.adultState;
    scripts.Clear();
    Receive(method, argument);
    EXPECT_THAT(scripts.Calls(), ElementsAreArray(scriptCalls));
    EXPECT_EQ(Current(), after);
  }
}

TEST_F(ChannelReceiverTest, LoginDataWhileTheLaunchPageWaitsLetsItGoOn) {
  int notified = 0;
  Thirdparty::SetLoginDataListener([&notified] { ++notified; });
  ASSERT_FALSE(Thirdparty::CheckLoginDataInLogoPage());
  Receive("OnGetAccountLoginData", "");
  EXPECT_EQ(notified, 0);
  Receive("OnGetAccountLoginData", "token=abc");
  EXPECT_EQ(notified, 1);
  EXPECT_TRUE(Thirdparty::CheckLoginDataInLogoPage());
}

TEST_F(ChannelReceiverTest, LoginDataIsLoggedByItsLengthOnly) {
  const Kestrel::testing::LogRecorder log;
  const std::string secret = "{\"token\":\"s3cr3t-t0ken\"}";
  for (const char* method : {"OnGetAccountLoginData", "OnGetAccountLoginExtraData", "OnSwitchAccount",
                             "OnLoginInAccountPage", "OnTencentLogin"}) {
    Thirdparty::PlayerId.clear();
    Receive(method, secret);
  }
  const auto lines = log.Messages(engine::LogType::Info);
  EXPECT_THAT(lines, ElementsAre("================= third party login data (24 bytes)",
                                 "================= third party login extra data (24 bytes)",
                                 "================= third party login data (24 bytes)",
                                 "================= third party login data and extra data (24 bytes)",
                                 "================= third party login data and extra data (24 bytes)"));
  for (const auto& entry : log.Entries()) EXPECT_THAT(entry.message, Not(HasSubstr("s3cr3t")));
}

}  // namespace
