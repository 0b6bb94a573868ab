#include "shell/update/held_update_child.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace Kestrel::testing {
namespace {

// The child finds its ends of the pipes at these numbers.
constexpr int kChildAnnounceFd = 10;
constexpr int kChildGoFd = 11;

// `fd` moved to a number above the child's, so that putting one end in place
// in the child never overwrites the other end before it is put in place
// itself (a pipe made while fd 10 is free gets 10 for one of its ends).
int MovedAboveTheChildsNumbers(int fd) {
  const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, kChildGoFd + 1);
  const int error = errno;
  ::close(fd);
  if (moved < 0) throw std::runtime_error(std::string("cannot move a pipe end: ") + std::strerror(error));
  return moved;
}

std::map<std::string, std::uintmax_t> Sizes(const std::filesystem::path& folder) {
  std::map<std::string, std::uintmax_t> sizes;
  std::error_code error;
  for (auto it = std::filesystem::recursive_directory_iterator(folder, error);
       !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
    std::error_code sizeError;
    const auto size = it->is_regular_file(sizeError) ? it->file_size(sizeError) : 0;
    sizes[it->path().string()] = sizeError ? 0 : size;
  }
  return sizes;
}

}  // namespace

HeldUpdateChild::HeldUpdateChild(const std::filesystem::path& package, const std::filesystem::path& dataFolder,
                                 const std::filesystem::path& caFile, int port, std::optional<int> connections) {
  int announce[2];
  int go[2];
  if (::pipe2(announce, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  announce_ = MovedAboveTheChildsNumbers(announce[0]);
  const int childAnnounce = MovedAboveTheChildsNumbers(announce[1]);
  if (::pipe2(go, O_CLOEXEC) != 0) {
    ::close(childAnnounce);
    throw std::runtime_error("pipe failed");
  }
  go_ = MovedAboveTheChildsNumbers(go[1]);
  const int childGo = MovedAboveTheChildsNumbers(go[0]);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, childAnnounce, kChildAnnounceFd);
  posix_spawn_file_actions_adddup2(&actions, childGo, kChildGoFd);
  const std::string program = std::string(KESTREL_BINARY_DIR) + "/shell/update/kestrel_update_child";
  std::vector<std::string> arguments = {program,
                                        package.string(),
                                        dataFolder.string(),
                                        caFile.string(),
                                        std::to_string(port),
                                        std::to_string(kChildAnnounceFd),
                                        std::to_string(kChildGoFd)};
  if (connections) arguments.push_back(std::to_string(*connections));
  std::vector<char*> argv;
  for (auto& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  const int spawned = ::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(childAnnounce);
  ::close(childGo);
  if (spawned != 0) {
    pid_ = -1;
    throw std::runtime_error("cannot start " + program + ": " + std::strerror(spawned));
  }
}

HeldUpdateChild::~HeldUpdateChild() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  if (announce_ >= 0) ::close(announce_);
  LetGo();
}

bool HeldUpdateChild::HoldAt(char what, const std::function<bool()>& state) {
  for (;;) {
    const char got = NextAnnouncement(-1);
    if (got == 0) return false;
    if (got == what && state()) return true;
    Go();
  }
}

bool HeldUpdateChild::HoldAtThe(char what, int count) {
  int seen = 0;
  return HoldAt(what, [&] { return ++seen == count; });
}

void HeldUpdateChild::StepIntoTheNextWrite(const std::filesystem::path& dataFolder) {
  const auto before = Sizes(dataFolder);
  Go();
  while (NextAnnouncement(1) == kNone && Sizes(dataFolder) == before) {
  }
}

bool HeldUpdateChild::Kill() {
  ::kill(pid_, SIGKILL);
  int status = 0;
  ::waitpid(pid_, &status, 0);
  pid_ = -1;
  return WIFSIGNALED(status);
}

int HeldUpdateChild::RunToEnd() {
  LetGo();
  int status = 0;
  ::waitpid(pid_, &status, 0);
  pid_ = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

char HeldUpdateChild::NextAnnouncement(int milliseconds) {
  pollfd ready{announce_, POLLIN, 0};
  for (;;) {
    const int polled = ::poll(&ready, 1, milliseconds);
    if (polled < 0 && errno == EINTR) continue;
    if (polled == 0) return kNone;
    char got = 0;
    const ssize_t read = ::read(announce_, &got, 1);
    if (read < 0 && errno == EINTR) continue;
    return read == 1 ? got : 0;
  }
}

void HeldUpdateChild::Go() {
  const char go = 'g';
  ssize_t written;
  do {
    written = ::write(go_, &go, 1);
  } while (written < 0 && errno == EINTR);
  if (written != 1) {
    throw std::runtime_error(std::string("the held child took no go: ") +
                             (written < 0 ? std::strerror(errno) : "nothing written"));
  }
}

void HeldUpdateChild::LetGo() {
  if (go_ >= 0) ::close(go_);
  go_ = -1;
}

}  // namespace Kestrel::testing
