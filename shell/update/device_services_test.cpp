#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/activity/recording_activity_bridge.h"
#include "engine/device/url_launcher.h"
#include "engine/raster/image.h"
#include "engine/ui/view_camera.h"
#include "shell/core/testing/script_call_recorder.h"
#include "shell/update/game_manager.h"
#include "shell/update/update_test_support.h"

namespace Kestrel {
namespace {

using Call = engine::RecordingActivityBridge::RecordedCall;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

class DeviceServicesTest : public testing::UpdateTest {
 protected:
  DeviceServicesTest() { Package(testing::kSmallPackage); }
};

TEST_F(DeviceServicesTest, TheScreenshotReachesTheAlbumAboutASecondAndAFifthLater) {
  engine::RecordingActivityBridge bridge;
  auto camera = runtime_->CreateObject("ViewCamera")->AddComponent<engine::ViewCamera>();
  camera->SetScreenSize(64, 48);
  GameManager& game = Start();
  game.CaptureAndSaveToAlbum("shot.png");
  const std::string file = engine::Application::WritableDataFolder() + "/shot.png";
  for (int step = 0; step < 11; ++step) driver_.Step(0.1);  // 1.1 s
  EXPECT_THAT(bridge.Calls(), IsEmpty());
  const auto captured = engine::Image::LoadPng(file);
  ASSERT_TRUE(captured) << "taken 0.2 s after the call";
  EXPECT_EQ(captured.value().Width(), 64);
  EXPECT_EQ(captured.value().Height(), 48);
  driver_.Step(0.15);
  EXPECT_THAT(bridge.Calls(), ElementsAre(Call{"CaptureAndSaveToAlbum", {file, std::string("shot.png")}}));
}

TEST_F(DeviceServicesTest, AScreenshotNameThatIsAPathIsRefused) {
  engine::RecordingActivityBridge bridge;
  GameManager& game = Start();
  for (const char* name : {"../escape.png", "/tmp/abs.png", "a\\b.png", "", ".."}) {
    game.CaptureAndSaveToAlbum(name);
  }
  for (int step = 0; step < 20; ++step) driver_.Step(0.1);
  EXPECT_THAT(bridge.Calls(), IsEmpty());
  EXPECT_FALSE(std::filesystem::exists(folder_ / "files/escape.png"));
}

TEST_F(DeviceServicesTest, SharingFailsAtOnceAndTheOtherServicesDoWhatThisPlatformCan) {
  GameManager& game = Start();
  testing::ScriptCallRecorder scripts;
  GameManager::ShareContentWithOnlineImage("t", "x", "https://example.test/i.png");
  GameManager::ShareContentWithLocalImage("t", "x", true, "/sdcard/i.png");
  EXPECT_THAT(scripts.Calls(), ElementsAre("Game.OnShareResult(Fail)", "Game.OnShareResult(Fail)"));

  EXPECT_EQ(GameManager::GetFullCaptureFileName(),
            engine::Application::WritableDataFolder() + "/" + AppConfig::ShareImageName);
  EXPECT_FALSE(GameManager::IsIOSSystemVersionBiggerThan("1.0"));
  GameManager::ChangeAppIcon("Festival");

  engine::UrlLaunchRecording urls;
  GameManager::DisplayReviewController(std::nullopt);
  GameManager::DisplayReviewController("");
  GameManager::DisplayReviewController("https://store.example.test/app");
  EXPECT_THAT(urls.Urls(), ElementsAre("https://store.example.test/app"));

  EXPECT_FALSE(engine::Application::QuitRequested());
  runtime_->SendMessage("GameManager", "OnExitGame", "");
  EXPECT_TRUE(engine::Application::QuitRequested());
  (void)game;
}

}  // namespace
}  // namespace Kestrel
