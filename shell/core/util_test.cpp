#include "shell/core/util.h"

#include <unistd.h>

#include <any>
#include <atomic>
#include <filesystem>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/device/application.h"
#include "engine/testing/test_folder.h"
#include "shell/core/app_config.h"
#include "shell/core/app_const.h"
#include "shell/core/configuration.h"
#include "shell/core/core_test_support.h"

namespace Kestrel {
namespace {

using engine::ApplicationEnvironment;
using engine::RuntimePlatform;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// A device whose folders are made-up absolute paths: the folder rules only
// join texts, so nothing needs to exist on disk.
ApplicationEnvironment DeviceFor(RuntimePlatform platform) {
  if (platform == RuntimePlatform::Android) {
    return ApplicationEnvironment::AndroidDevice("/data/app/kestrel/base.apk", "/data/user/0/kestrel/files");
  }
  auto environment = ApplicationEnvironment::Desktop(platform, "/apps/Kestrel/Kestrel_Data", "/home/player/persistent");
  if (platform == RuntimePlatform::IOS) environment.streamingAssetsFolder = "/apps/Kestrel/Kestrel_Data/Raw";
  return environment;
}

struct FolderCase {
  RuntimePlatform platform;
  bool debugMode;
  const char* dataPath;
  const char* appContentPath;
};
// Shown by platform in the test list, not as bytes.
void PrintTo(const FolderCase& c, std::ostream* out) {
  *out << engine::ToString(c.platform) << (c.debugMode ? ", DebugMode" : "");
}

class FolderRules : public testing::CoreTest, public ::testing::WithParamInterface<FolderCase> {};

TEST_P(FolderRules, DataPathAndAppContentPathFollowThePlatform) {
  const auto& param = GetParam();
  const engine::ApplicationEnvironmentScope device(DeviceFor(param.platform));
  AppConst::DebugMode = param.debugMode;
  EXPECT_EQ(Util::DataPath(), param.dataPath);
  EXPECT_EQ(Util::AppContentPath(), param.appContentPath);
}

constexpr const char* kStreaming = "/apps/Kestrel/Kestrel_Data/StreamingAssets/";

INSTANTIATE_TEST_SUITE_P(
    EveryPlatform, FolderRules,
    ::testing::Values(
        // On a device only the writable folder counts, DebugMode or not.
        FolderCase{RuntimePlatform::Android, false, "/data/user/0/kestrel/files/kestrel/",
                   "jar:file:///data/app/kestrel/base.apk!/assets/"},
        FolderCase{RuntimePlatform::Android, true, "/data/user/0/kestrel/files/kestrel/",
                   "jar:file:///data/app/kestrel/base.apk!/assets/"},
        FolderCase{RuntimePlatform::IOS, false, "/home/player/persistent/kestrel/", "/apps/Kestrel/Kestrel_Data/Raw/"},
        FolderCase{RuntimePlatform::IOS, true, "/home/player/persistent/kestrel/", "/apps/Kestrel/Kestrel_Data/Raw/"},
        FolderCase{RuntimePlatform::WindowsDesktop, false, kStreaming, kStreaming},
        FolderCase{RuntimePlatform::LinuxDesktop, false, kStreaming, kStreaming},
        FolderCase{RuntimePlatform::LinuxDesktop, true, kStreaming, kStreaming},
        FolderCase{RuntimePlatform::MacDesktop, false, kStreaming, kStreaming},
        FolderCase{RuntimePlatform::WindowsEditor, false, kStreaming, kStreaming},
        FolderCase{RuntimePlatform::LinuxEditor, true, kStreaming, kStreaming},
        // The macOS editor keeps its tree beside the data folder, unless DebugMode is on.
        FolderCase{RuntimePlatform::MacEditor, false, "/apps/Kestrel/kestrel/", kStreaming},
        FolderCase{RuntimePlatform::MacEditor, true, kStreaming, kStreaming}));

class MovedStreamingAssets : public testing::CoreTest, public ::testing::WithParamInterface<RuntimePlatform> {};

// A desktop build whose streaming assets live outside its data folder: the
// package's tree moves with them, and so does the resource root wherever it
// is the streaming-assets folder.
TEST_P(MovedStreamingAssets, MoveAppContentPathTogetherWithDataPath) {
  auto environment = DeviceFor(GetParam());
  environment.streamingAssetsFolder = "/srv/kestrel/assets";
  const engine::ApplicationEnvironmentScope device(environment);
  EXPECT_EQ(Util::AppContentPath(), "/srv/kestrel/assets/");
  if (GetParam() != RuntimePlatform::MacEditor) EXPECT_EQ(Util::DataPath(), "/srv/kestrel/assets/");
}

INSTANTIATE_TEST_SUITE_P(DesktopsAndEditors, MovedStreamingAssets,
                         ::testing::Values(RuntimePlatform::WindowsDesktop, RuntimePlatform::LinuxDesktop,
                                           RuntimePlatform::MacDesktop, RuntimePlatform::WindowsEditor,
                                           RuntimePlatform::LinuxEditor, RuntimePlatform::MacEditor));

class Folders : public testing::CoreTest {};

TEST_F(Folders, ConfiguredStreamingAssetsFolderMovesBothTrees) {
  for (const auto platform : {EmulatedPlatform::Desktop, EmulatedPlatform::Editor}) {
    Configuration configuration;
    configuration.platform = platform;
    configuration.dataPath = "/opt/kestrel/Data";
    configuration.streamingAssetsFolder = "/opt/kestrel/assets/";
    const engine::ApplicationEnvironmentScope device(EnvironmentFor(configuration));
    EXPECT_EQ(Util::DataPath(), "/opt/kestrel/assets/");
    EXPECT_EQ(Util::AppContentPath(), "/opt/kestrel/assets/");
  }
}

TEST_F(Folders, EmulatedAndroidDeviceInTemporaryFolders) {
  const engine::testing::TestFolder temporary;
  const std::filesystem::path& root = temporary.Path();
  std::filesystem::create_directories(root / "files");
  const engine::ApplicationEnvironmentScope device(
      ApplicationEnvironment::AndroidDevice((root / "base.apk").string(), (root / "files").string()));
  EXPECT_EQ(Util::DataPath(), (root / "files").string() + "/kestrel/");
  const std::string content = Util::AppContentPath();
  EXPECT_TRUE(content.starts_with("jar:file://")) << content;
  EXPECT_TRUE(content.ends_with("!/assets/")) << content;
}

TEST_F(Folders, FrameworkRootIsBelowTheApplicationDataPath) {
  const engine::ApplicationEnvironmentScope device(DeviceFor(RuntimePlatform::LinuxEditor));
  EXPECT_EQ(AppConst::FrameworkRoot(), "/apps/Kestrel/Kestrel_Data/Kestrel");
}

class DebugLog : public testing::CoreTest {};

TEST_F(DebugLog, WritesNothingAtAnyLevelWhileDisabled) {
  const testing::LogRecorder recorder;
  Util::Log("info line");
  Util::LogWarning("warning line");
  Util::LogError("error line");
  EXPECT_THAT(recorder.Entries(), IsEmpty());
}

TEST_F(DebugLog, PassesTextUnchangedAtItsLevelWhileEnabled) {
  const testing::LogRecorder recorder;
  AppConst::EnableLog = true;
  Util::Log("info: 1/2");
  Util::LogWarning("warning %s");
  Util::LogError("error {0}");
  EXPECT_THAT(recorder.Messages(engine::LogType::Info), ElementsAre("info: 1/2"));
  EXPECT_THAT(recorder.Messages(engine::LogType::Warning), ElementsAre("warning %s"));
  EXPECT_THAT(recorder.Messages(engine::LogType::Error), ElementsAre("error {0}"));
}

// Another thread logs and asks for the folders while scripts switch the two
// flags those read; the race detector build checks that this is no data race.
TEST_F(DebugLog, FlagsMayBeSwitchedWhileAnotherThreadReadsThem) {
  const engine::ApplicationEnvironmentScope device(DeviceFor(RuntimePlatform::LinuxEditor));
  std::atomic<bool> stop{false};
  std::thread reader([&] {
    while (!stop) {
      Util::Log("from the worker");
      (void)Util::DataPath();
    }
  });
  for (int round = 0; round < 2000; ++round) {
    AppConst::EnableLog = round % 2 == 0;
    AppConst::DebugMode = round % 3 == 0;
  }
  stop = true;
  reader.join();
  EXPECT_FALSE(AppConst::EnableLog);
}

class RecordingBridge : public ScriptBridge {
 public:
  std::optional<std::vector<std::any>> CallMethod(std::string_view module, std::string_view func,
                                                  const ScriptArgs& args) override {
    calls.push_back(std::string(module) + "." + std::string(func));
    lastArgs = args;
    return std::vector<std::any>{std::any(std::string("answer"))};
  }
  std::vector<std::string> calls;
  ScriptArgs lastArgs;
};

class ScriptCalls : public testing::CoreTest {};

TEST_F(ScriptCalls, AnswerNoneWithoutABridge) {
  EXPECT_FALSE(Util::CallMethod("Game", "OnInitOK"));
  EXPECT_FALSE(Util::CallMethod("Network", "OnSocket", 1, std::string("x")));
}

TEST_F(ScriptCalls, ForwardModuleFunctionAndArgumentsToTheInstalledBridge) {
  RecordingBridge bridge;
  Util::SetScriptBridge(&bridge);
  const auto answer = Util::CallMethod("Network", "OnSocket", 101, std::string("payload"));
  ASSERT_TRUE(answer);
  EXPECT_EQ(std::any_cast<std::string>(answer->at(0)), "answer");
  EXPECT_THAT(bridge.calls, ElementsAre("Network.OnSocket"));
  ASSERT_EQ(bridge.lastArgs.size(), 2U);
  EXPECT_EQ(std::any_cast<int>(bridge.lastArgs[0]), 101);
  EXPECT_EQ(std::any_cast<std::string>(bridge.lastArgs[1]), "payload");

  Util::SetScriptBridge(nullptr);
  EXPECT_FALSE(Util::CallMethod("Network", "OnSocket"));
  EXPECT_THAT(bridge.calls, ElementsAre("Network.OnSocket"));
}

}  // namespace
}  // namespace Kestrel
