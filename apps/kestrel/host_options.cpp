#include "apps/kestrel/host_options.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <filesystem>
#include <iostream>
#include <limits>
#include <system_error>
#include <utility>

#include <nlohmann/json.hpp>

#include "engine/http/http_settings.h"
#include "engine/http/url.h"
#include "shell/core/regular_file.h"

namespace Kestrel::app {
namespace {

// A whole number from 0 to `largest`; a value that is not one is refused
// with the range in words ("a whole number from 0 to 2147483647 expected").
CLI::Validator WholeNumberUpTo(long long largest) {
  const std::string range = "a whole number from 0 to " + std::to_string(largest);
  return CLI::Validator(
      [range, largest](std::string& value) -> std::string {
        long long number = 0;
        const char* end = value.data() + value.size();
        const auto [stop, error] = std::from_chars(value.data(), end, number);
        if (value.empty() || error != std::errc() || stop != end || number < 0 || number > largest) {
          return range + " expected, got '" + value + "'";
        }
        return {};
      },
      "0.." + std::to_string(largest));
}

// The bridge by name, in any case; the value becomes the choice's number,
// as the option's enum reads it.
CLI::Validator BridgeName() {
  return CLI::Validator(
      [](std::string& value) -> std::string {
        std::string lower = value;
        std::transform(lower.begin(), lower.end(), lower.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        for (const auto& [name, choice] :
             {std::pair{"jni", BridgeChoice::Jni}, std::pair{"recording", BridgeChoice::Recording}}) {
          if (lower == name) {
            value = std::to_string(static_cast<int>(choice));
            return {};
          }
        }
        return "'" + value + "' is not a bridge (jni or recording)";
      },
      "jni|recording");
}

}  // namespace

void AddHostOptions(CLI::App& app, HostOptions& options) {
  app.add_option("--config", options.configFile, "JSON configuration file (default: the built-in development values)");
  app.add_option("--network", options.networkFile,
                 "network overrides file: {\"caFile\": FILE, \"connectTo\": [\"HOST:PORT:ADDR:PORT\", ...]} "
                 "(kestrel-devserver writes one)");
  app.add_option("--package", options.packagePath,
                 "the installed package: the package file on Android, the package folder elsewhere");
  app.add_option("--data", options.dataFolder,
                 "the writable data folder DIR (default: Persistent in the working directory). Where downloaded "
                 "scripts and resources go follows the platform: on android and ios into DIR/kestrel/; on desktop "
                 "and editor into the package folder's StreamingAssets (--package, default Data: "
                 "Data/StreamingAssets in the working directory), and DIR keeps only the device's own files "
                 "(settings, device id, game log)");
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
      ->check(WholeNumberUpTo(std::numeric_limits<int>::max()));
  app.add_option("--click", options.clicks, "object path to click once, as soon as it shows (repeatable, in order)");
  app.add_option("--screenshot", options.screenshot, "PNG file the last frame is saved to when the run ends");
  app.add_option("--launch-screenshot", options.launchScreenshot,
                 "PNG file the frame is saved to once while the launch page shows the download (a line says so "
                 "when there was nothing to download)");
  app.add_option("--bridge", options.bridge,
                 "activity bridge: jni (the default, when Java is there) or recording (answers the channel login as "
                 "the emulated device's activity does, nothing else)")
      ->transform(BridgeName());
  app.add_option("--frames", options.frames, "frames to run before stopping; 0 (the default) runs until quit")
      ->check(WholeNumberUpTo(std::numeric_limits<long>::max()));
  app.add_option("--wait-limit", options.waitLimitSeconds,
                 "in a run nobody attends (no window, no terminal), seconds to wait for what nobody will answer (the "
                 "channel's login data, a --click path that never shows) before ending with exit status 5 (default "
                 "60)")
      ->check(WholeNumberUpTo(std::numeric_limits<int>::max()));
  app.add_flag("--show-config", options.showConfiguration, "print the configuration in force (keys as lengths only)");
  app.add_flag("--verbose", options.verbose,
               "the scripts' log on from the start (AppConst.EnableLog, which a script may still turn off): the "
               "Util.Log lines of the shell and of the scripts are printed");
  CLI::Option* skipLaunch =
      app.add_flag("--skip-launch", options.skipLaunch,
                   "start the game manager at once, without the launch page's gate and resource server steps: "
                   "nothing is downloaded, the game plays the files the data folder holds (the package's, "
                   "extracted, and those of earlier updates)");
  // Live reload downloads what changed; without the resource server there is
  // nothing it could bring.
  app.add_flag("--live", options.live,
               "once the game runs, ask the resource server for its index four times a second and restart the game "
               "when it changes (as kestrel-devserver --watch changes it after an edit): the changed files are "
               "downloaded and the scripts start again, without the launch page or the size question; a game "
               "whose scripts fail to start waits for the next change")
      ->excludes(skipLaunch);
}

std::optional<int> ParseCommandLine(CLI::App& app, int argc, char** argv) {
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    if (error.get_exit_code() == static_cast<int>(CLI::ExitCodes::Success)) return app.exit(error);  // --help
    std::cerr << "kestrel: " << error.what() << " (--help lists the options)\n";
    return kWrongCommandLine;
  }
  return std::nullopt;
}

namespace {

// The largest network overrides file and CA file read.
constexpr std::size_t kLargestNetworkFile = std::size_t{1} << 20;
constexpr std::size_t kLargestCaFile = std::size_t{16} << 20;

// Why `rule` is not a connect-to rule; none when it is one.
std::optional<std::string> ConnectRuleProblem(const std::string& rule) {
  auto parsed = engine::ParseConnectRule(rule);
  if (!parsed.rule) return parsed.error;
  return std::nullopt;
}

// Why `folder` cannot be the data folder: it, or the nearest part of it that
// exists, is not a folder. One that does not exist yet is made later.
std::optional<std::string> DataFolderProblem(const std::filesystem::path& folder) {
  for (std::filesystem::path at = folder; !at.empty(); at = at.parent_path()) {
    std::error_code error;
    const auto status = std::filesystem::status(at, error);
    if (status.type() == std::filesystem::file_type::not_found) {
      if (at == at.parent_path()) break;
      continue;
    }
    if (error) return at.string() + ": " + error.message();
    if (status.type() != std::filesystem::file_type::directory) {
      return at == folder ? std::string("not a folder") : at.string() + " is not a folder";
    }
    break;
  }
  return std::nullopt;
}

// Why the CA file cannot be used: it must be a regular file the HTTP client
// can read whole, never a FIFO its worker would wait on.
std::optional<std::string> CaFileProblem(const std::string& file) {
  std::string content;
  return ReadRegularFile(file, kLargestCaFile, content);
}

std::optional<std::string> LoadNetworkFile(const std::string& file) {
  std::string text;
  if (const auto failure = ReadRegularFile(file, kLargestNetworkFile, text)) {
    return "cannot read network file " + file + ": " + *failure;
  }
  const auto document = nlohmann::json::parse(text, nullptr, false);
  if (document.is_discarded() || !document.is_object()) return file + ": not a JSON object";
  if (const auto ca = document.find("caFile"); ca != document.end()) {
    if (!ca->is_string()) return file + ": member \"caFile\" must be a string";
    if (auto problem = CaFileProblem(ca->get<std::string>())) {
      return file + ": member \"caFile\": cannot read " + ca->get<std::string>() + ": " + *problem;
    }
    engine::HttpSettings::CaFile = ca->get<std::string>();
  }
  if (const auto rules = document.find("connectTo"); rules != document.end()) {
    if (!rules->is_array()) return file + ": member \"connectTo\" must be an array of strings";
    for (const auto& rule : *rules) {
      if (!rule.is_string()) return file + ": member \"connectTo\" must be an array of strings";
      if (auto problem = ConnectRuleProblem(rule.get<std::string>())) {
        return file + ": member \"connectTo\": " + *problem;
      }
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
  if (!options.dataFolder.empty()) {
    if (auto problem = DataFolderProblem(options.dataFolder)) return "--data " + options.dataFolder + ": " + *problem;
  }
  for (const auto& rule : options.connectTo) {
    if (auto problem = ConnectRuleProblem(rule)) return "--connect-to " + rule + ": " + *problem;
  }
  if (!options.caFile.empty()) {
    if (auto problem = CaFileProblem(options.caFile)) return "--ca-file " + options.caFile + ": " + *problem;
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
