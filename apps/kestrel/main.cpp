// kestrel: the desktop shell. Loads the configuration and the flags laid over
// it, emulates the configured device with its activity bridge and
// notification service, builds the game scene (whose launch page activates
// "GameManager" once the gate and the resource server answered; with
// --skip-launch the shell does so at once) and runs frames in real time: in a
// window when a display is there, otherwise with the launch page printed as
// lines.
//
// Exit status: the table in apps/exit-statuses/exit_statuses.h, which --help prints.

#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <optional>
#include <string>

#include <CLI/CLI.hpp>

#include "apps/exit-statuses/exit_statuses.h"
#include "apps/host/manager_bindings.h"
#include "apps/kestrel/game_scene.h"
#include "apps/kestrel/host_options.h"
#include "apps/kestrel/host_platform.h"
#include "apps/kestrel/launch_console.h"
#include "engine/device/application.h"
#include "engine/runtime/drivers.h"
#include "engine/runtime/runtime.h"
#include "engine/ui/screen_capture.h"
#include "engine/ui/window/window_host.h"
#include "engine/window/window.h"
#include "shell/core/app_config.h"
#include "shell/core/app_const.h"
#include "shell/core/configuration.h"
#include "shell/core/util.h"
#include "shell/launch/page/logo_page.h"
#include "shell/net/network_configuration.h"

namespace {

using SteadyClock = std::chrono::steady_clock;

// A line typed at the terminal, when one is waiting; never blocks.
std::optional<std::string> TypedLine() {
  pollfd readable{STDIN_FILENO, POLLIN, 0};
  if (::poll(&readable, 1, 0) <= 0 || (readable.revents & POLLIN) == 0) return std::nullopt;
  std::string line;
  if (!std::getline(std::cin, line)) return std::nullopt;
  return line;
}

void SaveScreenshot(const std::string& file) {
  if (const auto saved = engine::CaptureScreenshot(file); !saved)
    std::cerr << "kestrel: screenshot " << file << " not saved: " << saved.error() << "\n";
  else
    std::cout << "kestrel: screenshot saved to " << file << "\n";
}

}  // namespace

int main(int argc, char** argv) {
  const auto started = SteadyClock::now();
  // Line by line, so the scripts' prints and the shell's lines keep their
  // order in a pipe or a log file.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  CLI::App app{"Kestrel desktop shell"};
  app.footer(
      "Keys: in the window or typed at the terminal, y or Return presses a box's confirm button, n or Escape a "
      "question's cancel button.\n" +
      Kestrel::app::ExitStatusHelp(Kestrel::app::Tool::Shell));
  Kestrel::app::HostOptions options;
  Kestrel::app::AddHostOptions(app, options);
  if (const auto ended = Kestrel::app::ParseCommandLine(app, argc, argv)) return *ended;

  Kestrel::Configuration& configuration = Kestrel::Configuration::Active();
  if (const auto error = Kestrel::app::ApplyHostOptions(options, configuration)) {
    std::cerr << "kestrel: " << *error << "\n";
    return Kestrel::app::kWrongCommandLine;
  }
  Kestrel::ApplyConfiguration(configuration);
  Kestrel::ApplyNetworkConfiguration(configuration);
  if (options.showConfiguration) std::cout << configuration.Describe();

  engine::Runtime runtime;
  runtime.Clock().SetTargetFrameRate(Kestrel::AppConst::GameFrameRate);
  Kestrel::app::HostPlatform platform(runtime, options.bridge);
  Kestrel::app::BindManagers();
  engine::ObjectRef gameManager = Kestrel::app::BuildGameScene(runtime);

  std::cout << Kestrel::AppConst::AppName << " " << AppConfig::MajorVersion << "." << AppConfig::MinorVersion
            << " (channel " << AppConfig::ChannelID << ", " << AppConfig::ServerName << ") on "
            << engine::ToString(engine::Application::Platform()) << "\n"
            << "data path: " << Kestrel::Util::DataPath() << "\n"
            << "app content: " << Kestrel::Util::AppContentPath() << "\n";

  if (!gameManager) return 1;
  if (options.skipLaunch) {
    if (LogoPage::Instance != nullptr) runtime.DestroyNow(LogoPage::Instance->Owner().Ref());
    gameManager->SetActive(true);
  }

  // A window when there is a display to open it on; lines otherwise.
  std::optional<engine::Window> window;
  std::unique_ptr<engine::WindowHost> windowHost;
  if (!options.headless && std::getenv("DISPLAY") != nullptr) {
    auto opened = engine::Window::Open(std::string(Kestrel::AppConst::AppName), 1280, 720);
    if (opened) {
      window.emplace(std::move(*opened));
      windowHost = std::make_unique<engine::WindowHost>(*window, runtime);
      std::cout << "kestrel: in a window of " << window->Width() << "x" << window->Height() << std::endl;
    } else {
      std::cout << "kestrel: no window (" << opened.error() << "); running headless\n";
    }
  }
  const bool someoneThere = windowHost != nullptr || ::isatty(STDIN_FILENO) != 0;
  Kestrel::app::LaunchConsole console(
      runtime, std::cout,
      {.acceptUpdate = options.acceptUpdate, .retries = options.retries, .someoneThere = someoneThere}, options.clicks);

  bool launchShot = options.launchScreenshot.empty();
  bool initReported = false;
  engine::RealTimeDriver driver(runtime);
  const long ran = driver.Run([&] {
    if (windowHost) {
      for (const auto& event : windowHost->PumpEvents())
        if (event.kind == engine::WindowEvent::Kind::KeyDown) console.Answer(event.key);
      if (const auto shown = windowHost->PresentFrame(); !shown)
        std::cerr << "kestrel: frame not shown: " << shown.error() << "\n";
    } else if (someoneThere) {
      if (const auto line = TypedLine()) console.Answer(*line);
    }
    // Before the first frame the page has not set up its screen yet.
    if (runtime.Clock().FrameCount() == 0) return true;
    platform.StartActivity();
    console.AfterFrame();
    platform.AfterFrame();
    if (!launchShot && console.ShowsDownload()) {
      SaveScreenshot(options.launchScreenshot);
      launchShot = true;
    }
    if (!initReported && platform.GameStarted()) {
      initReported = true;
      const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - started);
      std::cout << "kestrel: Game.OnInitOK " << elapsed.count() << " ms after start" << std::endl;
    }
    if (console.Stopped()) return false;
    if (engine::Application::QuitRequested()) {
      runtime.RequestQuit();
      return false;
    }
    return options.frames == 0 || runtime.Clock().FrameCount() < options.frames;
  });

  if (!options.screenshot.empty()) SaveScreenshot(options.screenshot);
  std::cout << "managers, in start-up order:\n";
  for (const auto& line : Kestrel::app::DescribeStartedManagers()) std::cout << "  " << line << "\n";
  std::cout << "ran " << ran << " frames" << (runtime.QuitRequested() ? " (quit requested)" : "") << "\n";
  if (const auto& stopped = console.Stopped()) {
    std::cout << "kestrel: the launch stopped: " << *stopped << std::endl;
    return 3;
  }
  return platform.ExitStatus();
}
