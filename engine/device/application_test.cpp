#include "engine/device/application.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

#include "engine/runtime/log.h"
#include "engine/testing/test_folder.h"

namespace engine {
namespace {

using ::testing::HasSubstr;
using ::testing::MatchesRegex;

TEST(RuntimePlatformTest, KnowsWhichPlatformsAreMobileAndWhichAreEditors) {
  struct Case {
    RuntimePlatform platform;
    bool mobile;
    bool editor;
  };
  const Case cases[] = {
      {RuntimePlatform::Android, true, false},         {RuntimePlatform::IOS, true, false},
      {RuntimePlatform::WindowsDesktop, false, false}, {RuntimePlatform::LinuxDesktop, false, false},
      {RuntimePlatform::MacDesktop, false, false},     {RuntimePlatform::WindowsEditor, false, true},
      {RuntimePlatform::LinuxEditor, false, true},     {RuntimePlatform::MacEditor, false, true},
  };
  for (const auto& entry : cases) {
    EXPECT_EQ(IsMobile(entry.platform), entry.mobile) << ToString(entry.platform);
    EXPECT_EQ(IsEditor(entry.platform), entry.editor) << ToString(entry.platform);
  }
}

TEST(ApplicationTest, EmulatedAndroidDeviceReportsPackageFileAndWritableFolder) {
  const testing::TestFolder folder;
  const std::string package = (folder / "base.apk").string();
  const std::string files = (folder / "files").string();
  const ApplicationEnvironmentScope device(ApplicationEnvironment::AndroidDevice(package, files));

  EXPECT_EQ(Application::Platform(), RuntimePlatform::Android);
  EXPECT_TRUE(Application::IsMobilePlatform());
  EXPECT_FALSE(Application::IsEditor());
  EXPECT_EQ(Application::DataPath(), package);
  EXPECT_EQ(Application::WritableDataFolder(), files);
  EXPECT_EQ(Application::StreamingAssetsFolder(), "jar:file://" + package + "!/assets");
}

TEST(ApplicationTest, DesktopLayoutKeepsStreamingAssetsInsideTheDataFolder) {
  const ApplicationEnvironment desktop =
      ApplicationEnvironment::Desktop(RuntimePlatform::MacEditor, "/projects/game/Assets", "/home/me/data");
  EXPECT_EQ(desktop.dataPath, "/projects/game/Assets");
  EXPECT_EQ(desktop.streamingAssetsFolder, "/projects/game/Assets/StreamingAssets");
  EXPECT_EQ(desktop.writableDataFolder, "/home/me/data");

  const ApplicationEnvironment here = ApplicationEnvironment::ThisMachine();
  EXPECT_EQ(here.platform, RuntimePlatform::LinuxDesktop);
  EXPECT_EQ(here.streamingAssetsFolder, here.dataPath + "/StreamingAssets");
  EXPECT_FALSE(here.writableDataFolder.empty());
}

TEST(ApplicationTest, ScopeRestoresEveryPreviousValueWhenItEnds) {
  const ApplicationEnvironmentScope outer(
      ApplicationEnvironment::Desktop(RuntimePlatform::LinuxEditor, "/outer/data", "/outer/persistent"));
  Application::SetReachability(NetworkReachability::Carrier);
  Application::Quit();
  Screen::SetFullScreen(true);
  Screen::SetSleepTimeout(Screen::NEVER_SLEEP);
  Screen::SetTargetFrameRate(60);
  {
    ApplicationEnvironment inner = ApplicationEnvironment::AndroidDevice("/inner/base.apk", "/inner/files");
    inner.reachability = NetworkReachability::None;
    inner.deviceIdentifier = "inner-device";
    const ApplicationEnvironmentScope scope(inner);
    EXPECT_EQ(Application::Platform(), RuntimePlatform::Android);
    EXPECT_EQ(Application::Reachability(), NetworkReachability::None);
    EXPECT_EQ(Application::DeviceIdentifier(), "inner-device");
    EXPECT_FALSE(Application::QuitRequested());
    EXPECT_FALSE(Screen::FullScreen());
    EXPECT_EQ(Screen::SleepTimeout(), Screen::SYSTEM_SETTING);
    EXPECT_EQ(Screen::TargetFrameRate(), -1);
    Application::Quit();
    Screen::SetTargetFrameRate(30);
  }
  EXPECT_EQ(Application::Platform(), RuntimePlatform::LinuxEditor);
  EXPECT_EQ(Application::DataPath(), "/outer/data");
  EXPECT_EQ(Application::WritableDataFolder(), "/outer/persistent");
  EXPECT_EQ(Application::Reachability(), NetworkReachability::Carrier);
  EXPECT_TRUE(Application::QuitRequested());
  EXPECT_TRUE(Screen::FullScreen());
  EXPECT_EQ(Screen::SleepTimeout(), Screen::NEVER_SLEEP);
  EXPECT_EQ(Screen::TargetFrameRate(), 60);
}

TEST(ApplicationTest, QuitIsOnlyRecorded) {
  const ApplicationEnvironmentScope scope(ApplicationEnvironment::ThisMachine());
  EXPECT_FALSE(Application::QuitRequested());
  Application::Quit();
  Application::Quit();
  EXPECT_TRUE(Application::QuitRequested());
}

TEST(ApplicationTest, ReachabilityFollowsTheConfiguredValue) {
  const ApplicationEnvironmentScope scope(ApplicationEnvironment::ThisMachine());
  EXPECT_EQ(Application::Reachability(), NetworkReachability::LocalArea);
  for (const auto reachability :
       {NetworkReachability::None, NetworkReachability::Carrier, NetworkReachability::LocalArea}) {
    Application::SetReachability(reachability);
    EXPECT_EQ(Application::Reachability(), reachability) << ToString(reachability);
  }
}

TEST(ApplicationTest, DeviceIdentifierIsStableAcrossRuns) {
  const testing::TestFolder folder;
  const auto device = [&folder] { return ApplicationEnvironment::AndroidDevice("/base.apk", folder.Path()); };
  std::string firstRun;
  {
    const ApplicationEnvironmentScope run(device());
    firstRun = Application::DeviceIdentifier();
    EXPECT_THAT(firstRun, MatchesRegex("[0-9a-f]{32}"));
    EXPECT_EQ(Application::DeviceIdentifier(), firstRun);
  }
  EXPECT_EQ(testing::ReadWholeFile(folder / std::string(Application::DEVICE_IDENTIFIER_FILE_NAME)), firstRun + "\n");
  {
    const ApplicationEnvironmentScope run(device());
    EXPECT_EQ(Application::DeviceIdentifier(), firstRun);
  }

  const testing::TestFolder otherDevice;
  const ApplicationEnvironmentScope other(ApplicationEnvironment::AndroidDevice("/base.apk", otherDevice.Path()));
  EXPECT_NE(Application::DeviceIdentifier(), firstRun);
}

TEST(ApplicationTest, ConfiguredDeviceIdentifierWinsOverTheKeptOne) {
  const testing::TestFolder folder;
  testing::WriteWholeFile(folder / std::string(Application::DEVICE_IDENTIFIER_FILE_NAME),
                          "0123456789abcdef0123456789abcdef\n");
  ApplicationEnvironment device = ApplicationEnvironment::AndroidDevice("/base.apk", folder.Path());
  device.deviceIdentifier = "configured";
  const ApplicationEnvironmentScope scope(device);
  EXPECT_EQ(Application::DeviceIdentifier(), "configured");
}

TEST(ApplicationTest, DamagedIdentifierFileIsReplacedWithAWarning) {
  const testing::TestFolder folder;
  const auto file = folder / std::string(Application::DEVICE_IDENTIFIER_FILE_NAME);
  testing::WriteWholeFile(file, "not-an-identifier");
  std::vector<std::string> warnings;
  const auto subscription = Log::OnWritingThread([&warnings](const LogEntry& entry) {
    if (entry.type == LogType::Warning) warnings.push_back(entry.message);
  });

  const ApplicationEnvironmentScope scope(ApplicationEnvironment::AndroidDevice("/base.apk", folder.Path()));
  const std::string identifier = Application::DeviceIdentifier();
  EXPECT_THAT(identifier, MatchesRegex("[0-9a-f]{32}"));
  EXPECT_EQ(testing::ReadWholeFile(file), identifier + "\n");
  ASSERT_EQ(warnings.size(), 1U);
  EXPECT_THAT(warnings[0], HasSubstr(file.string()));
}

TEST(ApplicationTest, UnwritableFolderStillGivesOneIdentifierForThisRun) {
  const testing::TestFolder folder;
  const auto blocker = folder / "not-a-folder";
  testing::WriteWholeFile(blocker, "a file where the writable folder should be");
  std::vector<std::string> warnings;
  const auto subscription = Log::OnWritingThread([&warnings](const LogEntry& entry) {
    if (entry.type == LogType::Warning) warnings.push_back(entry.message);
  });

  const ApplicationEnvironmentScope scope(ApplicationEnvironment::AndroidDevice("/base.apk", blocker.string()));
  const std::string identifier = Application::DeviceIdentifier();
  EXPECT_THAT(identifier, MatchesRegex("[0-9a-f]{32}"));
  EXPECT_EQ(Application::DeviceIdentifier(), identifier);
  ASSERT_EQ(warnings.size(), 1U);
  EXPECT_THAT(warnings[0], HasSubstr("will change on the next run"));
  EXPECT_THAT(warnings[0], HasSubstr(blocker.string()));
}

TEST(ScreenTest, RecordsWhatTheAppAskedFor) {
  const ApplicationEnvironmentScope scope(ApplicationEnvironment::ThisMachine());
  Screen::SetFullScreen(true);
  Screen::SetSleepTimeout(Screen::NEVER_SLEEP);
  Screen::SetTargetFrameRate(60);
  EXPECT_TRUE(Screen::FullScreen());
  EXPECT_EQ(Screen::SleepTimeout(), Screen::NEVER_SLEEP);
  EXPECT_EQ(Screen::TargetFrameRate(), 60);
}

}  // namespace
}  // namespace engine
