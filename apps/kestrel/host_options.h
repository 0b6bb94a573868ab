#pragma once

#include <optional>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "shell/core/configuration.h"

namespace Kestrel::app {

// Which activity bridge the host runs the game against.
enum class BridgeChoice {
  Jni,        // the emulated device's Java activity in an embedded JVM
  Recording,  // records every call and answers the channel login only; for runs without Java
};

// Everything the command line of the desktop shell says.
struct HostOptions {
  std::string configFile;
  std::string networkFile;  // {"caFile": ..., "connectTo": [...]}, as the dev server writes it
  std::string packagePath;  // the package file (Android) or the package folder
  std::string dataFolder;   // the writable data folder
  std::string platform;     // the platform to emulate, by its configuration name
  std::string caFile;
  std::vector<std::string> connectTo;

  bool headless = false;
  bool acceptUpdate = false;
  int retries = 0;
  std::vector<std::string> clicks;  // object paths clicked once each, when they show
  std::string screenshot;
  std::string launchScreenshot;  // taken once while the launch page shows the download
  BridgeChoice bridge = BridgeChoice::Jni;

  long frames = 0;            // 0: until quit
  int waitLimitSeconds = 60;  // a run nobody attends gives up waiting after this
  bool showConfiguration = false;
  bool skipLaunch = false;
};

void AddHostOptions(CLI::App& app, HostOptions& options);

// Loads the configuration file into `configuration`, lays the package, data
// folder and platform flags over it, and sets the HTTP settings from the
// network file, --ca-file and --connect-to (the flags win over the file; the
// rules add up). The error names the file or flag that failed.
std::optional<std::string> ApplyHostOptions(const HostOptions& options, Configuration& configuration);

}  // namespace Kestrel::app
