// The desktop shell as a player runs it: the built `kestrel` as a child
// process against the dev server's services on loopback, headless and with
// nobody at it, through restarts, failing scripts, answers that never come
// and stop signals. The runs take the default activity bridge (the emulated
// device's Java activity, or the recording bridge when Java cannot start),
// unless the recording bridge is what a test is about.
#include <signal.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "apps/kestrel/testing/shell_test_support.h"
#include "engine/testing/test_folder.h"

namespace Kestrel::app::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

constexpr const char* kFullDiskText = "磁盘空间不足，请确保设备有充足的存储空间";
constexpr const char* kMaintenanceText = "The demo servers are down for maintenance. Please try again later.";

class ShellAgainstServices : public ::testing::Test {
 protected:
  std::vector<std::string> Arguments(const std::vector<std::string>& extra,
                                     const std::filesystem::path& data = {}) const {
    auto arguments = services_.ShellArguments(data.empty() ? data_ : data, package_);
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    return arguments;
  }

  engine::testing::TestFolder folder_;
  LoopbackServices services_{folder_.Path() / "services"};
  std::filesystem::path package_ = services_.WritePackage(RestartTemplate());
  std::filesystem::path data_ = folder_.Path() / "data";
};

// The process's HTTP client belonged to the launch scene's address fetcher
// and went with it, while the kept game manager's HTTP manager updated it on:
// every restart after the managers had run crashed.
TEST_F(ShellAgainstServices, AFullDiskBoxRestartsTheGameAndTheNextLaunchComesUpWithoutACrash) {
  services_.ServeGame(RestartGameScripts(), {{"wanted.txt", "1"}, {"big.bin", std::string(64 * 1024, 'b')}});
  ShellChild shell(Arguments({"--accept-update", "--retry", "1"}), {.fileSize = 16 * 1024});
  EXPECT_EQ(shell.Finish(), 3) << shell.Output();
  EXPECT_EQ(Occurrences(shell.Output(), std::string("box: ") + kFullDiskText + " [确认]"), 2) << shell.Output();
  EXPECT_EQ(Occurrences(shell.Output(), "launch: 获取游戏网关服"), 2) << "the restarted page ran its launch";
  EXPECT_THAT(shell.Output(), HasSubstr(std::string("\nkestrel: the launch stopped: ") + kFullDiskText));
}

// Restarts the game makes itself, three starts in one run: the channel's
// receiver was made once and not kept, so its answers were lost after the
// first restart; no scene placed the game logger or the attribution
// service; the game manager's device services could not be reached from the
// object OnInitOK receives.
TEST_F(ShellAgainstServices, RestartsMadeByTheGameKeepTheChannelReceiverTheGameLogAndTheDeviceServices) {
  services_.ServeGame(RestartGameScripts(), {{"wanted.txt", "3"}});
  ShellChild shell(Arguments({"--accept-update"}));
  EXPECT_EQ(shell.Finish(), 0) << shell.Output();
  const std::string& output = shell.Output();
  for (const int start : {1, 2, 3}) {
    EXPECT_THAT(output, HasSubstr("[game] start " + std::to_string(start) + ": capture file " + data_.string() +
                                  "/Saffron.png, attribution true"));
  }
  EXPECT_THAT(output, HasSubstr("[game] quit after 3 starts"));
  // The first page's own login, then one from each start of the game.
  EXPECT_EQ(Occurrences(output, "third party login data (44 bytes)"), 4) << output;
  EXPECT_THAT(output, Not(HasSubstr("cannot deliver")));
  const std::string log = engine::testing::ReadWholeFile(data_ / "Marzipan.log");
  for (const int start : {1, 2, 3}) EXPECT_THAT(log, HasSubstr("the error of start " + std::to_string(start)));
}

// The recording bridge answered nothing, so a channel that logs in through
// its own account waited for ever for the login data.
TEST_F(ShellAgainstServices, WithTheRecordingBridgeTheDemoRunsToItsEnd) {
  services_.ServeDemo();
  ShellChild shell(Arguments({"--bridge", "recording", "--accept-update", "--click", "DemoPanel/ConnectButton"}));
  EXPECT_EQ(shell.Finish(), 0) << shell.Output();
  EXPECT_THAT(shell.Output(), HasSubstr("activity bridge: recording"));
  EXPECT_THAT(shell.Output(), HasSubstr("third party login data (44 bytes)"));
  EXPECT_THAT(shell.Output(), HasSubstr("[demo] exchange done"));
}

// The recording bridge answers the channel's login in the frame that asks for
// it, so the one-second limit can only run out on the click path: the Java
// activity answers on its own thread, which under an emulator may take longer
// than the limit.
TEST_F(ShellAgainstServices, AScriptedRunGivesUpOnAClickPathThatNeverShows) {
  services_.ServeDemo();
  ShellChild shell(Arguments({"--bridge", "recording", "--accept-update", "--click", "DemoPanel/Nowhere", "--click",
                              "DemoPanel/ConnectButton", "--wait-limit", "1"}));
  EXPECT_EQ(shell.Finish(), 5) << shell.Output();
  EXPECT_THAT(shell.Output(), HasSubstr("[demo] panel DemoPanel ready"));
  EXPECT_THAT(shell.Output(),
              HasSubstr("\nkestrel: gave up after 1 s waiting for DemoPanel/Nowhere to show (--click, 2 left)\n"));
  EXPECT_THAT(shell.Output(), Not(HasSubstr("kestrel: clicked")));
}

// A game whose scripts fail to start ran on with nothing to show for it, and
// the shell reported Game.OnInitOK all the same.
TEST_F(ShellAgainstServices, AGameWhoseScriptsDoNotStartEndsAScriptedRunWithItsOwnStatus) {
  struct Case {
    const char* name;
    FileTree scripts;
    std::optional<std::string> key;  // another script key than the shell's
    const char* failure;
  };
  FileTree syntaxError = RestartGameScripts();
  syntaxError["Logic/Game.lua"] = "Game = {\nfunction Game.OnInitOK() end\n";
  FileTree missing = RestartGameScripts();
  missing.erase("Logic/Game.lua");
  const std::vector<Case> cases{
      {"a syntax error", syntaxError, std::nullopt, "Logic/Game.lua:2: '(' expected near 'Game'"},
      {"a missing file", missing, std::nullopt, "cannot open Logic/Game"},
      {"another key", RestartGameScripts(), std::string(32, 'k'), "cannot load BindingStart"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    services_.ServeGame(c.scripts, {}, c.key);
    const auto data = folder_.Path() / c.name;
    ShellChild shell(Arguments({"--accept-update"}, data));
    EXPECT_EQ(shell.Finish(), 4) << shell.Output();
    EXPECT_THAT(shell.Output(), HasSubstr("\nkestrel: the game's scripts did not start: "));
    EXPECT_THAT(shell.Output(), HasSubstr(c.failure));
    EXPECT_THAT(shell.Output(), Not(HasSubstr("Game.OnInitOK")));
  }
}

// The page built by a restart showed both of its boxes for a frame before
// its first run hid them, and the console read that frame: an empty box, a
// question pressed while hidden, a launch stopped on an empty text.
TEST_F(ShellAgainstServices, TheLaunchPageAfterARestartIsReadOnlyOnceItRan) {
  services_.ServeGame(RestartGameScripts());
  services_.SetGateMember("Status", "4");
  ShellChild shell(Arguments({"--accept-update", "--retry", "1"}));
  EXPECT_EQ(shell.Finish(), 3) << shell.Output();
  EXPECT_EQ(Occurrences(shell.Output(), std::string("box: ") + kMaintenanceText + " [确定]"), 2) << shell.Output();
  EXPECT_THAT(shell.Output(), Not(HasSubstr("box:  [")));
  EXPECT_THAT(shell.Output(), Not(HasSubstr("question:")));
  EXPECT_THAT(shell.Output(), HasSubstr(std::string("\nkestrel: the launch stopped: ") + kMaintenanceText + "\n"));
  // The activity's answer to the first page's login may come after the
  // restart: the receiver is there for it.
  EXPECT_THAT(shell.Output(), Not(HasSubstr("cannot deliver")));
}

// SIGINT and SIGTERM ended the run at once: no quit event for the scripts,
// no managers taken down.
TEST_F(ShellAgainstServices, StopSignalsQuitTheGameAsAWindowCloseDoes) {
  services_.ServeDemo();
  for (const auto& [signal, name, status] :
       std::vector<std::tuple<int, std::string, int>>{{SIGINT, "SIGINT", 130}, {SIGTERM, "SIGTERM", 143}}) {
    SCOPED_TRACE(name);
    ShellChild shell(Arguments({"--accept-update"}));
    ASSERT_TRUE(shell.WaitForLine("[demo] panel DemoPanel ready")) << shell.Output();
    shell.Signal(signal);
    EXPECT_EQ(shell.Finish(), status) << shell.Output();
    const std::string& output = shell.Output();
    EXPECT_THAT(output, HasSubstr("kestrel: " + name + ": quitting as on a window's close"));
    const auto quitEvent = output.find("[demo] Game.OnApplicationQuit after");
    const auto managersDown = output.find("~GameManager was destroyed");
    ASSERT_NE(quitEvent, std::string::npos) << output;
    ASSERT_NE(managersDown, std::string::npos) << output;
    EXPECT_LT(quitEvent, managersDown);
    EXPECT_THAT(output, HasSubstr("(quit requested)"));
  }
}

TEST_F(ShellAgainstServices, ASigtermDuringTheDownloadLeavesADataFolderTheNextStartFinishes) {
  services_.ServeDemo();
  services_.Hold("/demo.ravelin");
  {
    ShellChild shell(Arguments({"--accept-update"}));
    ASSERT_TRUE(services_.WaitUntilHeld()) << "the download never asked for the bundle";
    shell.Signal(SIGTERM);
    EXPECT_EQ(shell.Finish(), 143) << shell.Output();
    EXPECT_THAT(shell.Output(), Not(HasSubstr("[demo]"))) << "the game had not started";
  }
  services_.Release();
  ShellChild again(Arguments({"--accept-update", "--click", "DemoPanel/ConnectButton"}));
  EXPECT_EQ(again.Finish(), 0) << again.Output();
  EXPECT_THAT(again.Output(), HasSubstr("[demo] exchange done"));
  const std::string index = engine::testing::ReadWholeFile(services_.CdnFolder() / "files.txt");
  EXPECT_EQ(engine::testing::ReadWholeFile(data_ / "kestrel/files.txt"), index);
  std::istringstream lines(index);
  for (std::string line; std::getline(lines, line);) {
    const std::string name = line.substr(0, line.find('|'));
    EXPECT_EQ(engine::testing::ReadWholeFile(data_ / "kestrel" / name),
              engine::testing::ReadWholeFile(services_.CdnFolder() / name))
        << name;
  }
}

// Every file the CDN folder serves, by its path there, but the index and `left`.
FileTree ServedFilesBut(const std::filesystem::path& cdn, const std::string& left) {
  FileTree files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(cdn)) {
    const std::string name = std::filesystem::relative(entry.path(), cdn).generic_string();
    if (entry.is_regular_file() && name != "files.txt" && name != left) {
      files[name] = engine::testing::ReadWholeFile(entry.path());
    }
  }
  return files;
}

// The first start's extraction leaves the launch page's bar full, and an
// update of one small file fills it in its first step: the console, which
// printed the bar only when it changed, printed no progress for that update
// and took no launch screenshot. A start with nothing to download left
// --launch-screenshot without a word.
TEST_F(ShellAgainstServices, EveryDownloadPrintsItsProgressToTheFullBarAndTakesTheLaunchScreenshot) {
  services_.ServeGame(RestartGameScripts(), {{"wanted.txt", "1"}});
  struct Case {
    const char* name;
    FileTree packaged;  // besides the restart template
  };
  const std::vector<Case> cases{
      {"every file from the CDN", {}},
      {"one file: the package holds the rest", ServedFilesBut(services_.CdnFolder(), "wanted.txt")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FileTree packaged = RestartTemplate();
    packaged.insert(c.packaged.begin(), c.packaged.end());
    services_.WritePackage(packaged);
    const auto data = folder_.Path() / c.name;
    const auto shot = folder_.Path() / (std::string(c.name) + ".png");
    ShellChild shell(Arguments({"--accept-update", "--launch-screenshot", shot.string()}, data));
    EXPECT_EQ(shell.Finish(), 0) << shell.Output();
    const std::string& output = shell.Output();
    const auto accepted = output.find("kestrel: pressing \"确定\" (--accept-update)\n");
    ASSERT_NE(accepted, std::string::npos) << output;
    const std::string download = output.substr(accepted);
    EXPECT_THAT(download, HasSubstr("\nlaunch: 更新完成\n")) << output;
    EXPECT_THAT(download, HasSubstr("\nprogress: 100%\n")) << output;
    EXPECT_THAT(download, HasSubstr("\nkestrel: screenshot saved to " + shot.string() + "\n")) << output;
    EXPECT_TRUE(std::filesystem::is_regular_file(shot));
  }
  // Nothing left to download: no question, no shot, and a line saying why.
  const auto data = folder_.Path() / cases.back().name;
  const auto shot = folder_.Path() / "warm.png";
  ShellChild warm(Arguments({"--launch-screenshot", shot.string()}, data));
  EXPECT_EQ(warm.Finish(), 0) << warm.Output();
  EXPECT_THAT(warm.Output(), Not(HasSubstr("question:")));
  EXPECT_THAT(warm.Output(), HasSubstr("\nkestrel: --launch-screenshot " + shot.string() +
                                       " not saved: there was nothing to download (the data folder was up to "
                                       "date)\n"));
  EXPECT_FALSE(std::filesystem::exists(shot));
}

// A game whose callbacks raise: a click, a timer and the socket's connect
// event. The log's echo showed each error's message only, and the traceback
// that says where it came from went nowhere.
TEST_F(ShellAgainstServices, AnErrorInAScriptCallbackIsPrintedWithItsTraceback) {
  services_.ServeGame({{"Main.lua", "function Main() end\n"}, {"Logic/Game.lua", R"(
Game = {raised = {}}
Network = {}

local function Fail(where)
  Game.raised[where] = true
  error("the " .. where .. " handler failed")
end

function Network.OnSocket(key)
  if key == 101 then Fail("socket") end
end

function Game.OnInitOK(gameManager)
  local button = Kestrel.Util.LoadTemplate("Button"):Instantiate()
  PointerListener.Get(button):SetClick(function() Fail("click") end)
  gameManager:GetComponent(Kestrel.TimerManager):AddTimerEvent(0.1, 1, function() Fail("timer") end)
  Kestrel.AppConst.SocketAddress = Global.GameHost
  Kestrel.AppConst.SocketPort = Global.GamePort
  Kestrel.LuaHelper.GetNetManager():SendConnect()
end

function Game.Update()
  if Game.raised.click and Game.raised.timer and Game.raised.socket then Application.Quit(0) end
end
)"}});
  FileTree packaged = RestartTemplate();
  packaged["Resources/Button.scene.json"] = R"({"name": "Button", "components": [{"type": "PointerListener"}]})";
  services_.WritePackage(packaged);
  ShellChild shell(Arguments({"--accept-update", "--click", "Button"}));
  EXPECT_EQ(shell.Finish(), 0) << shell.Output();
  const std::string& output = shell.Output();
  for (const std::string where : {"click", "timer", "socket"}) {
    SCOPED_TRACE(where);
    const auto message = output.find("the " + where + " handler failed\n");
    ASSERT_NE(message, std::string::npos) << output;
    const std::string after = output.substr(message, 400);
    EXPECT_THAT(after, HasSubstr("failed\nstack traceback:\n")) << output;
    EXPECT_THAT(after, HasSubstr("Logic/Game.lua:7: in ")) << "the line that raised, in the traceback\n" << output;
  }
}

// The scripts' log was off until a script turned it on, so the shell's own
// lines before Main (the gate, the update) could not be had at all.
TEST_F(ShellAgainstServices, VerboseTurnsTheScriptsLogOnFromTheStart) {
  services_.ServeGame({{"Main.lua", R"(
function Main()
  print("[game] EnableLog at Main: " .. tostring(Kestrel.AppConst.EnableLog))
  Kestrel.Util.Log("[game] logged from Main")
end
)"},
                       {"Logic/Game.lua", "Game = {}\nfunction Game.OnInitOK() Application.Quit(0) end\n"}});
  for (const bool verbose : {false, true}) {
    SCOPED_TRACE(verbose);
    std::vector<std::string> flags{"--accept-update"};
    if (verbose) flags.emplace_back("--verbose");
    ShellChild shell(Arguments(flags, folder_.Path() / (verbose ? "verbose" : "quiet")));
    EXPECT_EQ(shell.Finish(), 0) << shell.Output();
    const std::string& output = shell.Output();
    EXPECT_THAT(output, HasSubstr(std::string("[game] EnableLog at Main: ") + (verbose ? "true" : "false")));
    EXPECT_EQ(Occurrences(output, "[Info] [game] logged from Main\n"), verbose ? 1 : 0) << output;
    EXPECT_EQ(Occurrences(output, "[Info] gate request url: https://"), verbose ? 1 : 0) << output;
  }
}

// With --skip-launch the update still asked the resource server for its
// index, at an address only the gate gives ("https:///files.txt"), and its
// error box had no launch page to show it: the run waited for ever. Now the
// game plays the files the data folder holds, and a box nobody can see ends
// the run.
TEST_F(ShellAgainstServices, WithSkipLaunchTheGamePlaysTheDataFoldersFilesAndDownloadsNothing) {
  services_.ServeGame(RestartGameScripts(), {{"wanted.txt", "1"}});
  {
    ShellChild downloading(Arguments({"--accept-update"}));
    ASSERT_EQ(downloading.Finish(), 0) << downloading.Output();
  }
  const int indexRequests = services_.RequestsFor("files.txt");
  ShellChild skipping(Arguments({"--skip-launch"}));
  EXPECT_EQ(skipping.Finish(), 0) << skipping.Output();
  EXPECT_THAT(skipping.Output(), HasSubstr("[game] quit after 2 starts"));
  EXPECT_EQ(services_.RequestsFor("files.txt"), indexRequests) << "nothing asked of the resource server";

  // A data folder with no game in it: the scripts fail to start, said so.
  ShellChild empty(Arguments({"--skip-launch"}, folder_.Path() / "empty"));
  EXPECT_EQ(empty.Finish(), 4) << empty.Output();
  EXPECT_THAT(empty.Output(), HasSubstr("\nkestrel: the game's scripts did not start: "));

  // The package's files do not fit on the disk: the full-disk box, which no
  // page shows, ends the run.
  FileTree packaged = RestartTemplate();
  packaged["res/big.bin"] = std::string(64 * 1024, 'b');
  const auto package = folder_.Path() / "big.apk";
  WritePackageFile(package, packaged);
  auto arguments = services_.ShellArguments(folder_.Path() / "full", package);
  arguments.push_back("--skip-launch");
  ShellChild full(arguments, {.fileSize = 16 * 1024});
  EXPECT_EQ(full.Finish(), 3) << full.Output();
  EXPECT_THAT(full.Output(), HasSubstr(std::string("\nkestrel: the launch stopped: ") + kFullDiskText +
                                       " (a box no launch page shows under --skip-launch)\n"));
}

}  // namespace
}  // namespace Kestrel::app::testing
