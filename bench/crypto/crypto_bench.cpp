// DecryptLuaBuffer against `openssl enc -d -a -aes-256-cbc` on the same 8 MB
// script file, and `kestrel-pack index` against `find | xargs md5sum` on the
// same tree of 5,000 files, each pair measured in the same run. Prints the
// ratios at the end.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <thread>

#include "bench/common/run_times.h"
#include "shell/crypto/byte_view.h"
#include "shell/crypto/cipher_formats.h"
#include "shell/crypto/data_decode.h"
#include "shell/crypto/hex.h"
#include "shell/crypto/testing/child_process.h"

namespace {

using Kestrel::Crypto::AsBytes;
using Kestrel::testing::ChildFiles;
using Kestrel::testing::RunChild;

constexpr std::string_view scriptKey = "KestrelDevelopmentScriptKey32byt";
constexpr std::size_t scriptSize = 8 << 20;
constexpr std::size_t indexFileCount = 5000;

// Everything the benchmarks share, made once: the temporary tree and files.
struct Fixture {
  Kestrel::testing::TemporaryFolder folder;
  std::filesystem::path scriptFile = folder / "script.lua.enc";
  std::filesystem::path tree = folder / "tree";
  std::string scriptText;  // the encrypted script file's content
  std::uint64_t treeBytes = 0;

  Fixture() {
    std::string source;
    source.reserve(scriptSize);
    for (int line = 0; source.size() < scriptSize; ++line) {
      source += "local value" + std::to_string(line) + " = Game.Compute(" + std::to_string(line * 31 % 977) +
                ", '资源') -- step\n";
    }
    source.resize(scriptSize);
    // Lines of 64 characters, as `openssl enc -a` writes and needs to read.
    const std::string base64 = Kestrel::Crypto::EncryptScript(AsBytes(source), scriptKey);
    for (std::size_t at = 0; at < base64.size(); at += 64) {
      scriptText += base64.substr(at, 64) + "\n";
    }
    Kestrel::testing::WriteWholeFile(scriptFile, scriptText);

    // Resource-like sizes from 1 KB to 256 KB in 50 folders.
    std::uint32_t state = 2463534242u;
    std::string content;
    for (std::size_t i = 0; i < indexFileCount; ++i) {
      state ^= state << 13;
      state ^= state >> 17;
      state ^= state << 5;
      const std::size_t size = 1024 + state % (1 << 17) * (i % 4 == 0 ? 2 : 1) / 2 * 2;
      content.assign(size, static_cast<char>('a' + i % 26));
      content.replace(0, std::min<std::size_t>(size, 16), std::to_string(state));
      const std::filesystem::path file = tree / ("folder" + std::to_string(i % 50)) / ("asset" + std::to_string(i));
      std::filesystem::create_directories(file.parent_path());
      Kestrel::testing::WriteWholeFile(file, content);
      treeBytes += size;
    }
  }
};

Fixture& Shared() {
  static Fixture fixture;
  return fixture;
}

void DecryptLuaBuffer8MB(benchmark::State& state) {
  const std::string& file = Shared().scriptText;
  for (auto _ : state) {
    DataDecode::Bytes source = DataDecode::DecryptLuaBuffer(AsBytes(file), scriptKey);
    benchmark::DoNotOptimize(source.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * scriptSize));
}

void OpenSslEncDecrypt8MB(benchmark::State& state) {
  const auto openssl = Kestrel::testing::FindOnPath("openssl");
  if (!openssl) {
    state.SkipWithError("openssl is not on PATH");
    return;
  }
  const std::vector<std::string> arguments = {*openssl,
                                              "enc",
                                              "-d",
                                              "-a",
                                              "-aes-256-cbc",
                                              "-K",
                                              Kestrel::Crypto::HexEncodeLower(AsBytes(scriptKey)),
                                              "-iv",
                                              Kestrel::Crypto::HexEncodeLower(AsBytes(Kestrel::Crypto::SCRIPT_FILE_IV)),
                                              "-in",
                                              Shared().scriptFile.string(),
                                              "-out",
                                              "/dev/null"};
  for (auto _ : state) {
    if (RunChild(arguments) != 0) {
      state.SkipWithError("openssl enc failed");
      return;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * scriptSize));
}

void KestrelPackIndex5000Files(benchmark::State& state) {
  const std::vector<std::string> arguments = {KESTREL_PACK_BINARY, "index", Shared().tree.string()};
  for (auto _ : state) {
    if (RunChild(arguments) != 0) {
      state.SkipWithError("kestrel-pack index failed");
      return;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * Shared().treeBytes));
}

void FindXargsMd5sum5000Files(benchmark::State& state) {
  const auto shell = Kestrel::testing::FindOnPath("sh");
  const std::vector<std::string> arguments = {shell.value_or("/bin/sh"), "-c",
                                              "find \"$0\" -type f | xargs md5sum > /dev/null", Shared().tree.string()};
  for (auto _ : state) {
    if (RunChild(arguments) != 0) {
      state.SkipWithError("find | xargs md5sum failed");
      return;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * Shared().treeBytes));
}

BENCHMARK(DecryptLuaBuffer8MB)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(OpenSslEncDecrypt8MB)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(KestrelPackIndex5000Files)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(FindXargsMd5sum5000Files)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

void PrintRatio(const kestrel_bench::RunTimes& reporter, const std::string& ours, const std::string& peer,
                const std::string& what) {
  const auto oursAt = reporter.seconds.find(ours);
  const auto peerAt = reporter.seconds.find(peer);
  if (oursAt == reporter.seconds.end() || peerAt == reporter.seconds.end()) {
    std::printf("%s: not measured\n", what.c_str());
    return;
  }
  std::printf("%s: %.2f ms vs %.2f ms, peer/ours = %.2fx\n", what.c_str(), oursAt->second * 1e3, peerAt->second * 1e3,
              peerAt->second / oursAt->second);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
    return 1;
  }
  Shared();  // build the files before any timing
  // Untimed passes so that both sides start with a warm file cache and the
  // freshly written tree has settled.
  for (int pass = 0; pass < 2; ++pass) {
    RunChild({KESTREL_PACK_BINARY, "index", Shared().tree.string()});
  }
  kestrel_bench::RunTimes reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);

  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  std::printf("\n");
  PrintRatio(reporter, "DecryptLuaBuffer8MB", "OpenSslEncDecrypt8MB",
             "DecryptLuaBuffer vs openssl enc -d -a -aes-256-cbc (target: peer/ours >= 0.5)");
  PrintRatio(reporter, "KestrelPackIndex5000Files", "FindXargsMd5sum5000Files",
             "kestrel-pack index vs find | xargs md5sum (target: peer/ours >= " + std::to_string(cores / 2) +
                 (cores % 2 != 0 ? ".5" : "") + ", " + std::to_string(cores) + " cores)");
  benchmark::Shutdown();
  return 0;
}
