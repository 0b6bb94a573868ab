#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "apps/kestrel-devserver/game_socket_server.h"
#include "apps/kestrel-devserver/gate_document.h"
#include "apps/kestrel-devserver/http_services.h"
#include "shell/core/configuration.h"

// What the tests of the desktop shell run it against: the dev server's own
// services in the test's process, and the shell itself, as a child process
// or stepped in the test's process.
namespace Kestrel::app::testing {

// Files by relative path ("lua/Main.lua", "big.bin") and their bytes.
using FileTree = std::map<std::string, std::string>;

// The gate, the CDN, the HTTPDNS service and the game server of the dev
// server on loopback, as `kestrel-devserver` starts them, with the shell's
// configuration and network overrides written for them into `folder`/state.
// The CDN serves `folder`/cdn, read at every request, so a test may change
// what it serves between runs of the shell.
//
// Threads: the services answer on their own threads; every member is for the
// test's thread. The destructor releases a held request and stops the
// services, joining their threads.
class LoopbackServices {
 public:
  explicit LoopbackServices(std::filesystem::path folder);
  ~LoopbackServices();
  LoopbackServices(const LoopbackServices&) = delete;
  LoopbackServices& operator=(const LoopbackServices&) = delete;

  // The CDN serves the demo of examples/demo, packed by its own build script.
  void ServeDemo();
  // The CDN serves `scripts` (Lua sources, "Main.lua", "Logic/Game.lua")
  // packed under `scriptKey` below "lua/" with the binding layer's start-up
  // script beside them, and `plain` as they are; with the index of it all.
  void ServeGame(const FileTree& scripts, const FileTree& plain = {}, std::optional<std::string> scriptKey = {});
  // The gate file's first server set with `member` set to the JSON `value`
  // (`"Status", "4"` for maintenance).
  void SetGateMember(const std::string& member, const std::string& value);
  // The index text for the `n`th request of files.txt (from 1), in place of
  // the file in the CDN folder; none serves the file.
  void AnswerIndexWith(std::function<std::string(int n)> answer);

  // Holds every request for `path` until `Release` (or the destructor).
  void Hold(std::string path);
  // Waits until a held request arrived; false when none came within a bound
  // only a broken test reaches.
  bool WaitUntilHeld();
  void Release();
  // How many requests for `path` the CDN answered or holds.
  int RequestsFor(const std::string& path) const;

  const std::filesystem::path& CdnFolder() const { return cdn_; }
  // The package the shell is installed from: no files of its own but
  // `packaged` (below "assets/", with their index).
  std::filesystem::path WritePackage(const FileTree& packaged = {}) const;

  // The command line for a headless run against these services as an Android
  // phone with the data folder `data` and the package `package`.
  std::vector<std::string> ShellArguments(const std::filesystem::path& data,
                                          const std::filesystem::path& package) const;

  const Configuration& ServedConfiguration() const { return configuration_; }

 private:
  void Log(const std::string& line);

  std::filesystem::path folder_;
  std::filesystem::path cdn_;
  std::filesystem::path state_;
  std::filesystem::path gateFile_;
  Configuration configuration_;
  std::unique_ptr<DevServer::GameSocketServer> game_;
  std::unique_ptr<DevServer::GateDocument> document_;
  std::unique_ptr<DevServer::LoopbackServer> gate_;
  std::unique_ptr<DevServer::LoopbackServer> cdnServer_;
  std::unique_ptr<DevServer::LoopbackServer> httpDns_;

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::string heldPath_;
  bool holding_ = false;
  int held_ = 0;
  std::map<std::string, int> requests_;
  std::function<std::string(int)> indexAnswer_;
  int indexRequests_ = 0;
};

// A program of this build as a child process, its standard output and error
// read through one pipe, its standard input /dev/null, and its sounds played
// on SDL's silent device (SDL_AUDIODRIVER=dummy).
//
// Threads: the test's thread only. The destructor kills a child still running.
class ToolChild {
 public:
  struct Limits {
    // The largest file the child may write, in bytes (RLIMIT_FSIZE, with
    // SIGXFSZ ignored so a write past it fails with EFBIG as on a full disk).
    std::optional<long> fileSize;
  };

  ToolChild(const std::string& program, const std::vector<std::string>& arguments, Limits limits = {});
  ~ToolChild();
  ToolChild(const ToolChild&) = delete;
  ToolChild& operator=(const ToolChild&) = delete;

  // Reads output until a line holds `text` (`times` times in all); false
  // when the child ends or a bound that only a broken program reaches passes
  // first.
  bool WaitForLine(std::string_view text, int times = 1);
  void Signal(int signal) const;
  // Reads the output to its end and waits for the child: its exit status, or
  // -N when signal N ended it. A child still running after the bound is
  // killed (-9).
  int Finish();
  const std::string& Output() const { return output_; }

 private:
  bool ReadSome(int timeoutMilliseconds);

  pid_t pid_ = -1;
  int pipe_ = -1;
  std::string output_;
};

// The desktop shell (`kestrel` of this build) as a child process.
class ShellChild : public ToolChild {
 public:
  explicit ShellChild(const std::vector<std::string>& arguments, Limits limits = {});
};

// The dev server (`kestrel-devserver` of this build) as a child process.
class DevServerChild : public ToolChild {
 public:
  explicit DevServerChild(const std::vector<std::string>& arguments);
};

// Writes the package a shell is installed from to `package`: no files of its
// own but `packaged` (below "assets/", with their index).
void WritePackageFile(const std::filesystem::path& package, const FileTree& packaged = {});

// `scripts` (Lua sources, "Main.lua", "Logic/Game.lua") with the binding
// layer's start-up script beside them, packed under `scriptKey` as
// `kestrel-pack scripts` packs them: the files below "lua/" of a CDN or a
// package.
FileTree PackedScripts(const FileTree& scripts, const std::string& scriptKey);

// The tests' restart game (testing/restart_game), read from its source
// folder: it reaches the device services, logs an error and asks for the
// channel's login data at every start, and restarts itself through the
// packaged template of RestartTemplate() until it has started as often as the
// CDN's "wanted.txt" says.
FileTree RestartGameScripts();
// The package's files that hold that template.
FileTree RestartTemplate();

// How often `text` occurs in `output`.
int Occurrences(std::string_view output, std::string_view text);

}  // namespace Kestrel::app::testing
