#include "shell/platform/thirdparty.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/activity/recording_activity_bridge.h"
#include "engine/lua/script_state.h"
#include "shell/core/app_config.h"
#include "shell/platform/platform_bindings.h"

namespace Kestrel {
namespace {

using Call = engine::RecordingActivityBridge::RecordedCall;
using ::testing::ElementsAre;

class ThirdpartyTest : public ::testing::Test {
 protected:
  ~ThirdpartyTest() override { AppConfig::ChannelID = savedChannel_; }

  ThirdpartyStateScope state_;
  std::int32_t savedChannel_ = AppConfig::ChannelID;
};

TEST_F(ThirdpartyTest, ChannelPolicyByChannelNumber) {
  const std::vector<std::int32_t> own = {3,  4,  5,  7,  8,  11, 12, 13, 14,  15,  16,
                                         17, 18, 19, 21, 25, 26, 32, 34, 101, 102, 103};
  const std::vector<std::int32_t> afterUpdate = {3, 4, 7, 13, 17, 18, 19, 21, 25, 26, 32, 34, 101, 102, 103};
  for (std::int32_t channel = -1; channel <= 110; ++channel) {
    AppConfig::ChannelID = channel;
    const bool ownAccount = std::find(own.begin(), own.end(), channel) != own.end();
    const bool loginAfter = std::find(afterUpdate.begin(), afterUpdate.end(), channel) != afterUpdate.end();
    EXPECT_EQ(Thirdparty::UseThirdPartyAccount(), ownAccount) << channel;
    EXPECT_EQ(Thirdparty::UseThirdpartyAccountAndLoginAfterUpdate(), loginAfter) << channel;
    Thirdparty::PlayerDataToCheck.clear();
    // Only channels with their own account and their login on the launch page hold the page.
    EXPECT_EQ(Thirdparty::CheckLoginDataInLogoPage(), !ownAccount || loginAfter) << channel;
  }
}

TEST_F(ThirdpartyTest, LoginDataOnAChannelThatWaitsForIt) {
  AppConfig::ChannelID = 5;
  int notified = 0;
  Thirdparty::SetLoginDataListener([&] { ++notified; });
  Thirdparty::PlayerId = "player-1";
  EXPECT_FALSE(Thirdparty::CheckLoginDataInLogoPage());
  Thirdparty::SetLoginData("");
  EXPECT_EQ(notified, 0) << "empty data changes nothing";
  EXPECT_EQ(Thirdparty::PlayerId, "player-1");
  Thirdparty::SetLoginData("token=abc");
  EXPECT_EQ(notified, 1);
  EXPECT_EQ(Thirdparty::PlayerId, "");
  EXPECT_EQ(Thirdparty::PlayerDataToCheck, "token=abc");
  EXPECT_TRUE(Thirdparty::HasLoginData());
  EXPECT_TRUE(Thirdparty::CheckLoginDataInLogoPage());
}

TEST_F(ThirdpartyTest, AChannelWithoutItsOwnAccountKeepsNoData) {
  AppConfig::ChannelID = 1;
  Thirdparty::PlayerId = "player-1";
  Thirdparty::SetLoginData("token=abc");
  EXPECT_EQ(Thirdparty::PlayerId, "");
  EXPECT_EQ(Thirdparty::PlayerDataToCheck, "");
  EXPECT_TRUE(Thirdparty::HasLoginData());
  AppConfig::ChannelID = 3;
  EXPECT_TRUE(Thirdparty::CheckLoginDataInLogoPage()) << "its login comes after the update";
}

TEST_F(ThirdpartyTest, ResetForgetsTheLoginButNotTheWakeUpPlatform) {
  Thirdparty::PlayerId = "p", Thirdparty::PlayerDataToCheck = "d", Thirdparty::PlayerExtraInfo = "e";
  Thirdparty::PlayerAdultState = "a", Thirdparty::TencentSelectedWakeUpPlatform = 2;
  EXPECT_TRUE(Thirdparty::IsLogined());
  Thirdparty::SetLoginExtraData("");
  EXPECT_EQ(Thirdparty::PlayerExtraInfo, "e");
  Thirdparty::ResetData();
  EXPECT_FALSE(Thirdparty::IsLogined());
  EXPECT_EQ(Thirdparty::PlayerDataToCheck + Thirdparty::PlayerExtraInfo + Thirdparty::PlayerAdultState, "");
  EXPECT_EQ(Thirdparty::TencentSelectedWakeUpPlatform, 2);
  EXPECT_EQ(Thirdparty::GetIpAddress(), "");
}

TEST_F(ThirdpartyTest, EveryActivityCallWithItsArgumentsBoxedInOrder) {
  engine::RecordingActivityBridge bridge;
  Thirdparty::LoginGame();
  Thirdparty::LoginGame(7);
  Thirdparty::LoginGame(std::string("data"));
  Thirdparty::AuthLostLoginForTencentSelected(2);
  Thirdparty::LoginSuccessHintForTencentSelected();
  Thirdparty::LogoutGame();
  Thirdparty::ReportRestart();
  Thirdparty::ReportAccountLogin();
  Thirdparty::ShowLoginNotice();
  Thirdparty::ExitGame();
  Thirdparty::UploadUserInfo("{\"level\":3}");
  Thirdparty::CheckRealNameStuff("token", "user");
  Thirdparty::ReportEvent(4, "level=3");
  Thirdparty::ReportCustomEvent("shop", "open");
  EXPECT_THAT(bridge.Calls(),
              ElementsAre(Call{"DoSdkLogin", {}}, Call{"DoSdkLogin", {7}}, Call{"DoSdkLogin", {std::string("data")}},
                          Call{"LostAuthLogin", {2}}, Call{"ShowLoginSuccessToast", {}}, Call{"DoSdkLogout", {}},
                          Call{"ReportRestart", {}}, Call{"ReportAccountLogin", {}}, Call{"ShowLoginNotice", {}},
                          Call{"ExitGame", {}}, Call{"UploadUserInfo", {std::string("{\"level\":3}")}},
                          Call{"CheckRealNameStuff", {std::string("token"), std::string("user")}},
                          Call{"ReportEvent", {4, std::string("level=3")}},
                          Call{"ReportCustomEvent", {std::string("shop"), std::string("open")}}));
}

TEST_F(ThirdpartyTest, ACallWithoutABridgeOrMethodRaisesToTheCaller) {
  EXPECT_THROW(Thirdparty::LoginGame(), engine::ActivityCallError);
  engine::RecordingActivityBridge bridge(std::set<std::string, std::less<>>{});
  EXPECT_THROW(Thirdparty::ExitGame(), engine::ActivityCallError);
}

TEST_F(ThirdpartyTest, ScriptsReachEveryMemberAndSeeBridgeErrors) {
  engine::RecordingActivityBridge bridge;
  engine::lua::ScriptState scripts;
  BindPlatformClasses(scripts.L());
  AppConfig::ChannelID = 5;
  const auto run = [&](const std::string& code) {
    auto ran = scripts.DoString(code, "=test");
    return ran ? std::string() : ran.error().message;
  };
  EXPECT_EQ(run(R"(
    Thirdparty.LoginGame(7)
    Thirdparty.ReportEvent(1, "x")
    assert(not Thirdparty.CheckLoginDataInLogoPage())
    Thirdparty.SetLoginData("token")
    assert(Thirdparty.HasLoginData() and Thirdparty.PlayerDataToCheck == "token")
    Thirdparty.PlayerId = "p7"
    assert(Thirdparty.IsLogined())
  )"),
            "");
  EXPECT_EQ(Thirdparty::PlayerId, "p7");
  EXPECT_THAT(bridge.Calls(), ElementsAre(Call{"DoSdkLogin", {7}}, Call{"ReportEvent", {1, std::string("x")}}));
  bridge.FailWith("ExitGame", "java.lang.RuntimeException: no activity");
  EXPECT_THAT(run("Thirdparty.ExitGame()"), ::testing::HasSubstr("RuntimeException: no activity"));
}

}  // namespace
}  // namespace Kestrel
