#include "apps/kestrel/host_options.h"

#include <fstream>
#include <map>

#include <nlohmann/json.hpp>

#include "engine/http/http_settings.h"

namespace Kestrel::app {

void AddHostOptions(CLI::App& app, HostOptions& options) {
  app.add_option("--config", options.configFile, "JSON configuration file (default: the built-in development values)");
  app.add_option("--network", options.networkFile,
                 "network overrides file: {\"caFile\": FILE, \"connectTo\": [\"HOST:PORT:ADDR:PORT\", ...]} "
                 "(kestrel-devserver writes one)");
  app.add_option("--package", options.packagePath,
                 "the installed package: the package file on Android, the package folder elsewhere");
  app.add_option("--data", options.dataFolder, "the writable data folder (downloaded scripts and resources)");
  app.add_option("--platform", options.platform, "the platform to emulate: android, ios, desktop or editor");
  app.add_option("--ca-file", options.caFile,
                 "PEM file of the certificate authorities HTTPS servers are checked "
                 "against (instead of the system's)");
  app.add_option("--connect-to", options.connectTo,
                 "HOST:PORT:ADDR:PORT: connect to ADDR:PORT for requests to HOST:PORT (repeatable)");
  app.add_flag("--headless", options.headless,
               "no window: the launch page's status, progress and boxes are printed as lines (also without a display)");
  app.add_flag("--accept-update", options.acceptUpdate, "answer the launch page's questions with their confirm button");
  app.add_option("--retry", options.retries, "press the error box's button this many times before giving up")
      ->check(CLI::NonNegativeNumber);
  app.add_option("--click", options.clicks, "object path to click once, as soon as it shows (repeatable, in order)");
  app.add_option("--screenshot", options.screenshot, "PNG file the last frame is saved to when the run ends");
  app.add_option("--launch-screenshot", options.launchScreenshot,
                 "PNG file the frame is saved to once while the launch page shows the download");
  const std::map<std::string, BridgeChoice> bridges{{"jni", BridgeChoice::Jni}, {"recording", BridgeChoice::Recording}};
  app.add_option("--bridge", options.bridge,
                 "activity bridge: jni (the default, when Java is there) or recording (answers the channel login as "
                 "the emulated device's activity does, nothing else)")
      ->transform(CLI::CheckedTransformer(bridges, CLI::ignore_case));
  app.add_option("--frames", options.frames, "frames to run before stopping; 0 (the default) runs until quit")
      ->check(CLI::NonNegativeNumber);
  app.add_option("--wait-limit", options.waitLimitSeconds,
                 "in a run nobody attends (no window, no terminal), seconds to wait for what nobody will answer (the "
                 "channel's login data, a --click path that never shows) before ending with exit status 5")
      ->check(CLI::PositiveNumber);
  app.add_flag("--show-config", options.showConfiguration, "print the configuration in force (keys as lengths only)");
  app.add_flag("--skip-launch", options.skipLaunch,
               "start the game manager at once, without the launch page's gate and resource server steps");
}

namespace {

std::optional<std::string> LoadNetworkFile(const std::string& file) {
  std::ifstream in(file);
  if (!in) return file + ": cannot be read";
  const auto document = nlohmann::json::parse(in, nullptr, false);
  if (document.is_discarded() || !document.is_object()) return file + ": not a JSON object";
  if (const auto ca = document.find("caFile"); ca != document.end()) {
    if (!ca->is_string()) return file + ": member \"caFile\" must be a string";
    engine::HttpSettings::CaFile = ca->get<std::string>();
  }
  if (const auto rules = document.find("connectTo"); rules != document.end()) {
    if (!rules->is_array()) return file + ": member \"connectTo\" must be an array of strings";
    for (const auto& rule : *rules) {
      if (!rule.is_string()) return file + ": member \"connectTo\" must be an array of strings";
      engine::HttpSettings::ConnectTo.push_back(rule.get<std::string>());
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> ApplyHostOptions(const HostOptions& options, Configuration& configuration) {
  if (!options.configFile.empty()) {
    if (auto error = Configuration::LoadInto(configuration, options.configFile)) return error;
  }
  // The flags go through the configuration's own reader, so a wrong platform
  // name is refused with the same words as in a file.
  nlohmann::json flags = nlohmann::json::object();
  if (!options.packagePath.empty()) flags["dataPath"] = options.packagePath;
  if (!options.dataFolder.empty()) flags["writableDataFolder"] = options.dataFolder;
  if (!options.platform.empty()) flags["platform"] = options.platform;
  if (!flags.empty()) {
    if (auto error = Configuration::LoadTextInto(configuration, flags.dump(), "the command line")) return error;
  }
  if (!options.networkFile.empty()) {
    if (auto error = LoadNetworkFile(options.networkFile)) return error;
  }
  if (!options.caFile.empty()) engine::HttpSettings::CaFile = options.caFile;
  for (const auto& rule : options.connectTo) engine::HttpSettings::ConnectTo.push_back(rule);
  return std::nullopt;
}

}  // namespace Kestrel::app
