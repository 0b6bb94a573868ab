// The engine's HTTP client against the curl tool, both measured in this run
// against the same local HTTPS server (TLS verified with a test CA):
//
//   sequential  1,000 GETs of 8 KB, one after another over a keep-alive
//               connection; ours driven by an unthrottled frame loop, curl
//               fetching the same 1,000 URLs in one process.
//   concurrent  64 GETs of 8 KB sent at once to one server with the limit of
//               4 connections; curl with --parallel --parallel-max 4.
//
// Each side runs several rounds, alternating; the best round counts. Prints
// each time and the ratio ours / curl (below 1 means ours was faster).
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "engine/http/http_client.h"
#include "engine/http/http_client_updater.h"
#include "engine/http/http_settings.h"
#include "engine/http/testing/local_https_server.h"
#include "engine/http/testing/test_certificates.h"
#include "engine/runtime/drivers.h"
#include "engine/runtime/log.h"
#include "engine/runtime/runtime.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using Milliseconds = std::chrono::duration<double, std::milli>;

constexpr int kSequentialCount = 1000;
constexpr int kConcurrentCount = 64;
constexpr std::size_t kBodySize = 8 * 1024;
constexpr int kRounds = 5;

std::string UrlOf(int index) {
  return "https://gate.kestrel.test/file/" + std::to_string(index);
}

// Fetches `count` URLs with our client, `inFlight` at a time, from a frame
// loop that runs as fast as it can. Returns the wall time, or a negative one
// when a request failed.
double FetchWithClient(engine::HttpClient& client, int count, int inFlight) {
  engine::Runtime runtime;
  runtime.Clock().SetTargetFrameRate(0);
  runtime.CreateObject("HttpClient")->AddComponent<engine::HttpClientUpdater>();
  int sent = 0;
  int finished = 0;
  bool failed = false;
  const auto sendNext = [&](auto& self) -> void {
    auto request = engine::HttpRequest::Create(UrlOf(sent++));
    request->OnFinished([&, self](const engine::HttpRequestPtr& done) {
      ++finished;
      if (!done->Succeeded() || done->Response()->Body().size() != kBodySize) {
        std::fprintf(stderr, "request failed: %s\n", done->ErrorText().c_str());
        failed = true;
      }
      if (sent < count) self(self);
    });
    client.Send(request);
  };
  const auto start = Clock::now();
  for (int i = 0; i < inFlight; ++i) sendNext(sendNext);
  engine::RealTimeDriver(runtime).Run([&] { return finished < count && !failed; });
  const double elapsed = Milliseconds(Clock::now() - start).count();
  return failed ? -1 : elapsed;
}

// Runs curl over the same URLs in one process and returns its wall time, or
// a negative one when it failed.
double FetchWithCurl(const std::filesystem::path& folder, const std::string& caFile, int port, int count,
                     int parallel) {
  const auto config = folder / "urls.curl";
  {
    std::ofstream out(config);
    for (int i = 0; i < count; ++i) out << "url = \"" << UrlOf(i) << "\"\noutput = \"/dev/null\"\n";
  }
  std::vector<std::string> arguments = {
      "curl",         "--silent",     "--no-progress-meter",
      "--show-error", "--fail",       "--cacert",
      caFile,         "--connect-to", "gate.kestrel.test:443:127.0.0.1:" + std::to_string(port),
      "--config",     config.string()};
  if (parallel > 1) {
    arguments.insert(arguments.end(), {"--parallel", "--parallel-max", std::to_string(parallel)});
  }
  std::vector<char*> argv;
  for (auto& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  const auto start = Clock::now();
  pid_t child = 0;
  if (posix_spawnp(&child, "curl", nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  waitpid(child, &status, 0);
  const double elapsed = Milliseconds(Clock::now() - start).count();
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? elapsed : -1;
}

void Report(const char* name, const std::vector<double>& ours, const std::vector<double>& curls) {
  const double bestOurs = *std::min_element(ours.begin(), ours.end());
  const double bestCurl = *std::min_element(curls.begin(), curls.end());
  std::printf("%-11s kestrel %8.1f ms   curl %8.1f ms   ratio %.2f\n", name, bestOurs, bestCurl, bestOurs / bestCurl);
}

}  // namespace

int main() {
  engine::Log::SetEcho(false);
  engine::testing::TestCertificates certificates;
  engine::testing::LocalHttpsServer server(certificates.LeafFor("gate.kestrel.test"));
  const std::string body(kBodySize, 'k');
  server.Routes().Get(R"(/file/(\d+))", [&](const httplib::Request&, httplib::Response& response) {
    response.set_content(body, "application/octet-stream");
  });
  server.Start();
  engine::HttpSettings::CaFile = certificates.CaFile().string();
  engine::HttpSettings::ConnectTo = {"gate.kestrel.test:443:127.0.0.1:" + std::to_string(server.Port())};
  engine::HttpSettings::MaxConnectionsPerServer = 4;

  std::vector<double> sequentialOurs, sequentialCurl, concurrentOurs, concurrentCurl;
  for (int round = 0; round < kRounds; ++round) {
    {
      // A fresh client per round, so each round pays for its connections as curl does.
      engine::HttpClient client;
      sequentialOurs.push_back(FetchWithClient(client, kSequentialCount, 1));
    }
    sequentialCurl.push_back(
        FetchWithCurl(certificates.Folder(), certificates.CaFile().string(), server.Port(), kSequentialCount, 1));
    {
      engine::HttpClient client;
      concurrentOurs.push_back(FetchWithClient(client, kConcurrentCount, kConcurrentCount));
    }
    concurrentCurl.push_back(
        FetchWithCurl(certificates.Folder(), certificates.CaFile().string(), server.Port(), kConcurrentCount, 4));
  }
  for (const auto* series : {&sequentialOurs, &sequentialCurl, &concurrentOurs, &concurrentCurl}) {
    if (std::any_of(series->begin(), series->end(), [](double ms) { return ms < 0; })) {
      std::fprintf(stderr, "a fetch failed; no figures\n");
      return 1;
    }
  }
  std::printf("%d sequential and %d concurrent HTTPS GETs of %zu bytes, best of %d rounds\n", kSequentialCount,
              kConcurrentCount, kBodySize, kRounds);
  Report("sequential", sequentialOurs, sequentialCurl);
  Report("concurrent", concurrentOurs, concurrentCurl);
  std::printf("most connections the server saw at once: %d (limit 4)\n", server.MostOpenConnections());
  return 0;
}
