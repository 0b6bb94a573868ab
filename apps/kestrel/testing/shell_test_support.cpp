/*
 * Sets up loopback services inside the test's process and runs programs of this build against them
 * as child processes. LoopbackServices fills a folder with the CDN's files, a gate file,
 * certificates and the shell's configuration; ShellArguments turns those paths into a command
 * line, which ToolChild runs while collecting the output through a pipe. The CDN's server threads
 * and the test's thread share the hold, the request counts and the scripted index under one mutex.
 * A test makes the services first, fills the CDN, starts a child, waits for text in its output and
 * calls Finish for the status.
 */
#include "apps/kestrel/testing/shell_test_support.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <stdexcept>

#include <zip.h>
#include <nlohmann/json.hpp>

#include "apps/kestrel-devserver/dev_certificates.h"
#include "apps/kestrel-devserver/host_files.h"
#include "apps/kestrel-pack/file_index.h"
#include "apps/kestrel-pack/script_tree.h"
#include "engine/testing/test_folder.h"
#include "shell/crypto/testing/child_process.h"

// POSIX leaves it to the program to declare this; the ToolChild constructor copies the child's
// environment from it.
extern char** environ;

namespace Kestrel::app::testing {
namespace {

// Bounds that only a broken shell or test reaches; nothing measures time.
constexpr auto kWaitBound = std::chrono::seconds(90);

constexpr const char* kCdnHost = "cdn.kestrel.test";
constexpr const char* kGateAddress = "127.0.0.1";
constexpr const char* kCdnAddress = "127.0.0.2";

// Adds to what is already below `root`: a file of the same name is rewritten, others stay.
void WriteTree(const std::filesystem::path& root, const FileTree& tree) {
  for (const auto& [name, bytes] : tree) {
    const auto file = root / name;
    std::filesystem::create_directories(file.parent_path());
    engine::testing::WriteWholeFile(file, bytes);
  }
}

// The inverse of WriteTree. Keys use forward slashes, and a folder without files leaves no trace
// in the result.
FileTree ReadTree(const std::filesystem::path& root) {
  FileTree tree;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    if (entry.is_regular_file()) {
      tree[std::filesystem::relative(entry.path(), root).generic_string()] =
          engine::testing::ReadWholeFile(entry.path());
    }
  }
  return tree;
}

}  // namespace

// `folder` is moved from first, so the other paths are built from folder_; this relies on folder_
// being declared ahead of them.
LoopbackServices::LoopbackServices(std::filesystem::path folder)
    : folder_(std::move(folder)), cdn_(folder_ / "cdn"), state_(folder_ / "state"), gateFile_(folder_ / "gate.json") {
  std::filesystem::create_directories(cdn_);
  // A copy, so SetGateMember never edits the example; overwriting makes a reused folder start from
  // the example's state again.
  std::filesystem::copy_file(std::filesystem::path(KESTREL_SOURCE_DIR) / "examples/demo/gate.json", gateFile_,
                             std::filesystem::copy_options::overwrite_existing);
  engine::testing::WriteWholeFile(cdn_ / "files.txt", "");

  // The order matters: the gate's names come first and the CDN's second, and Leaves()[0] and
  // Leaves()[1] below are picked by that position.
  const DevServer::DevCertificates certificates(state_ / "certificates",
                                                {{{configuration_.gateHost, "localhost"}, {kGateAddress}},
                                                 {{kCdnHost, "localhost"}, {kCdnAddress, "127.0.0.1"}}});
  const auto log = [this](const std::string& line) { Log(line); };
  game_ = std::make_unique<DevServer::GameSocketServer>(log);
  // Started ahead of the other services because the gate document is constructed with this
  // server's port.
  game_->Start(0);
  document_ = std::make_unique<DevServer::GateDocument>(gateFile_, game_->Port());
  gate_ = std::make_unique<DevServer::LoopbackServer>("gate", certificates.Leaves()[0].certificate,
                                                      certificates.Leaves()[0].key);
  DevServer::AddGateRoutes(gate_->Routes(), *document_, configuration_.entryP, log);
  cdnServer_ = std::make_unique<DevServer::LoopbackServer>("CDN", certificates.Leaves()[1].certificate,
                                                           certificates.Leaves()[1].key);
  // Ahead of the folder: the count, the held path and a scripted index.
  cdnServer_->Routes().set_pre_routing_handler([this](const httplib::Request& request, httplib::Response& response) {
    // Held while the request is counted and the index answered; the wait below gives it up, so
    // other requests and the test's own calls go on while one is held.
    std::unique_lock lock(mutex_);
    // Counted before the hold, so RequestsFor already includes a request that is still waiting.
    ++requests_[request.path];
    if (holding_ && request.path == heldPath_) {
      ++held_;
      changed_.notify_all();
      changed_.wait(lock, [this] { return !holding_; });
    }
    if (request.path == "/files.txt" && indexAnswer_) {
      // The answer function runs with mutex_ locked, so it must not call members that lock it too,
      // such as RequestsFor or Release. The increment comes first, so the first request passes 1.
      response.set_content(indexAnswer_(++indexRequests_), "text/plain");
      return httplib::Server::HandlerResponse::Handled;
    }
    // Lets the routes added by AddCdnRoutes answer, also for a request that was just released.
    return httplib::Server::HandlerResponse::Unhandled;
  });
  DevServer::AddCdnRoutes(cdnServer_->Routes(), cdn_, log);
  httpDns_ =
      std::make_unique<DevServer::LoopbackServer>("HTTPDNS service", std::filesystem::path{}, std::filesystem::path{});
  DevServer::AddHttpDnsRoutes(httpDns_->Routes(),
                              {{configuration_.gateHost, {kGateAddress}}, {kCdnHost, {kCdnAddress}}},
                              configuration_.httpDnsKey, configuration_.httpDnsAccountId, log);
  gate_->Start(0);
  cdnServer_->Start(0);
  httpDns_->Start(0);

  // Built only after the Start calls, since the ports it records are those the running servers
  // report.
  const DevServer::ServiceMap services{configuration_.gateHost, kGateAddress,     gate_->Port(), kCdnHost, kCdnAddress,
                                       cdnServer_->Port(),      httpDns_->Port(), game_->Port()};
  DevServer::WriteHostConfiguration(state_ / "kestrel.json", configuration_, services);
  DevServer::WriteNetworkOverrides(state_ / "network.json", certificates.CaFile(), services);
}

LoopbackServices::~LoopbackServices() {
  // Has to come first: a handler still waiting in a hold would keep its server's thread from being
  // joined.
  Release();
  httpDns_->Stop();
  cdnServer_->Stop();
  gate_->Stop();
  game_->Stop();
}

void LoopbackServices::Log(const std::string&) {
  // The services' request lines are not part of any test's output.
}

void LoopbackServices::ServeDemo() {
  const int built =
      Kestrel::testing::RunChild({std::string(KESTREL_SOURCE_DIR) + "/examples/demo/build", "--pack",
                                  std::string(KESTREL_BINARY_DIR) + "/apps/kestrel-pack/kestrel-pack", "--config",
                                  std::string(KESTREL_SOURCE_DIR) + "/config/kestrel.json", cdn_.string()});
  if (built != 0) throw std::runtime_error("examples/demo/build failed with " + std::to_string(built));
}

void LoopbackServices::ServeGame(const FileTree& scripts, const FileTree& plain, std::optional<std::string> scriptKey) {
  // Only the scripts of an earlier call are cleared; its plain files outside "lua/" stay in the
  // folder.
  std::filesystem::remove_all(cdn_ / "lua");
  WriteTree(cdn_, PackedScripts(scripts, scriptKey.value_or(configuration_.entryL)));
  WriteTree(cdn_, plain);
  // Written last, so that the index covers the scripts and the plain files just put there.
  Pack::WriteIndex(cdn_, 1, nullptr);
}

void LoopbackServices::SetGateMember(const std::string& member, const std::string& value) {
  auto document = nlohmann::json::parse(engine::testing::ReadWholeFile(gateFile_));
  // `value` is parsed as JSON, so 4 becomes a number and a string needs its own quotes. Malformed
  // JSON throws before the gate file is rewritten.
  document["ServerInfo"]["ServerList"][0][member] = nlohmann::json::parse(value);
  engine::testing::WriteWholeFile(gateFile_, document.dump(2));
}

void LoopbackServices::AnswerIndexWith(std::function<std::string(int n)> answer) {
  const std::lock_guard lock(mutex_);
  indexAnswer_ = std::move(answer);
  indexRequests_ = 0;
}

void LoopbackServices::Hold(std::string path) {
  const std::lock_guard lock(mutex_);
  heldPath_ = std::move(path);
  holding_ = true;
  // Forgets earlier arrivals, so WaitUntilHeld reports only requests held since this call. There
  // is one held path at a time; a second call replaces it.
  held_ = 0;
}

bool LoopbackServices::WaitUntilHeld() {
  std::unique_lock lock(mutex_);
  // Release does not lower held_, so this stays true for a request that was held and has since
  // been let go, until the next Hold.
  return changed_.wait_for(lock, kWaitBound, [this] { return held_ > 0; });
}

void LoopbackServices::Release() {
  const std::lock_guard lock(mutex_);
  holding_ = false;
  changed_.notify_all();
}

int LoopbackServices::RequestsFor(const std::string& path) const {
  const std::lock_guard lock(mutex_);
  // Counts run over the object's whole life; a path never asked for gives 0 without being added to
  // the map.
  const auto found = requests_.find(path);
  return found == requests_.end() ? 0 : found->second;
}

std::filesystem::path LoopbackServices::WritePackage(const FileTree& packaged) const {
  // A fixed name: each call replaces the package written by the one before.
  const auto package = folder_ / "base.apk";
  WritePackageFile(package, packaged);
  return package;
}

void WritePackageFile(const std::filesystem::path& package, const FileTree& packaged) {
  FileTree entries;
  std::vector<Pack::IndexEntry> index;
  {
    // HashTree works on a folder, so the files are laid out here without the "assets/" prefix:
    // "lua/Main.lua" is hashed under that name but stored as "assets/lua/Main.lua".
    const engine::testing::TestFolder staging;
    WriteTree(staging.Path(), packaged);
    index = Pack::HashTree(staging.Path(), 1, nullptr);
  }
  for (const auto& [name, bytes] : packaged) entries["assets/" + name] = bytes;
  // Set after the copy loop, so the generated index wins over a "files.txt" in `packaged`.
  entries["assets/files.txt"] = Pack::FormatIndex(index);
  int code = 0;
  zip_t* archive = zip_open(package.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  if (archive == nullptr) throw std::runtime_error("cannot create " + package.string());
  for (const auto& [name, bytes] : entries) {
    // The final 0 means libzip neither copies nor frees the bytes. It reads them in zip_close, so
    // `entries` must stay alive and unchanged until then.
    zip_source_t* source = zip_source_buffer(archive, bytes.data(), bytes.size(), 0);
    if (source == nullptr || zip_file_add(archive, name.c_str(), source, ZIP_FL_OVERWRITE) < 0) {
      // The archive owns a source only once zip_file_add succeeded; after a failure it is still
      // ours to free.
      if (source != nullptr) zip_source_free(source);
      zip_discard(archive);
      throw std::runtime_error("cannot add " + name + " to " + package.string());
    }
  }
  if (zip_close(archive) != 0) throw std::runtime_error("cannot write " + package.string());
}

std::vector<std::string> LoopbackServices::ShellArguments(const std::filesystem::path& data,
                                                          const std::filesystem::path& package) const {
  // Without the program's name, which the ToolChild constructor puts in front.
  return {"--config",   (state_ / "kestrel.json").string(),
          "--network",  (state_ / "network.json").string(),
          "--platform", "android",
          "--package",  package.string(),
          "--data",     data.string(),
          "--headless"};
}

ShellChild::ShellChild(const std::vector<std::string>& arguments, Limits limits)
    : ToolChild(std::string(KESTREL_BINARY_DIR) + "/apps/kestrel/kestrel", arguments, limits) {}

DevServerChild::DevServerChild(const std::vector<std::string>& arguments)
    : ToolChild(std::string(KESTREL_BINARY_DIR) + "/apps/kestrel-devserver/kestrel-devserver", arguments) {}

ToolChild::ToolChild(const std::string& program, const std::vector<std::string>& arguments, Limits limits) {
  // The argument and environment arrays are finished before the fork, because allocating memory in
  // the child of a threaded process could deadlock. They point into these strings, which must not
  // change afterwards.
  std::vector<std::string> command{program};
  command.insert(command.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (auto& argument : command) argv.push_back(argument.data());
  argv.push_back(nullptr);
  // The child's sounds (the demo's click) go to SDL's silent device, so a
  // test run plays nothing on the machine's speakers.
  std::vector<std::string> environment;
  for (char** variable = environ; *variable != nullptr; ++variable) {
    // An inherited value is dropped so that the one added below is the only one. The "=" in the
    // prefix keeps variables whose names merely start the same way.
    if (std::string_view(*variable).rfind("SDL_AUDIODRIVER=", 0) != 0) environment.emplace_back(*variable);
  }
  environment.emplace_back("SDL_AUDIODRIVER=dummy");
  std::vector<char*> envp;
  for (auto& variable : environment) envp.push_back(variable.data());
  envp.push_back(nullptr);
  int ends[2];
  // Close-on-exec keeps the pipe's own descriptors out of executed programs; the copies dup2 makes
  // lack the flag, so the child keeps just its standard output and error.
  if (::pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("cannot make a pipe");
  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("cannot fork");
  if (pid_ == 0) {
    // Only calls that are safe between fork and exec in a threaded process.
    const int input = ::open("/dev/null", O_RDONLY);
    ::dup2(input, STDIN_FILENO);
    ::dup2(ends[1], STDOUT_FILENO);
    ::dup2(ends[1], STDERR_FILENO);
    // Both the ignored signal and the limit survive execve, so they apply to the program itself.
    if (limits.fileSize) {
      ::signal(SIGXFSZ, SIG_IGN);
      const rlimit limit{static_cast<rlim_t>(*limits.fileSize), static_cast<rlim_t>(*limits.fileSize)};
      ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(ends[1]);
  // With the parent's write end closed, reading reports the end once the last process holding the
  // other end is gone.
  pipe_ = ends[0];
}

ToolChild::~ToolChild() {
  // Finish sets pid_ to -1, so a child already waited for is not signalled or waited for again.
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  if (pipe_ >= 0) ::close(pipe_);
}

// True means reading may go on, not that bytes arrived: a timeout and an interrupted poll count as
// true. False means the end of the output or an error.
bool ToolChild::ReadSome(int timeoutMilliseconds) {
  pollfd readable{pipe_, POLLIN, 0};
  const int ready = ::poll(&readable, 1, timeoutMilliseconds);
  if (ready < 0) return errno == EINTR;
  if (ready == 0) return true;
  char chunk[4096];
  const ssize_t got = ::read(pipe_, chunk, sizeof chunk);
  if (got <= 0) return false;
  output_.append(chunk, static_cast<std::size_t>(got));
  return true;
}

bool ToolChild::WaitForLine(std::string_view text, int times) {
  const auto giveUp = std::chrono::steady_clock::now() + kWaitBound;
  // Counts in everything read so far, including text an earlier call already found, so waiting for
  // a second occurrence takes `times` 2. The match may come before the rest of its line has
  // arrived.
  while (Occurrences(output_, text) < times) {
    if (std::chrono::steady_clock::now() > giveUp || !ReadSome(100)) return false;
  }
  return true;
}

// For use before Finish only: afterwards pid_ is -1, which kill takes as every process the caller
// may signal.
void ToolChild::Signal(int signal) const {
  ::kill(pid_, signal);
}

int ToolChild::Finish() {
  const auto giveUp = std::chrono::steady_clock::now() + kWaitBound;
  // Drains the pipe before waiting, since a child blocked on a full pipe would never exit.
  while (ReadSome(100)) {
    if (std::chrono::steady_clock::now() > giveUp) {
      ::kill(pid_, SIGKILL);
      break;
    }
  }
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
  // An exit with 3 gives 3 and a death by SIGKILL gives -9; 127 is also what the child returns
  // when execve fails.
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return WIFSIGNALED(status) ? -WTERMSIG(status) : -1;
}

FileTree PackedScripts(const FileTree& scripts, const std::string& scriptKey) {
  const engine::testing::TestFolder sources;
  const engine::testing::TestFolder packed;
  FileTree withStart = scripts;
  // emplace leaves a "BindingStart.lua" already in `scripts` in place, so a test can bring its
  // own.
  withStart.emplace("BindingStart.lua", engine::testing::ReadWholeFile(std::filesystem::path(KESTREL_SOURCE_DIR) /
                                                                       "engine/lua/scripts/BindingStart.lua"));
  WriteTree(sources.Path(), withStart);
  // Packed one level down, so that the keys read back start with "lua/".
  Pack::PackScriptTree(sources.Path(), packed.Path() / "lua", scriptKey, nullptr);
  return ReadTree(packed.Path());
}

FileTree RestartGameScripts() {
  return ReadTree(std::filesystem::path(KESTREL_SOURCE_DIR) / "apps/kestrel/testing/restart_game");
}

FileTree RestartTemplate() {
  return {{"Resources/Restart.scene.json", R"({"name": "Restart", "components": [{"type": "RestartGame"}]})"}};
}

int Occurrences(std::string_view output, std::string_view text) {
  int count = 0;
  // Occurrences do not overlap: "aa" is found once in "aaa" and twice in "aaaa". `text` must not
  // be empty, as the search advances by its length.
  for (auto at = output.find(text); at != std::string_view::npos; at = output.find(text, at + text.size())) ++count;
  return count;
}

}  // namespace Kestrel::app::testing
