#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "engine/testing/test_folder.h"

// Helpers for tests and benchmarks that run a command-line tool as a child
// process on files (no shell in between, so paths need no quoting). Blocking;
// call from the test's own thread.
namespace Kestrel::testing {

// The full path of `program` found on PATH, or none.
inline std::optional<std::filesystem::path> FindOnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  if (path == nullptr) {
    return std::nullopt;
  }
  std::stringstream folders(path);
  std::string folder;
  while (std::getline(folders, folder, ':')) {
    if (folder.empty()) {
      continue;
    }
    const std::filesystem::path candidate = std::filesystem::path(folder) / program;
    if (::access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
  }
  return std::nullopt;
}

struct ChildFiles {
  std::filesystem::path standardInput = "/dev/null";
  std::filesystem::path standardOutput = "/dev/null";
  std::filesystem::path standardError = "/dev/null";
};

// Runs `arguments` (arguments[0] is the program's path) and returns its exit
// status, or -1 when it could not start or did not exit normally.
inline int RunChild(const std::vector<std::string>& arguments, const ChildFiles& files = {}) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, files.standardInput.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, files.standardOutput.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, files.standardError.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  std::vector<char*> argv;
  for (const std::string& argument : arguments) {
    argv.push_back(const_cast<char*>(argument.c_str()));
  }
  argv.push_back(nullptr);
  pid_t child = 0;
  const int spawned = posix_spawn(&child, arguments.at(0).c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    return -1;
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) {
      return -1;
    }
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The temporary folder and whole-file helpers are the engine's test helpers.
using TemporaryFolder = engine::testing::TestFolder;
using engine::testing::ReadWholeFile;
using engine::testing::WriteWholeFile;

}  // namespace Kestrel::testing
