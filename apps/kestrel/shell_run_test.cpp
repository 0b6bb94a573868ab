// The desktop shell stepped in the test's own process: the host's process
// and the shell's run, built as `kestrel` builds them from the same command
// line, against the dev server's services on loopback, with frames of game
// time stepped by hand, so a wait limit or fifty restarts take no real time.
#include "apps/kestrel/shell_run.h"

#include <signal.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <CLI/CLI.hpp>

#include "apps/host/host_process.h"
#include "apps/kestrel/testing/shell_test_support.h"
#include "engine/activity/recording_activity_bridge.h"
#include "engine/device/application.h"
#include "engine/http/http_settings.h"
#include "engine/raster/image.h"
#include "engine/raster/testing/frame_compare.h"
#include "engine/runtime/drivers.h"
#include "engine/runtime/log.h"
#include "engine/testing/file_size_limit.h"
#include "engine/testing/test_folder.h"
#include "engine/ui/pointer_input.h"
#include "engine/ui/text_label.h"
#include "engine/ui/ui_frame.h"
#include "engine/ui/view_camera.h"
#include "shell/core/base.h"
#include "shell/core/configuration.h"
#include "shell/core/core_state_scope.h"
#include "shell/core/facade.h"
#include "shell/core/manager_name.h"
#include "shell/launch/page/logo_page.h"
#include "shell/launch/state/global.h"
#include "shell/net/http_manager.h"
#include "shell/net/http_manager_state_scope.h"
#include "shell/net/network_fetcher.h"
#include "shell/platform/attribution_manager.h"
#include "shell/platform/channel_receiver.h"
#include "shell/platform/game_logger.h"
#include "shell/platform/thirdparty.h"
#include "shell/script/managers/audio_output.h"
#include "shell/script/managers/audio_sound_manager.h"
#include "shell/script/script_host_state_scope.h"
#include "shell/update/game_manager.h"

namespace Kestrel::app::testing {
namespace {

using ::testing::HasSubstr;

constexpr const char* kFullDiskBox = "box: 磁盘空间不足，请确保设备有充足的存储空间 [确认]";

// The process-wide settings a run of the shell changes, put back when the
// test ends: the stacked scopes of the subsystems, and the few statics that
// have none.
class ShellStateScope {
 public:
  ShellStateScope() = default;
  ~ShellStateScope() {
    LogoPage::FirstEnter = firstEnter_;
    GameLogger::EnableStreamWriter = streamWriter_;
    AttributionManager::Instance = {};
    NetworkFetcher::RestoreDefaults();
    engine::HttpSettings::RestoreDefaults();
  }
  ShellStateScope(const ShellStateScope&) = delete;
  ShellStateScope& operator=(const ShellStateScope&) = delete;

 private:
  engine::LogStateScope log_;
  CoreStateScope core_;
  ScriptHostStateScope scriptHost_;
  engine::ApplicationEnvironmentScope device_{engine::Application::Environment()};
  GlobalStateScope global_;
  HttpManagerStateScope http_;
  ThirdpartyStateScope thirdparty_;
  bool firstEnter_ = LogoPage::FirstEnter;
  bool streamWriter_ = GameLogger::EnableStreamWriter;
};

class ShellRunInProcess : public ::testing::Test {
 protected:
  // The command line read as `kestrel` reads it, and the process configured
  // from it as `kestrel` configures it.
  HostOptions Configure(const std::vector<std::string>& extra) {
    auto arguments = services_.ShellArguments(data_, package_);
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    CLI::App app;
    HostOptions options;
    AddHostOptions(app, options);
    app.parse(std::vector<std::string>(arguments.rbegin(), arguments.rend()));
    EXPECT_EQ(ConfigureShell(options), std::nullopt);
    return options;
  }

  ShellStateScope state_;
  engine::testing::TestFolder folder_;
  LoopbackServices services_{folder_.Path() / "services"};
  std::filesystem::path package_ = services_.WritePackage(RestartTemplate());
  std::filesystem::path data_ = folder_.Path() / "data";
};

// A frame of game time, and a moment of real time for the network threads.
constexpr double kFrameSeconds = 0.1;
void LetTheNetworkRun() {
  std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// The launch page waited for ever for login data that the activity never
// sent; a run nobody attends now ends after the wait limit, saying so.
TEST_F(ShellRunInProcess, ALaunchPageWithoutTheChannelsLoginDataEndsARunNobodyAttendsAfterTheWaitLimit) {
  services_.ServeGame(RestartGameScripts(), {{"wanted.txt", "1"}});
  const HostOptions options = Configure({"--wait-limit", "5"});
  HostProcess process(Host::Shell);
  std::ostringstream out;
  // A Java side that takes the login and never answers it.
  ShellRun run(process, options, out, {.someoneThere = false},
               [] { return std::make_unique<engine::RecordingActivityBridge>(); });
  engine::ManualDriver driver(process.Runtime());
  const auto& clock = process.Runtime().Clock();
  std::optional<double> pageRanAt;
  // The game clock stands still until the servers are found, so the wait
  // limit cannot run out before the network has done its part, however slow
  // the machine; the bound on the loop is real time.
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  long frames = 0;
  for (; std::chrono::steady_clock::now() < giveUp && run.AfterFrame(); ++frames) {
    if (!pageRanAt && LogoPage::Instance != nullptr && LogoPage::Instance->FirstRunDone()) {
      pageRanAt = clock.UnscaledTime();
    }
    const bool serversFound = LogoPage::Instance != nullptr && LogoPage::Instance->IsServerHostOK();
    LetTheNetworkRun();
    driver.Step(serversFound ? kFrameSeconds : 0.0);
  }
  ASSERT_TRUE(pageRanAt) << out.str();
  EXPECT_GE(clock.UnscaledTime() - *pageRanAt, 5.0 - kFrameSeconds) << "it waited the limit first";
  // At the end only the login data was missing: the time had passed and the
  // servers were found.
  ASSERT_NE(LogoPage::Instance, nullptr);
  EXPECT_TRUE(LogoPage::Instance->IsTimeOK());
  EXPECT_TRUE(LogoPage::Instance->IsServerHostOK());
  EXPECT_FALSE(LogoPage::Instance->IsChannelDataOk());
  EXPECT_FALSE(Thirdparty::HasLoginData());
  EXPECT_EQ(run.Finish(frames), ShellExit::GAVE_UP_WAITING);
  EXPECT_THAT(out.str(), HasSubstr("\nkestrel: gave up after 5 s waiting for the channel's login data (the "
                                   "activity's OnGetAccountLoginData)\n"));
}

int RootObjectsNamed(engine::Runtime& runtime, std::string_view name) {
  int count = 0;
  for (const auto& root : runtime.RootObjects()) count += root->Name() == name ? 1 : 0;
  return count;
}

// Fifty restarts in one run, half of them made by the game and half from the
// full-disk box of a download that really fails (a file-size limit): each
// launch after a restart finds one HTTP client, which every component that
// sends borrows, one of each kept facility, the channel's receiver reached,
// and the managers each present once.
TEST_F(ShellRunInProcess, FiftyRestartsKeepOneOfEachFacilityAndEachManagerOnce) {
  constexpr int kGameStarts = 26;  // launches alternate: a failed download, then a game start
  services_.ServeGame(RestartGameScripts(),
                      {{"wanted.txt", std::to_string(kGameStarts)}, {"big.bin", std::string(128 * 1024, 'b')}});
  // The index lists the big file, which cannot be written, until the
  // full-disk box shows; then it leaves it out until the game has started.
  // The test turns it between frames, long before the next launch asks.
  const std::string withBig = engine::testing::ReadWholeFile(services_.CdnFolder() / "files.txt");
  std::string withoutBig;
  std::istringstream lines(withBig);
  for (std::string line; std::getline(lines, line);)
    if (line.rfind("big.bin|", 0) != 0) withoutBig += line + "\n";
  std::atomic<bool> serveBig = true;
  services_.AnswerIndexWith([&](int) { return serveBig ? withBig : withoutBig; });

  const HostOptions options =
      Configure({"--bridge", "recording", "--accept-update", "--retry", "1000", "--wait-limit", "60"});
  const engine::testing::FileSizeLimit fullDisk(32 * 1024);
  HostProcess process(Host::Shell);
  std::ostringstream out;
  ShellRun run(process, options, out, {.someoneThere = false});
  engine::Runtime& runtime = process.Runtime();
  auto* bridge = dynamic_cast<engine::RecordingActivityBridge*>(process.Bridge());

  int pages = 0;
  int gameStarts = 0;
  engine::ComponentRef<engine::Component> lastPage;
  engine::ComponentRef<engine::Component> lastGame;
  std::string sentToReceiver;
  std::optional<std::vector<std::string>> rootsAtGameStart;
  int fullDiskBoxes = 0;
  const auto rootsBesidesTheRestart = [&] {
    std::vector<std::string> names;
    for (const auto& root : runtime.RootObjects())
      if (root->Name() != "Restart") names.push_back(root->Name());
    return names;
  };
  const auto checkFacilities = [&](const char* when) {
    SCOPED_TRACE(std::string(when) + " " + std::to_string(pages));
    EXPECT_EQ(engine::HttpClient::Current(), &process.Http());
    if (NetworkFetcher::Instance != nullptr) EXPECT_EQ(NetworkFetcher::Instance->Client(), &process.Http());
    for (const std::string_view kept :
         {ChannelReceiver::OBJECT_NAME, HostProcess::GAME_LOGGER_OBJECT, HostProcess::ATTRIBUTION_OBJECT}) {
      EXPECT_EQ(RootObjectsNamed(runtime, kept), 1) << kept;
    }
    EXPECT_TRUE(AttributionManager::Instance);
    // What was sent to the receiver before has arrived; send the next.
    EXPECT_EQ(Thirdparty::PlayerExtraInfo, sentToReceiver);
    if (bridge == nullptr) bridge = dynamic_cast<engine::RecordingActivityBridge*>(process.Bridge());
    ASSERT_NE(bridge, nullptr);
    sentToReceiver = std::string(when) + " " + std::to_string(pages);
    bridge->Incoming(std::string(ChannelReceiver::OBJECT_NAME), "OnGetAccountLoginExtraData", sentToReceiver);
  };

  engine::ManualDriver driver(runtime);
  const long frames = driver.Run(
      [&] {
        const bool goOn = run.AfterFrame();
        if (const int boxes = Occurrences(out.str(), kFullDiskBox); boxes > fullDiskBoxes) {
          fullDiskBoxes = boxes;
          serveBig = false;
        }
        if (LogoPage::Instance != nullptr && !(lastPage == LogoPage::Instance->Self()) &&
            LogoPage::Instance->FirstRunDone()) {
          lastPage = LogoPage::Instance->Self();
          ++pages;
          checkFacilities("page");
        }
        const auto* game = AppFacade::Instance()->GetManager<GameManager>(ManagerName::Game);
        if (game != nullptr && game->ScriptsStarted() && !(lastGame == game->Self())) {
          lastGame = game->Self();
          ++gameStarts;
          serveBig = true;
          checkFacilities("game start");
          const auto facade = AppFacade::Instance();
          EXPECT_EQ(facade->ManagerNames().size(), 10U);
          EXPECT_EQ(RootObjectsNamed(runtime, ManagerName::Game), 1);
          EXPECT_EQ(runtime.Find(ManagerName::Game)->GetComponents<Manager>().size(), 10U)
              << "each manager once on the game manager's object";
          EXPECT_EQ(facade->GetManager<HttpManager>(ManagerName::Http)->Client(), &process.Http());
          if (!rootsAtGameStart) rootsAtGameStart = rootsBesidesTheRestart();
          EXPECT_EQ(rootsBesidesTheRestart(), *rootsAtGameStart) << "no scene object left behind by a restart";
        }
        LetTheNetworkRun();
        return goOn;
      },
      200000, kFrameSeconds);
  const int status = run.Finish(frames);

  EXPECT_EQ(status, 0) << out.str();
  EXPECT_EQ(gameStarts, kGameStarts) << out.str();
  EXPECT_GE(pages - 1, 50) << "restarts";
  EXPECT_EQ(Occurrences(out.str(), kFullDiskBox), kGameStarts) << "one failed download before each game start";
  EXPECT_EQ(Occurrences(out.str(), "kestrel: Game.OnInitOK "), kGameStarts);
  RecordProperty("restarts", pages - 1);
  RecordProperty("frames", static_cast<int>(frames));
}

// A shell run stepped by hand, a frame of game time at a time.
class SteppedRun {
 public:
  SteppedRun(ShellRun& run, engine::Runtime& runtime) : run_(run), driver_(runtime) {}

  // Steps frames until `done`; false when the run ended or a bound only a
  // broken shell reaches passed first.
  bool Until(const std::function<bool()>& done) {
    for (int step = 0; step < 20000; ++step) {
      if (done()) return true;
      if (!run_.AfterFrame()) return false;
      LetTheNetworkRun();
      driver_.Step(kFrameSeconds);
      ++frames_;
    }
    return false;
  }
  // A frame without the run's look after it (nothing can end it).
  void StepOnly() { driver_.Step(kFrameSeconds); }
  long Frames() const { return frames_; }

 private:
  ShellRun& run_;
  engine::ManualDriver driver_;
  long frames_ = 0;
};

// The demo's screens, and the frames they have: read from the running scene
// as the window shows it (the main camera's frame on black).
engine::Image Frame(engine::Runtime& runtime) {
  const auto camera = runtime.FindComponent<engine::ViewCamera>();
  engine::Image frame(camera->ScreenWidth(), camera->ScreenHeight());
  engine::RenderFrame(runtime, *camera, frame, engine::Rgba8{0, 0, 0, 255});
  return frame;
}

std::string LabelText(engine::Runtime& runtime, std::string_view path) {
  const auto object = runtime.Find(path);
  const auto label = object ? object->GetComponent<engine::TextLabel>() : engine::ComponentRef<engine::TextLabel>{};
  return label ? label->Text() : std::string();
}

std::filesystem::path DemoScreen(const std::string& name) {
  return std::filesystem::path(KESTREL_SOURCE_DIR) / "examples/demo/screens" / name;
}

// The demo as a team first sees it, screen by screen, each frame the same as
// its reference in examples/demo/screens: the launch page during the
// download (the second file held at the CDN, so the frame is always the
// same), the
// panel before the click (the background, the empty list's frame, the
// status line and the button from the bundle's atlas), and the leaderboard
// the game server's replies filled in after a click on the button, which
// plays the bundle's click sound. The run then ends with 0 on its own.
TEST_F(ShellRunInProcess, TheDemosLaunchPagePanelAndListMatchTheirReferenceFrames) {
  services_.ServeDemo();
  // One file at a time, and the second file of the index held: the bundle
  // before it is in, so the page shows its last progress (one file of six,
  // the bundle's share of the bytes).
  services_.Hold("/lua/BindingStart.lua");
  const HostOptions options = Configure({"--bridge", "recording", "--accept-update"});
  Configuration::Active().downloadConnections = 1;
  HostProcess process(Host::Shell);
  std::ostringstream out;
  ShellRun run(process, options, out, {.someoneThere = false});
  engine::Runtime& runtime = process.Runtime();
  SteppedRun stepped(run, runtime);
  constexpr engine::testing::FrameTolerance kTolerance{2, 0};

  ASSERT_TRUE(stepped.Until([&] { return services_.RequestsFor("/lua/BindingStart.lua") > 0; })) << out.str();
  for (int frame = 0; frame < 3; ++frame) stepped.StepOnly();
  EXPECT_EQ(LabelText(runtime, "LogoPage/Panel/Progress"), "更新进度:1/6");
  EXPECT_TRUE(engine::testing::MatchesReferenceFrame(Frame(runtime), DemoScreen("launch.png"), kTolerance));
  services_.Release();

  ASSERT_TRUE(stepped.Until([&] {
    return LabelText(runtime, "DemoPanel/Status") == "Tap the button to talk to the game server";
  })) << out.str();
  EXPECT_TRUE(engine::testing::MatchesReferenceFrame(Frame(runtime), DemoScreen("panel.png"), kTolerance));

  auto* sounds = AppFacade::Instance()->GetManager<AudioSoundManager>(ManagerName::Sound);
  ASSERT_NE(sounds, nullptr);
  auto silent = std::make_unique<SilentAudioOutput>();
  const SilentAudioOutput& played = *silent;
  sounds->SetOutput(std::move(silent));
  // A press and a release on the middle of the button, as a finger makes them.
  const auto input = runtime.FindComponent<engine::PointerInput>();
  ASSERT_TRUE(input);
  input->Press({640, 644});
  input->Release({640, 644});
  ASSERT_TRUE(stepped.Until([&] {
    return LabelText(runtime, "DemoPanel/Status").rfind("The game server sent", 0) == 0;
  })) << out.str();
  EXPECT_EQ(LabelText(runtime, "DemoPanel/Status"), "The game server sent 20 entries; Newcomer is at rank 7");
  ASSERT_EQ(played.Deliveries().size(), 1U);
  EXPECT_EQ(played.Deliveries()[0].clip->name, "click");
  EXPECT_TRUE(engine::testing::MatchesReferenceFrame(Frame(runtime), DemoScreen("list.png"), kTolerance));

  EXPECT_FALSE(stepped.Until([] { return false; })) << "the demo quits on its own";
  EXPECT_EQ(run.Finish(stepped.Frames()), 0) << out.str();
}

// A --live restart whose new index lists a file the CDN does not have: with
// no launch page to show the failure, the run names the file, goes on
// asking, and the next index restarts the game again, which then starts.
TEST_F(ShellRunInProcess, ALiveRestartWhoseDownloadFailsNamesTheFileAndTheNextIndexRestartsAgain) {
  services_.ServeDemo();
  const std::string served = engine::testing::ReadWholeFile(services_.CdnFolder() / "files.txt");
  const std::string withAMissingFile = served + "missing.bin|0123456789abcdef0123456789abcdef|10\n";
  std::atomic<bool> missing = false;
  services_.AnswerIndexWith([&](int) { return missing ? withAMissingFile : served; });
  const HostOptions options = Configure({"--bridge", "recording", "--accept-update", "--live"});
  HostProcess process(Host::Shell);
  std::ostringstream out;
  ShellRun run(process, options, out, {.someoneThere = false});
  engine::Runtime& runtime = process.Runtime();
  SteppedRun stepped(run, runtime);
  const auto panelStarted = [&] {
    return LabelText(runtime, "DemoPanel/Status") == "Tap the button to talk to the game server";
  };
  ASSERT_TRUE(stepped.Until(panelStarted)) << out.str();

  missing = true;
  ASSERT_TRUE(stepped.Until([&] {
    return out.str().find(
               "kestrel: live: the update after the restart failed for missing.bin; the next change of "
               "the CDN's index restarts the game again") != std::string::npos;
  })) << out.str();
  EXPECT_FALSE(panelStarted()) << "no game starts without every file";

  missing = false;
  ASSERT_TRUE(stepped.Until([&] {
    return out.str().find("kestrel: live: the game restarted on the new index in ") != std::string::npos &&
           panelStarted();
  })) << out.str();
  EXPECT_EQ(Occurrences(out.str(), "kestrel: live: the CDN's index changed; restarting the game"), 2) << out.str();
  EXPECT_EQ(run.Finish(stepped.Frames()), 0) << out.str();
}

}  // namespace
}  // namespace Kestrel::app::testing
