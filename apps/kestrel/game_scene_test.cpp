#include "apps/kestrel/game_scene.h"

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "apps/host/manager_bindings.h"
#include "engine/device/application.h"
#include "engine/runtime/drivers.h"
#include "engine/runtime/log.h"
#include "engine/testing/test_folder.h"
#include "shell/core/controller.h"
#include "shell/core/core_state_scope.h"

namespace Kestrel::app {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

TEST(GameScene, GameManagerWaitsInactiveAndStartsTheTenManagersWhenActivated) {
  const engine::LogStateScope logState;
  const CoreStateScope coreState;
  engine::Runtime runtime;
  BindManagers();
  engine::ObjectRef gameManager = BuildGameScene(runtime);
  engine::ManualDriver driver(runtime);
  driver.Step(1.0 / 60);
  EXPECT_FALSE(gameManager->IsActive());
  EXPECT_FALSE(Controller::Instance()->HasCommand("DispatchMessage")) << "nothing starts while it is inactive";

  gameManager->SetActive(true);
  driver.Step(1.0 / 60);
  const auto lines = DescribeStartedManagers();
  ASSERT_EQ(lines.size(), 10U);
  EXPECT_EQ(lines.front(), "1. LuaScriptMgr (Kestrel::LuaManager)");
  EXPECT_EQ(lines[2], "3. SoundManager (Kestrel::AudioSoundManager)");
  EXPECT_EQ(lines[8], "9. HttpManager (Kestrel::HttpManager)");
  EXPECT_EQ(lines.back(), "10. GameManager (Kestrel::GameManager)");
}

struct RunResult {
  int exitCode = -1;
  std::string output;  // standard output and standard error together
};

RunResult RunShell(const std::string& arguments) {
  const std::string command = std::string(KESTREL_BINARY_DIR) + "/apps/kestrel/kestrel " + arguments + " 2>&1";
  RunResult result;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return result;
  std::array<char, 4096> chunk{};
  while (const std::size_t read = std::fread(chunk.data(), 1, chunk.size(), pipe))
    result.output.append(chunk.data(), read);
  const int status = ::pclose(pipe);
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

class ShellRun : public ::testing::Test {
 protected:
  std::string WriteConfig(const std::string& text) {
    const auto file = folder_ / "kestrel.json";
    std::ofstream(file) << text;
    return file.string();
  }

  engine::testing::TestFolder folder_;
};

TEST_F(ShellRun, RunsTheGivenFramesAndListsTheManagersInOrder) {
  const auto config = WriteConfig(R"({"platform": "android", "dataPath": ")" + (folder_ / "base.apk").string() +
                                  R"(", "writableDataFolder": ")" + (folder_ / "files").string() + R"("})");
  const auto run = RunShell("--config " + config + " --frames 3 --skip-launch");
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_THAT(run.output, HasSubstr("on Android"));
  EXPECT_THAT(run.output, HasSubstr("data path: " + (folder_ / "files").string() + "/kestrel/"));
  EXPECT_THAT(run.output, HasSubstr("1. LuaScriptMgr"));
  EXPECT_THAT(run.output, HasSubstr("10. GameManager"));
  EXPECT_THAT(run.output, HasSubstr("ran 3 frames"));
}

TEST_F(ShellRun, WithoutAnAnsweringGateTheLaunchPageStartsNoManager) {
  // The gate is an address on this machine where nothing listens: the
  // request fails at once and the page waits on its error box.
  const auto config =
      WriteConfig(R"({"gateHost": "127.0.0.1", "writableDataFolder": ")" + (folder_ / "files").string() + R"("})");
  const auto run = RunShell("--config " + config + " --frames 30");
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_THAT(run.output, HasSubstr("managers, in start-up order:\nran 30 frames"));
}

TEST_F(ShellRun, BadConfigurationStopsWithOneLineAndExitCodeTwo) {
  const auto config = WriteConfig(R"({"channelId": "five"})");
  const auto run = RunShell("--config " + config);
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_EQ(run.output, "kestrel: " + config + ": member \"channelId\" must be an integer, got string\n");
}

TEST_F(ShellRun, ConfigurationBrokenInsideAKeyStopsWithItsPositionButNotItsText) {
  const auto config = WriteConfig("{\n  \"entryL\": \"SuperSecretScriptKey");
  const auto run = RunShell("--config " + config);
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_EQ(run.output, "kestrel: " + config +
                            ": not valid JSON at line 2, column 34, in the value of member \"entryL\": syntax error "
                            "while parsing value - invalid string: missing closing quote\n");
}

TEST_F(ShellRun, ShownConfigurationNeverContainsAKey) {
  const auto config = WriteConfig(R"({"entryP": "GateKeyNotLogged"})");
  const auto run = RunShell("--config " + config + " --frames 1 --show-config");
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_THAT(run.output, HasSubstr("entryP: <16 bytes>"));
  EXPECT_THAT(run.output, Not(HasSubstr("GateKeyNotLogged")));
}

}  // namespace
}  // namespace Kestrel::app
