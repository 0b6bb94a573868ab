#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "shell/crypto/md5.h"

extern char** environ;

// What the update benchmark's arms share: timing and running the peer tools.
namespace kestrel_bench {

using Clock = std::chrono::steady_clock;
using Seconds = std::chrono::duration<double>;

// The best of `rounds` runs of `run` (seconds), after one that fills the
// page cache.
inline double Best(const std::function<double()>& run, int rounds = 3) {
  run();
  double best = 1e30;
  for (int round = 0; round < rounds; ++round) best = std::min(best, run());
  return best;
}

// Runs a program and waits for it; its exit status, or -1. Standard output
// goes to `output` when given.
inline int Spawn(const std::vector<std::string>& arguments, const char* output = nullptr) {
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

inline double Timed(const std::function<void()>& work) {
  const auto start = Clock::now();
  work();
  return Seconds(Clock::now() - start).count();
}

// A tree of `files` files of random bytes from `seed` below `root`, spread
// over `folders` folders ("res/dF/fI.bin"), each of `sizeOf(random)`
// bytes, with its index text.
struct WrittenTree {
  std::vector<std::string> names;
  std::string index;
  std::size_t bytes = 0;
};
inline WrittenTree WriteRandomTree(const std::filesystem::path& root, int files, int folders, std::uint64_t seed,
                                   const std::function<std::size_t(std::mt19937_64&)>& sizeOf) {
  WrittenTree tree;
  std::mt19937_64 random(seed);
  for (int i = 0; i < files; ++i) {
    std::string bytes(sizeOf(random), '\0');
    for (std::size_t at = 0; at + 8 <= bytes.size(); at += 8) {
      const std::uint64_t value = random();
      std::memcpy(bytes.data() + at, &value, 8);
    }
    const std::string name = "res/d" + std::to_string(i % folders) + "/f" + std::to_string(i) + ".bin";
    std::filesystem::create_directories((root / name).parent_path());
    std::ofstream(root / name, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    tree.index += name + "|" +
                  Kestrel::Crypto::Md5Hex(
                      Kestrel::Crypto::ByteView(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size())) +
                  "|" + std::to_string(bytes.size()) + "\n";
    tree.names.push_back(name);
    tree.bytes += bytes.size();
  }
  return tree;
}

}  // namespace kestrel_bench
