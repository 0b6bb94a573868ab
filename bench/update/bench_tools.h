#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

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

}  // namespace kestrel_bench
