// The channel login as the launch page runs it, against the emulated
// device's activity in a real JVM: the login call goes through JNI, the
// channel's answer comes back from the activity's SDK thread and reaches
// ChannelReceiver on the main thread in a frame.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>

#include "engine/activity/jni/emulated_game_activity.h"
#include "engine/activity/jni/jni_activity_bridge.h"
#include "engine/runtime/drivers.h"
#include "engine/runtime/runtime.h"
#include "engine/testing/test_folder.h"
#include "shell/core/app_config.h"
#include "shell/core/core_test_support.h"
#include "shell/core/testing/script_call_recorder.h"
#include "shell/platform/channel_receiver.h"
#include "shell/platform/thirdparty.h"

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

class ChannelLoginThroughJniTest : public Kestrel::testing::CoreTest {
 protected:
  ChannelLoginThroughJniTest() {
    AppConfig::ChannelID = 5;  // a channel that holds the launch page until its login data arrives
    engine::DeliverIncomingCallsTo(bridge, runtime);
    Thirdparty::SetLoginDataListener([this] { ++launchPageNotified; });
    driver.Step(1.0 / 60);
  }
  ~ChannelLoginThroughJniTest() override { AppConfig::ChannelID = savedChannel_; }

  // Lets the activity's SDK thread answer, then runs the frame that delivers it.
  void AnswerAndDeliver() {
    activity.AwaitSdkThreadIdle();
    driver.Step(1.0 / 60);
  }

  Kestrel::ThirdpartyStateScope state_;
  std::int32_t savedChannel_ = AppConfig::ChannelID;
  engine::testing::TestFolder device;
  engine::Runtime runtime;
  engine::ManualDriver driver{runtime};
  engine::ComponentRef<ChannelReceiver> receiver =
      runtime.CreateObject(std::string(ChannelReceiver::OBJECT_NAME))->AddComponent<ChannelReceiver>();
  engine::JniActivityBridge bridge{{.deviceFolder = device.Path().string()}};
  engine::EmulatedGameActivity activity{bridge};
  Kestrel::testing::ScriptCallRecorder scripts;
  int launchPageNotified = 0;
};

TEST_F(ChannelLoginThroughJniTest, TheActivitysLoginDataLetsTheLaunchPageGoOn) {
  activity.SetLoginAnswer("{\"token\":\"channel-5\"}", 30);
  ASSERT_FALSE(Thirdparty::CheckLoginDataInLogoPage());
  Thirdparty::LoginGame();
  activity.AwaitSdkThreadIdle();
  EXPECT_FALSE(Thirdparty::CheckLoginDataInLogoPage()) << "the answer waits for the main thread";
  EXPECT_EQ(launchPageNotified, 0);

  driver.Step(1.0 / 60);
  EXPECT_TRUE(Thirdparty::CheckLoginDataInLogoPage());
  EXPECT_EQ(launchPageNotified, 1);
  EXPECT_EQ(Thirdparty::PlayerDataToCheck, "{\"token\":\"channel-5\"}");
  EXPECT_THAT(activity.RecordedCalls(), ElementsAre("DoSdkLogin()"));
  EXPECT_THAT(scripts.Calls(), IsEmpty());
}

TEST_F(ChannelLoginThroughJniTest, AFailedLoginAndAnAccountSwitchReachTheScripts) {
  activity.FailLogins(true);
  Thirdparty::LoginGame();
  AnswerAndDeliver();
  EXPECT_THAT(scripts.Calls(), ElementsAre("Game.LogOutGame()"));
  EXPECT_FALSE(Thirdparty::CheckLoginDataInLogoPage());

  activity.FailLogins(false);
  activity.SetLoginAnswer("first-account", 0);
  Thirdparty::LoginGame();
  AnswerAndDeliver();
  Thirdparty::PlayerId = "player-1";  // the scripts' own login went through
  scripts.Clear();

  activity.SwitchAccount("second-account");
  AnswerAndDeliver();
  EXPECT_THAT(scripts.Calls(), ElementsAre("Game.LogOutGame()"));
  EXPECT_EQ(Thirdparty::PlayerId, "");
  EXPECT_EQ(Thirdparty::PlayerDataToCheck, "second-account");

  scripts.Clear();
  activity.WakeUp("2");
  Thirdparty::CheckRealNameStuff("token", "player-2");
  AnswerAndDeliver();
  EXPECT_THAT(scripts.Calls(),
              ElementsAre("AccountThirdPartyCtrl.OnTencentSelectedWakeUp(2)", "Game.SetRealNameStuffByChannel(18)"));
}

}  // namespace
