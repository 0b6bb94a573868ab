// The resource update against the system's own tools, each measured in this
// run on the same files:
//
//   warm start   a second start over 5,000 files / 500 MB: the server's index
//                compared with the local tree (parse, name checks, every file
//                hashed), against `md5sum` over the same files. Goal: at
//                least cores / 2 times faster.
//   extraction   a first start copying the same tree out of a package-shaped
//                zip (entries stored, as a package keeps them) into an empty
//                data folder, frames stepped back to back, against `cp -r` of
//                the tree. Goal: within 1.5 times.
//   memory       one 200 MB file downloaded over HTTPS from a server in this
//                process by a child process, its peak resident size above
//                the size it had before the update began, against the file
//                size. Goal: at most 1.3 times.
//
// Files are read from the page cache in both arms (each runs once before it
// is timed); the best of three rounds counts.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "engine/device/application.h"
#include "engine/http/http_client.h"
#include "engine/http/http_client_updater.h"
#include "engine/http/http_settings.h"
#include "engine/http/testing/local_https_server.h"
#include "engine/http/testing/test_certificates.h"
#include "engine/runtime/drivers.h"
#include "engine/runtime/log.h"
#include "engine/runtime/runtime.h"
#include "engine/testing/test_folder.h"
#include "shell/core/app_const.h"
#include "shell/core/controller.h"
#include "shell/core/facade.h"
#include "shell/crypto/md5.h"
#include "shell/launch/state/global.h"
#include "shell/net/http_manager.h"
#include "shell/update/game_manager.h"
#include "shell/update/index_file.h"
#include "shell/update/loopback_resource_server.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using Seconds = std::chrono::duration<double>;
using Kestrel::GameManager;

constexpr int kFiles = 5000;
constexpr std::size_t kFileSize = 100 * 1024;
constexpr std::size_t kDownloadSize = 200u << 20;
constexpr int kRounds = 3;
constexpr const char* kDomain = Kestrel::testing::kResourceDomain;

double Best(const std::function<double()>& run) {
  run();  // fills the page cache
  double best = 1e30;
  for (int round = 0; round < kRounds; ++round) best = std::min(best, run());
  return best;
}

int Spawn(const std::vector<std::string>& arguments, const char* output = nullptr) {
  std::vector<std::string> copy = arguments;
  std::vector<char*> argv;
  for (auto& argument : copy) argv.push_back(argument.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (output != nullptr) posix_spawn_file_actions_addopen(&actions, 1, output, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = 0;
  const int spawned = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

double Timed(const std::function<void()>& work) {
  const auto start = Clock::now();
  work();
  return Seconds(Clock::now() - start).count();
}

// The tree: names and bytes made from a fixed seed.
struct ResourceTree {
  explicit ResourceTree(const fs::path& root) {
    std::mt19937_64 random(1223);
    std::string bytes(kFileSize, '\0');
    for (int i = 0; i < kFiles; ++i) {
      for (std::size_t at = 0; at + 8 <= bytes.size(); at += 8) {
        const std::uint64_t value = random();
        std::memcpy(bytes.data() + at, &value, 8);
      }
      const std::string name = "res/d" + std::to_string(i % 50) + "/f" + std::to_string(i) + ".bin";
      fs::create_directories((root / name).parent_path());
      std::ofstream(root / name, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
      names.push_back(name);
      index += name + "|" +
               Kestrel::Crypto::Md5Hex(
                   Kestrel::Crypto::ByteView(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size())) +
               "|" + std::to_string(bytes.size()) + "\n";
    }
  }
  std::vector<std::string> names;
  std::string index;
};

void WarmStart(const fs::path& folder, const fs::path& tree, const ResourceTree& resources) {
  const double ours = Best([&] {
    return Timed([&] {
      const auto comparison = Kestrel::update::CompareIndexText(resources.index, tree);
      if (!comparison.updateList.Empty()) std::fprintf(stderr, "the tree differs from its index\n");
    });
  });
  const fs::path list = folder / "files.list";
  {
    std::ofstream out(list, std::ios::binary);
    for (const auto& name : resources.names) out << (tree / name).string() << '\0';
  }
  const double tool = Best([&] {
    return Timed([&] { Spawn({"xargs", "-0", "-a", list.string(), "md5sum"}, "/dev/null"); });
  });
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  std::printf("warm start   %d files, %zu MB: ours %.3f s, md5sum %.3f s, md5sum / ours = %.2f (goal >= %.1f)\n",
              kFiles, kFiles * kFileSize >> 20, ours, tool, tool / ours, cores / 2.0);
}

void WritePackage(const fs::path& package, const fs::path& tree, const ResourceTree& resources) {
  int code = 0;
  zip_t* archive = zip_open(package.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  const auto add = [&](const std::string& name, zip_source_t* source) {
    const zip_int64_t added = zip_file_add(archive, name.c_str(), source, ZIP_FL_OVERWRITE);
    zip_set_file_compression(archive, static_cast<zip_uint64_t>(added), ZIP_CM_STORE, 0);
  };
  add("assets/files.txt", zip_source_buffer(archive, resources.index.data(), resources.index.size(), 0));
  for (const auto& name : resources.names)
    add("assets/" + name, zip_source_file(archive, (tree / name).c_str(), 0, -1));
  if (zip_close(archive) != 0) std::fprintf(stderr, "cannot write %s\n", package.c_str());
}

// One first start on an emulated phone, from creation to the end of the
// extraction; updating is off, so no server is asked.
double ExtractOnce(const fs::path& package, const fs::path& files) {
  fs::remove_all(files);
  const engine::ApplicationEnvironmentScope device(engine::ApplicationEnvironment::AndroidDevice(package, files));
  Kestrel::AppConst::UpdateMode = false;
  engine::Runtime runtime;
  engine::ManualDriver driver(runtime);
  engine::ObjectRef object = runtime.CreateObject("GameManager");
  AppFacade::ClearInstance();
  Controller::ClearInstance();
  auto facade = AppFacade::Instance();
  facade->InitFramework();
  const auto start = Clock::now();
  GameManager& game = *facade->AddManager<GameManager>(Kestrel::ManagerName::Game);
  // Frames of a millisecond: the 0.1 s before the end costs 100 frames.
  while (game.CurrentState() == GameManager::ResourceState::ExtractFile) driver.Step(0.001);
  const double elapsed = Seconds(Clock::now() - start).count();
  runtime.DestroyNow(object);
  return elapsed;
}

void Extraction(const fs::path& folder, const fs::path& tree, const ResourceTree& resources) {
  const fs::path package = folder / "base.apk";
  WritePackage(package, tree, resources);
  const double ours = Best([&] { return ExtractOnce(package, folder / "files"); });
  const double tool = Best([&] {
    fs::remove_all(folder / "copy");
    return Timed([&] { Spawn({"cp", "-r", tree.string(), (folder / "copy").string()}); });
  });
  std::printf("extraction   %d files, %zu MB: ours %.3f s, cp -r %.3f s, ours / cp = %.2f (goal <= 1.5)\n", kFiles,
              kFiles * kFileSize >> 20, ours, tool, ours / tool);
}

// The resident size now, in kilobytes.
long ResidentKilobytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("VmRSS:")) return std::stol(line.substr(6));
  }
  return 0;
}

// The child's side of the memory figure: one listed file of 200 MB fetched
// by the game manager, the peak above the size before the update started.
int DownloadChild(const std::string& caFile, const std::string& port, const std::string& folderText) {
  const fs::path folder = folderText;
  const engine::ApplicationEnvironmentScope device(
      engine::ApplicationEnvironment::AndroidDevice((folder / "empty.apk").string(), (folder / "child").string()));
  Kestrel::testing::UseLoopbackResourceServer(std::stoi(port), caFile);
  Kestrel::AppConst::DebugMode = true;  // no extraction: straight to the index
  engine::HttpClient client;
  engine::Runtime runtime;
  engine::UpdateEachFrame(runtime, client);
  engine::ManualDriver driver(runtime);
  engine::ObjectRef object = runtime.CreateObject("GameManager");
  auto facade = AppFacade::Instance();
  facade->InitFramework();
  facade->AddManager<Kestrel::HttpManager>(Kestrel::ManagerName::Http);
  driver.Step(1.0 / 60);
  const long baseline = ResidentKilobytes();
  long peak = baseline;
  GameManager& game = *facade->AddManager<GameManager>(Kestrel::ManagerName::Game);
  for (long frame = 0; frame < 10'000'000 && game.CurrentState() != GameManager::ResourceState::Initialized; ++frame) {
    if (game.CurrentState() == GameManager::ResourceState::WaitUpdateQuery) game.OnUpdateQueryResult();
    driver.Step(1.0 / 60);
    peak = std::max(peak, ResidentKilobytes());
    ::usleep(200);
  }
  const auto written = fs::file_size(folder / "child/kestrel/big.bin");
  std::printf("memory       one %zu MB file: peak %.1f MB above the baseline, peak / file = %.2f (goal <= 1.3)\n",
              kDownloadSize >> 20, (peak - baseline) / 1024.0, (peak - baseline) * 1024.0 / double(written));
  return written == kDownloadSize ? 0 : 1;
}

void Memory(const fs::path& folder, const char* self) {
  engine::testing::TestCertificates certificates({kDomain});
  engine::testing::LocalHttpsServer server(certificates.LeafFor(kDomain));
  std::string big(kDownloadSize, 'm');
  const std::string index = "big.bin|" +
                            Kestrel::Crypto::Md5Hex(Kestrel::Crypto::ByteView(
                                reinterpret_cast<const std::uint8_t*>(big.data()), big.size())) +
                            "|" + std::to_string(big.size()) + "\n";
  server.Routes().Get("/files.txt", [&](const httplib::Request&, httplib::Response& response) {
    response.set_content(index, "text/plain");
  });
  server.Routes().Get("/big.bin", [&](const httplib::Request&, httplib::Response& response) {
    response.set_content(big, "application/octet-stream");
  });
  server.Start();
  std::ofstream(folder / "empty.apk");
  if (Spawn({self, "download-child", certificates.CaFile().string(), std::to_string(server.Port()), folder.string()}) !=
      0) {
    std::fprintf(stderr, "the download child failed\n");
  }
}

}  // namespace

int main(int argc, char** argv) {
  engine::Log::SetEcho(false);
  if (argc == 5 && std::string(argv[1]) == "download-child") return DownloadChild(argv[2], argv[3], argv[4]);
  engine::testing::TestFolder folder;
  Memory(folder.Path(), argv[0]);
  std::fflush(stdout);
  const fs::path tree = folder / "tree";
  const ResourceTree resources(tree);
  WarmStart(folder.Path(), tree, resources);
  std::fflush(stdout);
  Extraction(folder.Path(), tree, resources);
  return 0;
}
