// kestrel-devserver: everything a shell on this machine needs to run a game
// end to end over loopback: the gate, the CDN, the HTTPDNS service and a game
// server with scripted replies, under a development CA of its own. It writes
// the shell's configuration and network overrides that point at this run,
// and runs until SIGINT or SIGTERM.
//
// A wrong command line exits 2 with the parser's message; a failure to start
// exits 1 with one line on standard error naming what failed.
#include <CLI/CLI.hpp>

#include <arpa/inet.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>

#include "apps/exit-statuses/exit_statuses.h"
#include "apps/kestrel-devserver/dev_certificates.h"
#include "apps/kestrel-devserver/game_socket_server.h"
#include "apps/kestrel-devserver/gate_document.h"
#include "apps/kestrel-devserver/host_files.h"
#include "apps/kestrel-devserver/http_services.h"
#include "apps/kestrel-devserver/source_repack.h"
#include "apps/kestrel-devserver/source_watcher.h"
#include "shell/core/app_const.h"
#include "shell/core/configuration.h"

namespace {

using namespace Kestrel::DevServer;

struct Options {
  std::filesystem::path stateFolder = "devserver-state";
  std::filesystem::path cdnFolder;
  std::filesystem::path gateFile;
  std::filesystem::path signKey;
  std::filesystem::path configFile;
  std::filesystem::path hostConfiguration;
  std::filesystem::path networkOverrides;
  std::filesystem::path watchedSource;
  std::string cdnHost = "cdn.kestrel.test";
  std::string gateAddress = "127.0.0.1";
  std::string cdnAddress = "127.0.0.2";
  int gatePort = 0;
  int cdnPort = 0;
  int httpDnsPort = 0;
  int gamePort = 0;
};

// The standard output is shared by the request logs of every service thread.
class Console {
 public:
  void Line(const std::string& line) {
    std::lock_guard lock(mutex_);
    std::cout << line << std::endl;
  }

 private:
  std::mutex mutex_;
};

bool IsLoopbackIPv4(const std::string& address) {
  in_addr parsed{};
  return inet_pton(AF_INET, address.c_str(), &parsed) == 1 && (ntohl(parsed.s_addr) >> 24) == 127;
}

void AddOptions(CLI::App& app, Options& options) {
  app.add_option("--cdn", options.cdnFolder, "folder the CDN serves, with its files.txt made by `kestrel-pack index`")
      ->required()
      ->check(CLI::ExistingDirectory);
  app.add_option("--state", options.stateFolder,
                 "folder for the development CA, the server certificates, the starter gate file and the files "
                 "written for the shell (made when missing)")
      ->capture_default_str();
  app.add_option("--gate-file", options.gateFile,
                 "the gate reply as readable JSON, read again for every request, so edits apply to the next reply; "
                 "\"${GAME_PORT}\" in it stands for the game server's port (default: STATE/gate.json, a starter "
                 "file is written when missing)");
  app.add_option("--sign-key", options.signKey,
                 "Ed25519 private key (PEM) to sign the CDN's files.txt with at start; the shell configuration written "
                 "then names its public key, so the shell takes no index without a valid signature");
  app.add_option("--config", options.configFile,
                 "the shell's configuration JSON whose keys, gate host and HTTPDNS account the services use "
                 "(default: the built-in development values)")
      ->check(CLI::ExistingFile);
  app.add_option("--write-config", options.hostConfiguration,
                 "where to write the shell's configuration for this run (default: STATE/kestrel.json)");
  app.add_option("--write-network", options.networkOverrides,
                 "where to write the CA file and connect-to overrides for this run (default: STATE/network.json)");
  app.add_option("--watch", options.watchedSource,
                 "a game's source folder laid out as examples/demo is (SRC/lua the scripts, SRC/panels the assets of "
                 "the bundle named after SRC, lower-cased): packed into --cdn at start, as examples/demo/build packs "
                 "it, and again within a moment of every edit below it, so a shell run with --live restarts its "
                 "game on the new scripts; an edit that does not pack leaves the CDN as it was")
      ->check(CLI::ExistingDirectory);
  app.add_option("--cdn-host", options.cdnHost, "host name of the resource server, as the gate file names it")
      ->capture_default_str();
  app.add_option("--gate-address", options.gateAddress,
                 "loopback address the HTTPDNS service answers for the gate host")
      ->capture_default_str();
  app.add_option("--cdn-address", options.cdnAddress,
                 "loopback address the HTTPDNS service answers for the CDN host (must differ from the gate's)")
      ->capture_default_str();
  const auto port = CLI::Range(0, 65535);
  app.add_option("--gate-port", options.gatePort, "gate HTTPS port, 0 for any free port")->check(port);
  app.add_option("--cdn-port", options.cdnPort, "CDN HTTPS port, 0 for any free port")->check(port);
  app.add_option("--httpdns-port", options.httpDnsPort, "HTTPDNS plain HTTP port, 0 for any free port")->check(port);
  app.add_option("--game-port", options.gamePort, "game server TCP port, 0 for any free port")->check(port);
}

std::string Joined(const std::vector<std::string>& names) {
  std::string joined;
  for (const auto& name : names) joined += (joined.empty() ? "" : ", ") + name;
  return joined;
}

// What a repack did, for the announcement line.
std::string Described(const RepackOutcome& outcome) {
  if (!outcome.indexWritten) return "nothing in the CDN changed";
  std::string text;
  if (!outcome.written.empty()) text += "wrote " + Joined(outcome.written) + "; ";
  if (!outcome.removed.empty()) text += "removed " + Joined(outcome.removed) + "; ";
  return text + "index of " + std::to_string(outcome.indexed) + " files";
}

// Packs the watched source into the CDN folder now and after each edit below
// it, announcing each repack in one line (the shell's --live waits for none of
// them: it notices the new index).
class WatchedSource {
 public:
  // With `signKey`, each new index is signed again as the start signed the first.
  WatchedSource(SourceLayout layout, std::filesystem::path signKey, std::function<void(const std::string&)> log)
      : layout_(std::move(layout)), signKey_(std::move(signKey)), log_(std::move(log)) {}

  // The first pack; a source that does not pack stops the start.
  void PackNow() {
    const auto outcome = Repack(layout_);
    log_("kestrel-devserver: packed " + layout_.source.string() + " into " + layout_.cdn.string() + " (" +
         std::to_string(outcome.scripts) + " scripts" + (outcome.bundle ? ", " + BundleFile() : "") + "; " +
         Described(outcome) + ")");
  }

  void Watch() {
    watcher_ = std::make_unique<SourceWatcher>(layout_.source,
                                               [this](const std::vector<std::string>& edited) { Repacked(edited); });
    log_("kestrel-devserver: watching " + layout_.source.string() + " for edits");
  }

  void Stop() { watcher_.reset(); }

 private:
  std::string BundleFile() const { return layout_.bundleName + std::string(Kestrel::AppConst::ExtName); }

  // On the watcher's thread.
  void Repacked(const std::vector<std::string>& edits) {
    std::vector<std::string> edited;
    std::copy_if(edits.begin(), edits.end(), std::back_inserter(edited), IsPacked);
    if (edited.empty()) return;
    const auto started = std::chrono::steady_clock::now();
    try {
      const auto outcome = Repack(layout_);
      if (outcome.indexWritten && !signKey_.empty()) SignCdnIndex(layout_.cdn, signKey_);
      const auto took =
          std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
      log_("kestrel-devserver: repacked after an edit of " + Joined(edited) + ": " + Described(outcome) + " (" +
           std::to_string(took.count()) + " ms)");
    } catch (const std::exception& error) {
      log_("kestrel-devserver: the repack after an edit of " + Joined(edited) + " failed: " + error.what() +
           "; the CDN keeps what it had");
    }
  }

  SourceLayout layout_;
  std::filesystem::path signKey_;
  std::function<void(const std::string&)> log_;
  std::unique_ptr<SourceWatcher> watcher_;
};

int Run(const Options& options) {
  Kestrel::Configuration configuration;
  if (!options.configFile.empty()) {
    if (const auto error = Kestrel::Configuration::LoadInto(configuration, options.configFile)) {
      throw std::runtime_error(*error);
    }
  }
  Kestrel::Configuration::Active() = configuration;
  for (const auto* address : {&options.gateAddress, &options.cdnAddress}) {
    if (!IsLoopbackIPv4(*address)) throw std::runtime_error("not a loopback IPv4 address: " + *address);
  }
  if (options.gateAddress == options.cdnAddress) {
    throw std::runtime_error("--gate-address and --cdn-address must differ: both are " + options.gateAddress);
  }
  Console console;
  const auto log = [&console](const std::string& line) { console.Line(line); };
  std::optional<WatchedSource> watched;
  if (!options.watchedSource.empty()) {
    watched.emplace(SourceLayout{options.watchedSource, options.cdnFolder, options.stateFolder / "repack",
                                 configuration.entryL, BundleNameOf(options.watchedSource)},
                    options.signKey, log);
    watched->PackNow();
  }
  if (!std::filesystem::is_regular_file(options.cdnFolder / "files.txt")) {
    throw std::runtime_error("no files.txt in the CDN folder " + options.cdnFolder.string() +
                             ": run `kestrel-pack index " + options.cdnFolder.string() + "` first");
  }

  if (!options.signKey.empty()) {
    configuration.indexPublicKey = SignCdnIndex(options.cdnFolder, options.signKey);
    log("kestrel-devserver: signed " + (options.cdnFolder / "files.txt").string() +
        "; the shell's configuration asks "
        "for the signature");
  }
  const auto gateFile = options.gateFile.empty() ? options.stateFolder / "gate.json" : options.gateFile;
  std::filesystem::create_directories(options.stateFolder);
  if (!std::filesystem::exists(gateFile)) {
    std::ofstream starter(gateFile, std::ios::binary);
    starter << GateDocument::Starter(options.cdnHost, configuration.channelId);
    if (!starter.flush()) throw std::runtime_error("cannot write the starter gate file " + gateFile.string());
    log("kestrel-devserver: wrote a starter gate file " + gateFile.string());
  }

  auto unique = [](std::vector<std::string> addresses) {
    std::sort(addresses.begin(), addresses.end());
    addresses.erase(std::unique(addresses.begin(), addresses.end()), addresses.end());
    return addresses;
  };
  const DevCertificates certificates(
      options.stateFolder / "certificates",
      {{{configuration.gateHost, "localhost"}, unique({options.gateAddress, "127.0.0.1"})},
       {{options.cdnHost, "localhost"}, unique({options.cdnAddress, "127.0.0.1"})}});
  if (certificates.MadeNewCa()) log("kestrel-devserver: made a new development CA " + certificates.CaFile().string());

  GameSocketServer game(log);
  game.Start(options.gamePort);
  const GateDocument document(gateFile, game.Port());
  // Read again for every request, so a fault here may be mended while the server runs.
  if (std::string error; !document.Read(error)) log("kestrel-devserver: warning: " + error);

  LoopbackServer gate("gate", certificates.Leaves()[0].certificate, certificates.Leaves()[0].key);
  AddGateRoutes(gate.Routes(), document, configuration.entryP, log);
  LoopbackServer cdn("CDN", certificates.Leaves()[1].certificate, certificates.Leaves()[1].key);
  AddCdnRoutes(cdn.Routes(), options.cdnFolder, log, watched.has_value());
  LoopbackServer httpDns("HTTPDNS service", {}, {});
  AddHttpDnsRoutes(httpDns.Routes(),
                   {{configuration.gateHost, {options.gateAddress}}, {options.cdnHost, {options.cdnAddress}}},
                   configuration.httpDnsKey, configuration.httpDnsAccountId, log);
  gate.Start(options.gatePort);
  cdn.Start(options.cdnPort);
  httpDns.Start(options.httpDnsPort);

  const ServiceMap services{configuration.gateHost, options.gateAddress, gate.Port(),    options.cdnHost,
                            options.cdnAddress,     cdn.Port(),          httpDns.Port(), game.Port()};
  const auto hostConfiguration =
      options.hostConfiguration.empty() ? options.stateFolder / "kestrel.json" : options.hostConfiguration;
  const auto networkOverrides =
      options.networkOverrides.empty() ? options.stateFolder / "network.json" : options.networkOverrides;
  WriteHostConfiguration(hostConfiguration, configuration, services);
  WriteNetworkOverrides(networkOverrides, certificates.CaFile(), services);

  log("kestrel-devserver: gate     https://" + configuration.gateHost +
      "/Marzipan/ServerInfo on 127.0.0.1:" + std::to_string(gate.Port()) + " (reply from " + gateFile.string() + ")");
  log("kestrel-devserver: cdn      https://" + options.cdnHost + "/ on 127.0.0.1:" + std::to_string(cdn.Port()) +
      " (serving " + options.cdnFolder.string() + ")");
  log("kestrel-devserver: httpdns  http://127.0.0.1:" + std::to_string(httpDns.Port()) + "/d (" +
      configuration.gateHost + " -> " + options.gateAddress + ", " + options.cdnHost + " -> " + options.cdnAddress +
      ")");
  log("kestrel-devserver: game     127.0.0.1:" + std::to_string(game.Port()) + " (tcp)");
  log("kestrel-devserver: CA       " + certificates.CaFile().string());
  log("kestrel-devserver: shell configuration " + hostConfiguration.string());
  log("kestrel-devserver: network overrides   " + networkOverrides.string());
  if (watched) watched->Watch();
  log("kestrel-devserver: ready; SIGINT or SIGTERM stops");

  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  int received = 0;
  sigwait(&stopSignals, &received);
  log(std::string("kestrel-devserver: stopping on ") + (received == SIGINT ? "SIGINT" : "SIGTERM"));
  if (watched) watched->Stop();
  httpDns.Stop();
  cdn.Stop();
  gate.Stop();
  game.Stop();
  log("kestrel-devserver: stopped");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{
      "kestrel-devserver: a gate, a CDN, an HTTPDNS service and a game server on loopback for running the shell "
      "on this machine. All of them listen on 127.0.0.1 only. On start it prints where each service listens and "
      "writes the shell's configuration (keys, gate host, HTTPDNS address) and the network overrides (CA file, "
      "connect-to rules) for this run. The game server answers message 1 with the same frame, 2 (a name) with a "
      "greeting, 3 with a goodbye, 4 (a name) with the 20 entries of a leaderboard, one reply each (rank, count, "
      "name, score), the name at rank 7; any other id with 65535, the id and a text naming it."};
  app.footer(
      "Services:\n"
      "  gate     HTTPS, Post /Marzipan/ServerInfo with the form field \"m\" = the encrypted \"{}\" (400 otherwise,\n"
      "           200 and no body for a Post without a body: the address probe);\n"
      "           the reply is the gate file encrypted under the configuration's entryP.\n"
      "  cdn      HTTPS, GET of any file below --cdn, any query (\"?v=\"); 404 for anything else.\n"
      "  httpdns  HTTP, GET /d?dn=<EncryptDNS(domain) under httpDnsKey>&id=<httpDnsAccountId>; the answer is the\n"
      "           domain's address encrypted the same way (empty for unknown domains).\n"
      "  game     TCP frames: 2-byte little-endian length, body starting with a 2-byte little-endian id.\n"
      "Shell side: load STATE/kestrel.json as the configuration, trust the caFile of STATE/network.json and apply\n"
      "its connectTo rules (HOST:443:127.0.0.1:PORT for each host name and HTTPDNS answer).\n" +
      Kestrel::app::ExitStatusHelp(Kestrel::app::Tool::DevServer));
  Options options;
  AddOptions(app, options);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    if (error.get_exit_code() == static_cast<int>(CLI::ExitCodes::Success)) return app.exit(error);  // --help
    std::cerr << "kestrel-devserver: " << error.what() << " (--help lists the options)\n";
    return 2;
  }

  // Blocked before any thread starts, so that every thread inherits the mask
  // and only the main thread's sigwait takes the signals.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  // A client that goes away mid-reply must not end the process.
  signal(SIGPIPE, SIG_IGN);

  try {
    return Run(options);
  } catch (const std::exception& error) {
    std::cerr << "kestrel-devserver: " << error.what() << "\n";
    return 1;
  }
}
