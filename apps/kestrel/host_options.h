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
  bool verbose = false;  // the scripts' log (AppConst::EnableLog) on from the start
  bool live = false;     // restart the game when the resource server's index changes
};

// The exit status of a wrong command line, a configuration that does not
// load and a flag or file that names something unusable.
inline constexpr int kWrongCommandLine = 2;

void AddHostOptions(CLI::App& app, HostOptions& options);

// Parses the command line; the status to exit with when the run ends here:
// 0 after --help, kWrongCommandLine after one line on standard error
// naming the option and what it takes ("kestrel: --retry: a whole number
// from 0 to 2147483647 expected, got '-1' (--help lists the options)").
std::optional<int> ParseCommandLine(CLI::App& app, int argc, char** argv);

// Loads the configuration file into `configuration`, lays the package, data
// folder and platform flags over it, and sets the HTTP settings from the
// network file, --ca-file and --connect-to (the flags win over the file; the
// rules add up). The error names the file or flag that failed: a file that is
// not a regular one (a FIFO, a device) or is too large, a --data that is not
// a folder (a file, /dev/null), a connect-to rule not of the form
// HOST:PORT:ADDR:PORT, a CA file that cannot be read.
std::optional<std::string> ApplyHostOptions(const HostOptions& options, Configuration& configuration);

}  // namespace Kestrel::app
