#include "apps/kestrel/shell_run.h"

#include <signal.h>

#include "apps/kestrel/game_scene.h"
#include "apps/kestrel/stop_signals.h"
#include "engine/device/application.h"
#include "shell/core/app_config.h"
#include "shell/core/app_const.h"
#include "shell/core/configuration.h"
#include "shell/core/facade.h"
#include "shell/core/manager_name.h"
#include "shell/launch/page/logo_page.h"
#include "shell/net/network_configuration.h"
#include "shell/update/game_manager.h"

namespace Kestrel::app {
namespace {

std::string SignalName(int signal) {
  if (signal == SIGINT) return "SIGINT";
  if (signal == SIGTERM) return "SIGTERM";
  return "signal " + std::to_string(signal);
}

// What a launch page that shows no box waits for and nobody will bring, or
// nothing while it is not stuck: it started the game, or it waits for its
// minimum display time or for a request in flight, which ends by itself.
std::string WhatThePageWaitsFor(const LogoPage& page, bool requestsInFlight) {
  if (page.GameManager && page.GameManager->IsActive()) return {};
  if (!page.IsChannelDataOk()) return "the channel's login data (the activity's OnGetAccountLoginData)";
  if (!page.IsServerHostOK() && !requestsInFlight) return "the gate's server set and the resource server's address";
  return {};
}

}  // namespace

std::optional<std::string> ConfigureShell(const HostOptions& options) {
  Configuration& configuration = Configuration::Active();
  if (auto error = ApplyHostOptions(options, configuration)) return error;
  ApplyConfiguration(configuration);
  ApplyNetworkConfiguration(configuration);
  // Before the managers start, so the update's and Main's lines are there too.
  if (options.verbose) AppConst::EnableLog = true;
  // Without the launch page there is no gate reply, and so no address of the
  // resource server to update from.
  if (options.skipLaunch) AppConst::UpdateMode = false;
  return std::nullopt;
}

ShellRun::ShellRun(HostProcess& process, const HostOptions& options, std::ostream& out, Attendance attendance,
                   HostPlatform::BridgeMaker makeBridge)
    : process_(process),
      options_(options),
      out_(out),
      attendance_(attendance),
      platform_(process, options.bridge, std::move(makeBridge)),
      gameManager_(BuildGameScene(process.Runtime())),
      console_(
          process.Runtime(), out,
          {.acceptUpdate = options.acceptUpdate, .retries = options.retries, .someoneThere = attendance.someoneThere},
          options.clicks) {
  engine::Runtime& runtime = process_.Runtime();
  runtime.Clock().SetTargetFrameRate(AppConst::GameFrameRate);
  if (options_.live) live_.emplace(runtime, out);
  if (gameManager_ && options_.skipLaunch) {
    if (LogoPage::Instance != nullptr) runtime.DestroyNow(LogoPage::Instance->Owner().Ref());
    pagelessBoxes_.emplace();
  }
}

bool ShellRun::AfterFrame() {
  engine::Runtime& runtime = process_.Runtime();
  if (status_) return false;
  // Before the first frame the page has not set up its screen yet.
  if (runtime.Clock().FrameCount() == 0) return true;
  platform_.StartActivity();
  // Without the page, the game manager starts once the activity is there, as
  // it does after a page: the game's first calls go to the activity.
  if (pagelessBoxes_ && !gameManagerStarted_) {
    gameManagerStarted_ = true;
    gameManager_->SetActive(true);
  }
  console_.AfterFrame();
  ReportScriptStart();
  if (live_) live_->AfterFrame();
  if (const int signal = StopSignals::Received(); signal != 0) {
    out_ << "kestrel: " << SignalName(signal) << ": quitting as on a window's close" << std::endl;
    End(StopSignals::ExitStatusOf(signal));
  } else if (const auto& stopped = console_.Stopped()) {
    End(ShellExit::LAUNCH_STOPPED, "kestrel: the launch stopped: " + *stopped);
  } else if (pagelessBoxes_ && pagelessBoxes_->Unshown()) {
    End(ShellExit::LAUNCH_STOPPED, "kestrel: the launch stopped: " + *pagelessBoxes_->Unshown() +
                                       " (a box no launch page shows under --skip-launch)");
  } else if (!attendance_.someoneThere && !status_) {
    WatchWaits();
  }
  if (!status_ && engine::Application::QuitRequested()) End(process_.ExitStatus());
  if (status_) {
    // The end of a launch that stopped on its box is no quit of the game:
    // nothing of the game ran.
    if (*status_ != ShellExit::LAUNCH_STOPPED) runtime.RequestQuit();
    return false;
  }
  return options_.frames == 0 || runtime.Clock().FrameCount() < options_.frames;
}

void ShellRun::End(int status, std::string line) {
  if (status_) return;
  status_ = status;
  endLine_ = std::move(line);
}

void ShellRun::ReportScriptStart() {
  const auto* game = AppFacade::Instance()->GetManager<GameManager>(ManagerName::Game);
  if (game == nullptr) {
    // Gone with a restart: the next game manager is reported afresh.
    initReported_ = false;
    failureReported_ = false;
    scriptsSeen_ = false;
    return;
  }
  if (!initReported_ && game->ScriptsStarted()) {
    initReported_ = true;
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - attendance_.started);
    out_ << "kestrel: Game.OnInitOK " << elapsed.count() << " ms after start" << std::endl;
  }
  scriptsSeen_ = scriptsSeen_ || game->CurrentState() == GameManager::ResourceState::Initialized;
  const auto& failure = game->ScriptStartFailure();
  if (!failure || failureReported_) return;
  failureReported_ = true;
  const std::string line = "kestrel: the game's scripts did not start: " + *failure;
  if (attendance_.someoneThere || live_) {
    out_ << line << std::endl;
  } else {
    End(ShellExit::SCRIPTS_FAILED, line);
  }
}

void ShellRun::WatchWaits() {
  std::string waitingFor;
  engine::ComponentRef<engine::Component> waitingOn;
  if (LogoPage::Instance != nullptr && LogoPage::Instance->FirstRunDone() && !console_.ShowsBox()) {
    waitingFor = WhatThePageWaitsFor(*LogoPage::Instance, process_.Http().InFlight() > 0);
    waitingOn = LogoPage::Instance->Self();  // a page built after a restart waits afresh
  } else if (const auto click = console_.PendingClick(); click && scriptsSeen_) {
    waitingFor = *click + " to show (--click, " + std::to_string(console_.ClicksLeft()) + " left)";
  }
  const double now = process_.Runtime().Clock().UnscaledTime();
  if (waitingFor != waitingFor_ || !(waitingOn == waitingOn_)) {
    waitingFor_ = std::move(waitingFor);
    waitingOn_ = waitingOn;
    waitingSince_ = now;
    return;
  }
  if (waitingFor_.empty() || now - waitingSince_ < options_.waitLimitSeconds) return;
  End(ShellExit::GAVE_UP_WAITING,
      "kestrel: gave up after " + std::to_string(options_.waitLimitSeconds) + " s waiting for " + waitingFor_);
}

int ShellRun::Finish(long framesRun) {
  out_ << "managers, in start-up order:\n";
  for (const auto& line : DescribeStartedManagers()) out_ << "  " << line << "\n";
  out_ << "ran " << framesRun << " frames" << (process_.Runtime().QuitRequested() ? " (quit requested)" : "") << "\n";
  if (!endLine_.empty()) out_ << endLine_ << std::endl;
  out_.flush();
  return status_.value_or(process_.ExitStatus());
}

}  // namespace Kestrel::app
