#include "apps/kestrel/game_scene.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "apps/host/host_process.h"
#include "apps/kestrel/testing/shell_test_support.h"
#include "engine/device/application.h"
#include "engine/runtime/drivers.h"
#include "engine/runtime/log.h"
#include "engine/testing/shell_quoted.h"
#include "engine/testing/test_folder.h"
#include "shell/core/configuration.h"
#include "shell/core/controller.h"
#include "shell/core/core_state_scope.h"
#include "shell/script/script_host_state_scope.h"

namespace Kestrel::app {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

TEST(GameScene, GameManagerWaitsInactiveAndStartsTheTenManagersWhenActivated) {
  const engine::LogStateScope logState;
  const CoreStateScope coreState;
  const ScriptHostStateScope scriptHostState;
  const engine::testing::TestFolder folder;
  const engine::ApplicationEnvironmentScope device(
      engine::ApplicationEnvironment::AndroidDevice((folder / "base.apk").string(), (folder / "files").string()));
  HostProcess process(Host::Shell);
  engine::Runtime& runtime = process.Runtime();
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

// `kestrel` with `arguments`, in `workingFolder` when one is given.
RunResult RunShell(const std::string& arguments, const std::filesystem::path& workingFolder = {}) {
  using engine::testing::ShellQuoted;
  const std::string change = workingFolder.empty() ? "" : "cd " + ShellQuoted(workingFolder.string()) + " && ";
  const std::string command =
      change + ShellQuoted(std::string(KESTREL_BINARY_DIR) + "/apps/kestrel/kestrel") + " " + arguments + " 2>&1";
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
  // A package whose game starts and runs on, so that only the frames end the
  // run (a package that failed to extract would end it on its box).
  testing::WritePackageFile(
      folder_ / "base.apk",
      testing::PackedScripts(
          {{"Main.lua", "function Main() end"},
           {"Logic/Game.lua", "Game = {}\nfunction Game.OnInitOK() end\nfunction Game.Update() end"}},
          Configuration{}.entryL));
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

// --help said --data was where downloads went, but on the desktop platform
// (the default) they go under the package folder's streaming assets.
TEST_F(ShellRun, TheDataFolderHelpSaysWhereEachPlatformKeepsDownloads) {
  const auto help = RunShell("--help");
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_THAT(help.output, HasSubstr("on android and ios into DIR/kestrel/;"));
  EXPECT_THAT(help.output, HasSubstr("on desktop and editor into the package folder's StreamingAssets (--package, "
                                     "default Data: Data/StreamingAssets in the working directory)"));
  const auto data = folder_ / "device";
  const auto here = std::filesystem::canonical(folder_.Path());
  struct Case {
    std::string platform;
    std::string downloads;  // the data path the shell prints
  };
  for (const Case& c : std::vector<Case>{{"android", data.string() + "/kestrel/"},
                                         {"ios", data.string() + "/kestrel/"},
                                         {"desktop", (here / "Data/StreamingAssets/").string()},
                                         {"editor", (here / "Data/StreamingAssets/").string()}}) {
    SCOPED_TRACE(c.platform);
    const auto run = RunShell("--platform " + c.platform + " --data " + data.string() +
                                  " --frames 1 --skip-launch --bridge recording < /dev/null",
                              here);
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_THAT(run.output, HasSubstr("\ndata path: " + c.downloads + "\n"));
  }
}

TEST_F(ShellRun, WithoutAnAnsweringGateAScriptedRunStopsOnTheErrorBoxWithExitCodeThree) {
  // The gate is an address on this machine where nothing listens: the
  // request fails at once and the page shows its error box, which nobody
  // answers in a run without a terminal; with --retry the box's button is
  // pressed that many times first.
  const auto config =
      WriteConfig(R"({"gateHost": "127.0.0.1", "writableDataFolder": ")" + (folder_ / "files").string() + R"("})");
  for (const int retries : {0, 2}) {
    SCOPED_TRACE(retries);
    const auto run = RunShell("--config " + config + " --headless --bridge recording --retry " +
                              std::to_string(retries) + " < /dev/null");
    EXPECT_EQ(run.exitCode, 3) << run.output;
    EXPECT_THAT(run.output, HasSubstr("managers, in start-up order:\nran "));
    EXPECT_THAT(run.output, HasSubstr("\nkestrel: the launch stopped: "));
    std::size_t pressed = 0;
    for (auto at = run.output.find("(--retry, "); at != std::string::npos; at = run.output.find("(--retry, ", at + 1))
      ++pressed;
    EXPECT_EQ(pressed, static_cast<std::size_t>(retries)) << run.output;
  }
}

TEST_F(ShellRun, BadConfigurationStopsWithOneLineAndExitCodeTwo) {
  const auto config = WriteConfig(R"({"channelId": "five"})");
  const auto run = RunShell("--config " + config);
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_EQ(run.output, "kestrel: " + config + ": member \"channelId\" must be an integer, got string\n");
}

TEST_F(ShellRun, AWrongFlagOrNetworkFileStopsWithOneLineNamingItAndExitCodeTwo) {
  const auto network = folder_ / "network.json";
  const auto regular = folder_ / "regular";
  std::ofstream(regular) << "x";
  const auto fifo = folder_ / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    std::string networkText;  // empty: no --network
    std::string flags;
    std::string line;
  };
  const std::vector<Case> cases{
      {"", "--platform phone", "kestrel: the command line: member \"platform\" must be one of"},
      {"[1, 2]", "", "kestrel: " + network.string() + ": not a JSON object\n"},
      {R"({"caFile": 7})", "", "kestrel: " + network.string() + ": member \"caFile\" must be a string\n"},
      {R"({"connectTo": ["a:443:127.0.0.1:1", 5]})", "",
       "kestrel: " + network.string() + ": member \"connectTo\" must be an array of strings\n"},
      // Accepted before, and every request then failed.
      {R"({"connectTo": ["bogus"]})", "",
       "kestrel: " + network.string() +
           ": member \"connectTo\": bad connect-to rule \"bogus\": bad host (expected HOST:PORT:ADDR:PORT)\n"},
      {"", "--connect-to bogus",
       "kestrel: --connect-to bogus: bad connect-to rule \"bogus\": bad host (expected HOST:PORT:ADDR:PORT)\n"},
      {"", "--connect-to gate.kestrel.test:443:127.0.0.1",
       "kestrel: --connect-to gate.kestrel.test:443:127.0.0.1: bad connect-to rule"},
      // These exited 105 and 104, and printed the range as a 300-digit number.
      {"", "--retry -1", "kestrel: --retry: a whole number from 0 to 2147483647 expected, got '-1'"},
      {"", "--retry 12345678901234567890",
       "kestrel: --retry: a whole number from 0 to 2147483647 expected, got '12345678901234567890'"},
      {"", "--frames -5", "kestrel: --frames: a whole number from 0 to 9223372036854775807 expected, got '-5'"},
      {"", "--bridge jni2", "kestrel: --bridge: 'jni2' is not a bridge (jni or recording)"},
      {"", "--no-such-flag", "kestrel: The following argument was not expected: --no-such-flag"},
      // Live reload downloads what changed, which --skip-launch never does.
      {"", "--live --skip-launch", "kestrel: --skip-launch excludes --live (--help lists the options)\n"},
      // These ran the launch and showed the disk-space box.
      {"", "--data " + regular.string(), "kestrel: --data " + regular.string() + ": not a folder\n"},
      {"", "--data /dev/null", "kestrel: --data /dev/null: not a folder\n"},
      {"", "--data /dev/null/files", "kestrel: --data /dev/null/files: /dev/null is not a folder\n"},
      // These waited for ever for a writer.
      {"", "--config " + fifo.string(),
       "kestrel: cannot read configuration " + fifo.string() + ": not a regular file (a FIFO)\n"},
      {"", "--network " + fifo.string(),
       "kestrel: cannot read network file " + fifo.string() + ": not a regular file (a FIFO)\n"},
      {"", "--ca-file " + fifo.string(), "kestrel: --ca-file " + fifo.string() + ": not a regular file (a FIFO)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.networkText + " " + c.flags);
    std::string arguments = c.flags + " --frames 1 --headless";
    if (!c.networkText.empty()) {
      std::ofstream(network) << c.networkText;
      arguments += " --network " + network.string();
    }
    const auto run = RunShell(arguments);
    EXPECT_EQ(run.exitCode, 2) << run.output;
    EXPECT_THAT(run.output, HasSubstr(c.line));
    EXPECT_EQ(std::count(run.output.begin(), run.output.end(), '\n'), 1) << run.output;
  }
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
