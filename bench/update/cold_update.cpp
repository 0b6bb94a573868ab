#include "bench/update/cold_update.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench/update/bench_tools.h"
#include "bench/update/delaying_proxy.h"
#include "engine/device/application.h"
#include "engine/http/http_client.h"
#include "engine/http/testing/nginx_server.h"
#include "engine/http/testing/test_certificates.h"
#include "engine/runtime/drivers.h"
#include "engine/runtime/runtime.h"
#include "shell/core/app_const.h"
#include "shell/core/configuration.h"
#include "shell/core/controller.h"
#include "shell/core/facade.h"
#include "shell/crypto/md5.h"
#include "shell/net/http_manager.h"
#include "shell/update/game_manager.h"
#include "shell/update/loopback_resource_server.h"

namespace kestrel_bench {
namespace {

namespace fs = std::filesystem;
using Kestrel::GameManager;

constexpr int kFiles = 2000;
constexpr std::size_t kSmallest = 1024;
constexpr std::size_t kLargest = 200 * 1024;
constexpr auto kDelay = std::chrono::milliseconds(10);
constexpr auto kFrame = std::chrono::microseconds(16'667);

using CdnTree = WrittenTree;

CdnTree WriteCdn(const fs::path& root) {
  std::uniform_int_distribution<std::size_t> size(kSmallest, kLargest);
  CdnTree tree = WriteRandomTree(root, kFiles, 40, 2024, [&](std::mt19937_64& random) { return size(random); });
  std::ofstream(root / "files.txt", std::ios::binary) << tree.index;
  return tree;
}

// One cold update on an emulated phone with an empty data folder, frames
// paced at 60 a second: the seconds from accepting the size question to the
// end of the update, or a negative number when it did not end whole.
double UpdateOnce(const fs::path& folder, int proxyPort, const std::string& caFile, int connections,
                  const CdnTree& tree) {
  fs::remove_all(folder / "device");
  const engine::ApplicationEnvironmentScope device(
      engine::ApplicationEnvironment::AndroidDevice((folder / "empty.apk").string(), (folder / "device").string()));
  Kestrel::testing::UseLoopbackResourceServer(proxyPort, caFile);
  Kestrel::AppConst::DebugMode = true;  // no extraction: straight to the index
  Kestrel::Configuration::Active().downloadConnections = connections;
  double elapsed = -1;
  {
    engine::HttpClient client;
    engine::Runtime runtime;
    engine::ManualDriver driver(runtime);
    engine::ObjectRef object = runtime.CreateObject("GameManager");
    AppFacade::ClearInstance();
    Controller::ClearInstance();
    auto facade = AppFacade::Instance();
    facade->InitFramework();
    facade->AddManager<Kestrel::HttpManager>(Kestrel::ManagerName::Http);
    GameManager& game = *facade->AddManager<GameManager>(Kestrel::ManagerName::Game);
    Clock::time_point accepted{};
    auto next = Clock::now();
    const auto giveUp = Clock::now() + std::chrono::minutes(10);
    while (Clock::now() < giveUp) {
      driver.Step(1.0 / 60);
      if (game.CurrentState() == GameManager::ResourceState::WaitUpdateQuery) {
        accepted = Clock::now();
        game.OnUpdateQueryResult();
      }
      if (game.CurrentState() == GameManager::ResourceState::Initialized) {
        elapsed = Seconds(Clock::now() - accepted).count();
        break;
      }
      next += kFrame;
      std::this_thread::sleep_until(next);
    }
    runtime.DestroyNow(object);
  }
  AppFacade::ClearInstance();
  Controller::ClearInstance();
  std::error_code error;
  for (const auto& name : tree.names) {
    if (!fs::exists(folder / "device/kestrel" / name, error)) return -1;
  }
  return elapsed;
}

double CurlOnce(const fs::path& folder, int proxyPort, const std::string& caFile, const CdnTree& tree) {
  fs::remove_all(folder / "curl");
  const fs::path config = folder / "curl.config";
  {
    std::ofstream out(config);
    for (const auto& name : tree.names) {
      out << "url = \"https://" << Kestrel::testing::kResourceDomain << "/" << name
          << "?v=" << Kestrel::testing::kResourceVersion << "\"\noutput = \"" << (folder / "curl" / name).string()
          << "\"\n";
    }
  }
  const double elapsed = Timed([&] {
    const int status =
        Spawn({"curl", "--parallel", "--parallel-max", "4", "--create-dirs", "--silent", "--no-progress-meter",
               "--show-error", "--fail", "--cacert", caFile, "--connect-to",
               std::string(Kestrel::testing::kResourceDomain) + ":443:127.0.0.1:" + std::to_string(proxyPort), "-K",
               config.string()});
    if (status != 0) std::fprintf(stderr, "curl exited with %d\n", status);
  });
  return elapsed;
}

}  // namespace

void ColdUpdate(const fs::path& folder) {
  if (!engine::testing::NginxServer::Installed()) {
    std::printf("cold update  skipped: %s is not installed\n", engine::testing::NginxServer::kProgram);
    return;
  }
  const CdnTree tree = WriteCdn(folder / "cdn");
  std::ofstream(folder / "empty.apk");
  engine::testing::TestCertificates certificates({Kestrel::testing::kResourceDomain});
  engine::testing::NginxServer nginx(folder / "nginx", folder / "cdn",
                                     certificates.LeafFor(Kestrel::testing::kResourceDomain),
                                     Kestrel::testing::kResourceDomain, {.http2 = true});
  if (!nginx.WaitUntilListening()) {
    std::printf("cold update  skipped: nginx did not start\n");
    return;
  }
  const DelayingProxy proxy(nginx.Port(), kDelay);
  const std::string ca = certificates.CaFile().string();
  const bool debugMode = Kestrel::AppConst::DebugMode;
  const auto configuration = Kestrel::Configuration::Active();
  const double ours = Best([&] { return UpdateOnce(folder, proxy.Port(), ca, 4, tree); }, 2);
  const double curl = Best([&] { return CurlOnce(folder, proxy.Port(), ca, tree); }, 2);
  // Slow enough that one round tells.
  const double oneAtATime = UpdateOnce(folder, proxy.Port(), ca, 1, tree);
  Kestrel::AppConst::DebugMode = debugMode;
  Kestrel::Configuration::Active() = configuration;
  std::printf(
      "cold update  %d files, %zu MB, each answer %lld ms late, HTTP/2: ours (4 connections) %.2f s, curl --parallel "
      "--parallel-max 4 %.2f s, one at a time %.2f s; ours / curl = %.2f (goal <= 1.1), one at a time / ours = %.2f "
      "(goal >= 3)\n",
      kFiles, tree.bytes >> 20, static_cast<long long>(kDelay.count()), ours, curl, oneAtATime, ours / curl,
      oneAtATime / ours);
  fs::remove_all(folder / "device");
  fs::remove_all(folder / "curl");
}

}  // namespace kestrel_bench
