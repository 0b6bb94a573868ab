// kestrel: the desktop shell. Loads the configuration, emulates the
// configured device, builds the game scene (whose launch page activates
// "GameManager" once the gate and the resource server answered; with
// --skip-launch the shell does so at once), runs frames in real time and
// reports what started.

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>

#include <CLI/CLI.hpp>

#include "apps/host/manager_bindings.h"
#include "apps/kestrel/game_scene.h"
#include "engine/device/application.h"
#include "engine/runtime/drivers.h"
#include "engine/runtime/runtime.h"
#include "shell/core/app_config.h"
#include "shell/core/app_const.h"
#include "shell/core/configuration.h"
#include "shell/core/util.h"
#include "shell/launch/logo_page.h"
#include "shell/net/network_configuration.h"

int main(int argc, char** argv) {
  CLI::App app{"Kestrel desktop shell"};
  std::string configFile;
  long frames = 120;
  bool showConfiguration = false;
  bool skipLaunch = false;
  app.add_option("--config", configFile, "JSON configuration file (default: the built-in development values)");
  app.add_option("--frames", frames, "frames to run before stopping; 0 runs until quit is requested")
      ->check(CLI::NonNegativeNumber);
  app.add_flag("--show-config", showConfiguration, "print the configuration in force (keys as lengths only)");
  app.add_flag("--skip-launch", skipLaunch,
               "start the game manager at once, without the launch page's gate and resource server steps");
  CLI11_PARSE(app, argc, argv);

  Kestrel::Configuration& configuration = Kestrel::Configuration::Active();
  if (!configFile.empty()) {
    if (const auto error = Kestrel::Configuration::LoadInto(configuration, configFile)) {
      std::cerr << "kestrel: " << *error << "\n";
      return 2;
    }
  }
  Kestrel::ApplyConfiguration(configuration);
  Kestrel::ApplyNetworkConfiguration(configuration);
  if (showConfiguration) std::cout << configuration.Describe();

  engine::Runtime runtime;
  runtime.Clock().SetTargetFrameRate(Kestrel::AppConst::GameFrameRate);
  Kestrel::app::BindManagers();
  engine::ObjectRef gameManager = Kestrel::app::BuildGameScene(runtime);

  std::cout << Kestrel::AppConst::AppName << " " << AppConfig::MajorVersion << "." << AppConfig::MinorVersion
            << " (channel " << AppConfig::ChannelID << ", " << AppConfig::ServerName << ") on "
            << engine::ToString(engine::Application::Platform()) << "\n"
            << "data path: " << Kestrel::Util::DataPath() << "\n"
            << "app content: " << Kestrel::Util::AppContentPath() << "\n";

  if (!gameManager) return 1;
  if (skipLaunch) {
    if (LogoPage::Instance != nullptr) runtime.DestroyNow(LogoPage::Instance->Owner().Ref());
    gameManager->SetActive(true);
  }

  engine::RealTimeDriver driver(runtime);
  const long ran = driver.Run([&] {
    if (engine::Application::QuitRequested()) {
      runtime.RequestQuit();
      return false;
    }
    return frames == 0 || runtime.Clock().FrameCount() < frames;
  });

  std::cout << "managers, in start-up order:\n";
  for (const auto& line : Kestrel::app::DescribeStartedManagers()) std::cout << "  " << line << "\n";
  std::cout << "ran " << ran << " frames" << (runtime.QuitRequested() ? " (quit requested)" : "") << "\n";
  return 0;
}
