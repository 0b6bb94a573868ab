// kestrel: the desktop shell. Loads the configuration and the flags laid over
// it, makes the host's process (the runtime with the process's HTTP client,
// notification service, activity bridge, channel receiver and game logger),
// builds the game scene into it (whose launch page activates "GameManager"
// once the gate and the resource server answered; with --skip-launch the
// shell does so at once) and runs frames in real time: in a window when a
// display is there, otherwise with the launch page printed as lines.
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
#include "apps/host/host_process.h"
#include "apps/kestrel/host_options.h"
#include "apps/kestrel/shell_run.h"
#include "apps/kestrel/stop_signals.h"
#include "engine/device/application.h"
#include "engine/runtime/drivers.h"
#include "engine/runtime/log.h"
#include "engine/ui/screen_capture.h"
#include "engine/ui/window/window_host.h"
#include "engine/window/window.h"
#include "shell/core/app_config.h"
#include "shell/core/app_const.h"
#include "shell/core/configuration.h"
#include "shell/core/util.h"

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

  if (const auto error = Kestrel::app::ConfigureShell(options)) {
    std::cerr << "kestrel: " << *error << "\n";
    return Kestrel::app::kWrongCommandLine;
  }
  if (options.showConfiguration) std::cout << Kestrel::Configuration::Active().Describe();

  // The log's echo on standard error shows an entry's message; a script
  // error's traceback (from Network.OnSocket, a click, a timer, a frame
  // event) follows it on the lines after, written on the same thread.
  const engine::LogSubscription tracebacks = engine::Log::OnWritingThread([](const engine::LogEntry& entry) {
    if (!entry.stackTrace.empty()) std::fprintf(stderr, "%s\n", entry.stackTrace.c_str());
  });

  // Before any thread starts (the HTTP client's worker, the JVM's), so none
  // of them ends the process on these signals.
  const Kestrel::app::StopSignals stopSignals;
  Kestrel::app::HostProcess process(Kestrel::app::Host::Shell);
  engine::Runtime& runtime = process.Runtime();

  std::cout << Kestrel::AppConst::AppName << " " << AppConfig::MajorVersion << "." << AppConfig::MinorVersion
            << " (channel " << AppConfig::ChannelID << ", " << AppConfig::ServerName << ") on "
            << engine::ToString(engine::Application::Platform()) << "\n"
            << "data path: " << Kestrel::Util::DataPath() << "\n"
            << "app content: " << Kestrel::Util::AppContentPath() << "\n";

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
  Kestrel::app::ShellRun run(process, options, std::cout, {.someoneThere = someoneThere, .started = started});
  if (!run.Built()) return Kestrel::app::ShellExit::NO_GAME_SCENE;

  bool launchShot = options.launchScreenshot.empty();
  engine::RealTimeDriver driver(runtime);
  const long ran = driver.Run([&] {
    if (windowHost) {
      for (const auto& event : windowHost->PumpEvents())
        if (event.kind == engine::WindowEvent::Kind::KeyDown) run.Answer(event.key);
      if (const auto shown = windowHost->PresentFrame(); !shown)
        std::cerr << "kestrel: frame not shown: " << shown.error() << "\n";
    } else if (someoneThere) {
      if (const auto line = TypedLine()) run.Answer(*line);
    }
    const bool goOn = run.AfterFrame();
    if (!launchShot && run.Console().ShowsDownload()) {
      SaveScreenshot(options.launchScreenshot);
      launchShot = true;
    }
    return goOn;
  });

  if (!launchShot) {
    std::cout << "kestrel: --launch-screenshot " << options.launchScreenshot << " not saved: "
              << (run.Console().DownloadStarted() ? "no frame showed the download"
                                                  : "there was nothing to download (the data folder was up to date)")
              << "\n";
  }
  if (!options.screenshot.empty()) SaveScreenshot(options.screenshot);
  return run.Finish(ran);
}
