// The resource update against the system's own tools, each measured in this
// run on the same files:
//
//   warm start   a second start over 5,000 files / 500 MB: the server's index
//                compared with the local tree through the record of verified
//                files (parse, name checks, one look at each file), against
//                `md5sum` over the same files. Goal: at least 50 times faster.
//   full check   the same with every file hashed (`hashEveryFile`), against
//                the cores' MD5 limit: every core hashing files' bytes held
//                in memory, as many threads as cores. Goal: at least 0.8 of
//                the limit.
//   extraction   a first start copying the same tree out of a package-shaped
//                zip (entries stored, as a package keeps them) into an empty
//                data folder, frames stepped back to back, against `cp -r` of
//                the tree followed by `sync -f` of the copy: the extraction
//                flushes its copy to the disk before it records it done, so
//                the peer does the same. Goal: within 1.5 times.
//   memory       one file of 200 MB, and one of 2 GB, downloaded over HTTPS
//                from a server in this process by a child process: its peak
//                resident size above the size it had before the update
//                began, against the file size. Goal: at most 16 MB for both
//                (the body streams to the disk; the ratio shows it does not
//                grow with the file).
//   resume       the 200 MB download killed at 90% (the server holds the
//                rest back until the child is gone) and started again: the
//                bytes the server sent again, against the file size. Goal:
//                under 5%.
//   cold update  see cold_update.h: over four connections against curl's,
//                goal at most 1.1 times curl's time, and at least 3 times
//                faster than one file at a time.
//
// Arms can be named on the command line (memory, resume, warm, extraction,
// cold); none runs them all.
//
// Files are read from the page cache in both arms (each runs once before it
// is timed); the best of three rounds counts.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench/update/bench_tools.h"
#include "bench/update/cold_update.h"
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
using Kestrel::GameManager;
using kestrel_bench::Best;
using kestrel_bench::Clock;
using kestrel_bench::Seconds;
using kestrel_bench::Spawn;
using kestrel_bench::Timed;

constexpr int kFiles = 5000;
constexpr std::size_t kFileSize = 100 * 1024;
constexpr std::size_t kDownloadSize = 200u << 20;
constexpr std::size_t kLargeDownloadSize = std::size_t(2) << 30;
constexpr const char* kDomain = Kestrel::testing::kResourceDomain;

// The tree: names and bytes made from a fixed seed.
struct ResourceTree {
  explicit ResourceTree(const fs::path& root) {
    auto written = kestrel_bench::WriteRandomTree(root, kFiles, 50, 1223, [](std::mt19937_64&) { return kFileSize; });
    names = std::move(written.names);
    index = std::move(written.index);
  }
  std::vector<std::string> names;
  std::string index;
};

// The cores' MD5 limit in bytes a second: as many threads as cores, each
// hashing buffers of the files' size held in memory, the same bytes in all.
double Md5Limit(std::size_t totalBytes) {
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  std::string block(kFileSize, '\0');
  std::mt19937_64 random(7);
  for (std::size_t at = 0; at + 8 <= block.size(); at += 8) {
    const std::uint64_t value = random();
    std::memcpy(block.data() + at, &value, 8);
  }
  const std::size_t blocks = totalBytes / kFileSize;
  const double seconds = Best([&] {
    return Timed([&] {
      std::atomic<std::size_t> next{0};
      std::vector<std::jthread> threads;
      for (unsigned t = 0; t < cores; ++t) {
        threads.emplace_back([&] {
          while (next++ < blocks) {
            Kestrel::Crypto::Md5Digest digest;
            digest.Update(Kestrel::Crypto::ByteView(reinterpret_cast<const std::uint8_t*>(block.data()), block.size()));
            if (digest.FinishHex().empty()) std::abort();
          }
        });
      }
    });
  });
  return static_cast<double>(blocks * kFileSize) / seconds;
}

void WarmStart(const fs::path& folder, const fs::path& tree, const ResourceTree& resources) {
  const auto check = [&](bool readRecord) {
    return Best([&] {
      return Timed([&] {
        const auto comparison = Kestrel::update::CompareThroughRecord(Kestrel::update::ParseIndex(resources.index),
                                                                      resources.index, tree, readRecord);
        if (!comparison.updateList.Empty()) std::fprintf(stderr, "the tree differs from its index\n");
      });
    });
  };
  const double full = check(false);  // also writes the record the warm start reads
  const double warm = check(true);
  const fs::path list = folder / "files.list";
  {
    std::ofstream out(list, std::ios::binary);
    for (const auto& name : resources.names) out << (tree / name).string() << '\0';
  }
  const double tool = Best([&] {
    return Timed([&] { Spawn({"xargs", "-0", "-a", list.string(), "md5sum"}, "/dev/null"); });
  });
  const std::size_t bytes = kFiles * kFileSize;
  const double limit = Md5Limit(bytes);
  const double fullRate = static_cast<double>(bytes) / full;
  std::printf("warm start   %d files, %zu MB: ours %.4f s, md5sum %.3f s, md5sum / ours = %.1f (goal >= 50)\n", kFiles,
              bytes >> 20, warm, tool, tool / warm);
  std::printf(
      "full check   %d files, %zu MB: ours %.3f s (%.2f GB/s), the %u cores' MD5 limit %.2f GB/s, ours / limit = "
      "%.2f (goal >= 0.8)\n",
      kFiles, bytes >> 20, full, fullRate / 1e9, std::max(1u, std::thread::hardware_concurrency()), limit / 1e9,
      fullRate / limit);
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
    return Timed([&] {
      Spawn({"cp", "-r", tree.string(), (folder / "copy").string()});
      Spawn({"sync", "-f", (folder / "copy").string()});
    });
  });
  std::printf("extraction   %d files, %zu MB: ours %.3f s, cp -r + sync %.3f s, ours / cp = %.2f (goal <= 1.5)\n",
              kFiles, kFiles * kFileSize >> 20, ours, tool, ours / tool);
}

// A figure of this process's memory from /proc, in kilobytes: "VmRSS" now,
// "VmHWM" the peak so far.
long MemoryKilobytes(std::string_view figure) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with(std::string(figure) + ":")) return std::stol(line.substr(figure.size() + 1));
  }
  return 0;
}

// The child's side of the memory and resume figures: one listed file of the
// given size fetched by the game manager; prints the peak resident size
// above the size before the update started as "PEAK_KB <n>". Exits 0 once
// the file is in place.
int DownloadChild(const std::string& caFile, const std::string& port, const std::string& folderText,
                  const std::string& sizeText) {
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
  const long baseline = MemoryKilobytes("VmRSS");
  GameManager& game = *facade->AddManager<GameManager>(Kestrel::ManagerName::Game);
  for (long frame = 0; frame < 100'000'000 && game.CurrentState() != GameManager::ResourceState::Initialized; ++frame) {
    if (game.CurrentState() == GameManager::ResourceState::WaitUpdateQuery) game.OnUpdateQueryResult();
    driver.Step(1.0 / 60);
    ::usleep(100);
  }
  std::printf("PEAK_KB %ld\n", MemoryKilobytes("VmHWM") - baseline);
  std::error_code error;
  return fs::file_size(folder / "child/kestrel/big.bin", error) == std::stoull(sizeText) ? 0 : 1;
}

// A file of `size` bytes on the disk, made from a fixed seed, and its digest.
std::string WriteBigFile(const fs::path& file, std::size_t size) {
  std::ofstream out(file, std::ios::binary);
  Kestrel::Crypto::Md5Digest digest;
  std::vector<std::uint8_t> chunk(1 << 20);
  std::mt19937_64 random(size);
  for (std::size_t written = 0; written < size; written += chunk.size()) {
    for (std::size_t at = 0; at + 8 <= chunk.size(); at += 8) {
      const std::uint64_t value = random();
      std::memcpy(chunk.data() + at, &value, 8);
    }
    const std::size_t length = std::min(chunk.size(), size - written);
    digest.Update(Kestrel::Crypto::ByteView(chunk.data(), length));
    out.write(reinterpret_cast<const char*>(chunk.data()), static_cast<std::streamsize>(length));
  }
  return digest.FinishHex();
}

// Serves files.txt and big.bin, the body read from the disk as it is sent,
// answering range requests; can hold big.bin back from a given byte, and
// counts the body bytes it sent.
class BigFileServer {
 public:
  BigFileServer(const engine::testing::TestCertificates& certificates, fs::path file, std::size_t size,
                const std::string& md5)
      : server_(certificates.LeafFor(kDomain)), file_(std::move(file)), size_(size) {
    index_ = "big.bin|" + md5 + "|" + std::to_string(size) + "\n";
    server_.Routes().Get("/files.txt", [this](const httplib::Request&, httplib::Response& response) {
      response.set_content(index_, "text/plain");
    });
    server_.Routes().Get("/big.bin", [this](const httplib::Request&, httplib::Response& response) {
      response.set_header("ETag", "\"big-1\"");
      response.set_content_provider(size_, "application/octet-stream",
                                    [this](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                      if (offset >= holdFrom_.load()) {
                                        std::unique_lock lock(mutex_);
                                        released_.wait(lock, [this] { return release_; });
                                        return false;
                                      }
                                      length = std::min({length, std::size_t(1) << 20, holdFrom_.load() - offset});
                                      std::vector<char> buffer(length);
                                      std::ifstream in(file_, std::ios::binary);
                                      in.seekg(static_cast<std::streamoff>(offset));
                                      in.read(buffer.data(), static_cast<std::streamsize>(length));
                                      sent_ += length;
                                      return sink.write(buffer.data(), length);
                                    });
    });
    server_.Start();
  }
  ~BigFileServer() {
    Release();
    server_.Stop();
  }
  void HoldFrom(std::size_t byte) { holdFrom_ = byte; }
  void Release() {
    {
      std::lock_guard lock(mutex_);
      release_ = true;
    }
    released_.notify_all();
  }
  std::size_t TakeSent() { return sent_.exchange(0); }
  int Port() const { return server_.Port(); }

 private:
  engine::testing::LocalHttpsServer server_;
  fs::path file_;
  std::size_t size_;
  std::string index_;
  std::atomic<std::size_t> holdFrom_{SIZE_MAX};
  std::atomic<std::size_t> sent_{0};
  std::mutex mutex_;
  std::condition_variable released_;
  bool release_ = false;
};

struct Child {
  pid_t pid = -1;
  fs::path output;
};

Child StartChild(const char* self, const BigFileServer& server, const engine::testing::TestCertificates& certificates,
                 const fs::path& folder, std::size_t size) {
  Child child{-1, folder / "child.out"};
  std::vector<std::string> arguments = {self,
                                        "download-child",
                                        certificates.CaFile().string(),
                                        std::to_string(server.Port()),
                                        folder.string(),
                                        std::to_string(size)};
  std::vector<char*> argv;
  for (auto& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, child.output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ::posix_spawn(&child.pid, self, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return child;
}

int Wait(Child& child) {
  int status = 0;
  ::waitpid(child.pid, &status, 0);
  child.pid = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void Memory(const fs::path& folder, const char* self, std::size_t size) {
  engine::testing::TestCertificates certificates({kDomain});
  const std::string md5 = WriteBigFile(folder / "big.bin", size);
  BigFileServer server(certificates, folder / "big.bin", size, md5);
  std::ofstream(folder / "empty.apk");
  fs::remove_all(folder / "child");
  Child child = StartChild(self, server, certificates, folder, size);
  if (Wait(child) != 0) std::fprintf(stderr, "the download child failed\n");
  long peak = 0;
  std::sscanf(engine::testing::ReadWholeFile(child.output).c_str(), "PEAK_KB %ld", &peak);
  std::printf("memory       one %zu MB file: peak %.1f MB above the baseline, peak / file = %.4f (goal <= 16 MB)\n",
              size >> 20, peak / 1024.0, peak * 1024.0 / double(size));
  fs::remove(folder / "big.bin");
  fs::remove_all(folder / "child");
}

void Resume(const fs::path& folder, const char* self) {
  engine::testing::TestCertificates certificates({kDomain});
  const std::string md5 = WriteBigFile(folder / "big.bin", kDownloadSize);
  BigFileServer server(certificates, folder / "big.bin", kDownloadSize, md5);
  std::ofstream(folder / "empty.apk");
  fs::remove_all(folder / "child");
  const std::size_t cut = kDownloadSize / 10 * 9;
  server.HoldFrom(cut);
  Child first = StartChild(self, server, certificates, folder, kDownloadSize);
  const fs::path part = folder / "child/kestrel/.staging" / (md5 + ".part");
  for (std::error_code error; fs::file_size(part, error) != cut || error;) ::usleep(1000);
  ::kill(first.pid, SIGKILL);
  Wait(first);
  server.Release();
  server.HoldFrom(SIZE_MAX);
  const std::size_t sentFirst = server.TakeSent();
  Child second = StartChild(self, server, certificates, folder, kDownloadSize);
  if (Wait(second) != 0) std::fprintf(stderr, "the resumed download failed\n");
  const std::size_t sentAgain = server.TakeSent() - (kDownloadSize - cut);
  std::printf(
      "resume       one %zu MB file killed at %zu MB: %zu bytes fetched again, again / file = %.4f "
      "(goal < 0.05)\n",
      kDownloadSize >> 20, sentFirst >> 20, sentAgain, double(sentAgain) / double(kDownloadSize));
  fs::remove(folder / "big.bin");
  fs::remove_all(folder / "child");
}

}  // namespace

int main(int argc, char** argv) {
  engine::Log::SetEcho(false);
  if (argc == 6 && std::string(argv[1]) == "download-child") {
    return DownloadChild(argv[2], argv[3], argv[4], argv[5]);
  }
  const std::vector<std::string> named(argv + 1, argv + argc);
  const auto runs = [&](const char* arm) {
    return named.empty() || std::find(named.begin(), named.end(), arm) != named.end();
  };
  engine::testing::TestFolder folder;
  if (runs("memory")) {
    Memory(folder.Path(), argv[0], kDownloadSize);
    std::fflush(stdout);
    Memory(folder.Path(), argv[0], kLargeDownloadSize);
    std::fflush(stdout);
  }
  if (runs("resume")) {
    Resume(folder.Path(), argv[0]);
    std::fflush(stdout);
  }
  if (runs("warm") || runs("extraction")) {
    const fs::path tree = folder / "tree";
    const ResourceTree resources(tree);
    if (runs("warm")) WarmStart(folder.Path(), tree, resources);
    std::fflush(stdout);
    if (runs("extraction")) Extraction(folder.Path(), tree, resources);
    std::fflush(stdout);
    fs::remove_all(tree);
  }
  if (runs("cold")) kestrel_bench::ColdUpdate(folder.Path());
  return 0;
}
