#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>

#include "shell/update/update_test_support.h"

extern char** environ;

namespace Kestrel {
namespace {

using testing::Tree;

// A start of the update in a child process that announces each step on one
// pipe and waits for the test's go on another, so the test holds it at a
// point of its choosing and kills it there with SIGKILL.
class UpdateChild {
 public:
  UpdateChild(const std::filesystem::path& package, const std::filesystem::path& dataFolder,
              const std::filesystem::path& caFile, int port) {
    int announce[2];
    int go[2];
    if (::pipe2(announce, O_CLOEXEC) != 0 || ::pipe2(go, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    announce_ = announce[0];
    go_ = go[1];
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, announce[1], 10);
    posix_spawn_file_actions_adddup2(&actions, go[0], 11);
    const std::string program = std::string(KESTREL_BINARY_DIR) + "/shell/update/kestrel_update_child";
    const std::string portText = std::to_string(port);
    std::vector<std::string> arguments = {
        program, package.string(), dataFolder.string(), caFile.string(), portText, "10", "11"};
    std::vector<char*> argv;
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    const int spawned = ::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(announce[1]);
    ::close(go[0]);
    if (spawned != 0) throw std::runtime_error("cannot start " + program);
  }
  ~UpdateChild() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    ::close(announce_);
    LetGo();
  }

  // Lets every step up to the `count`th announcement of kind `what` pass and
  // holds the child there; false when the child ended first.
  bool HoldAt(char what, int count) {
    for (int seen = 0;;) {
      const char got = NextAnnouncement(-1);
      if (got == 0) return false;
      seen += got == what ? 1 : 0;
      if (seen == count) return true;
      Go();
    }
  }
  // Lets the held child take one more step and returns once that step has
  // changed the data folder (a file appeared or grew: the kill then falls in
  // the middle of a write) or has ended at the next announcement, whichever
  // comes first. The child cannot get past that announcement.
  void StepIntoTheNextWrite(const std::filesystem::path& dataFolder) {
    const auto before = Sizes(dataFolder);
    Go();
    while (NextAnnouncement(1) == kNone && Sizes(dataFolder) == before) {
    }
  }
  // Kills the child; true when it was still running then.
  bool Kill() {
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFSIGNALED(status);
  }
  // Lets the child run to its end; its exit status, or -1 when it did not
  // exit by itself.
  int Wait() {
    LetGo();
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  static constexpr char kNone = 1;

  // The next announcement: its kind, 0 when the child closed the pipe, kNone
  // when none came within `milliseconds` (-1: wait as long as it takes).
  char NextAnnouncement(int milliseconds) {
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
  void Go() {
    const char go = 'g';
    if (::write(go_, &go, 1) != 1) throw std::runtime_error("the child took no go");
  }
  void LetGo() {
    if (go_ >= 0) ::close(go_);
    go_ = -1;
  }
  static std::map<std::string, std::uintmax_t> Sizes(const std::filesystem::path& folder) {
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

  pid_t pid_ = -1;
  int announce_ = -1;
  int go_ = -1;
};

Tree Files(int count, std::size_t size, char seed) {
  Tree tree;
  for (int i = 0; i < count; ++i) {
    tree["res/d" + std::to_string(i % 5) + "/f" + std::to_string(i) + ".bin"] =
        std::string(size + static_cast<std::size_t>(i), static_cast<char>(seed + i % 20));
  }
  tree["lua/Main.lua"] = std::string("main ") + seed;
  return tree;
}

class KilledUpdateTest : public testing::UpdateTest {
 protected:
  // Every file under a real name holds one whole version: the package's or
  // the server's.
  void ExpectNoTornFile(const Tree& packaged, const Tree& served) {
    for (const auto& [name, bytes] : testing::ReadTree(DataFolder())) {
      if (name.ends_with(".part") || name == "files.txt" || name == GameManager::EXTRACT_VERSION_FILE) continue;
      const bool whole = (packaged.contains(name) && packaged.at(name) == bytes) ||
                         (served.contains(name) && served.at(name) == bytes);
      EXPECT_TRUE(whole) << name << " is torn: " << bytes.size() << " bytes";
    }
  }
};

TEST_F(KilledUpdateTest, AKillDuringExtractionOrDownloadIsRecoveredByTheNextStart) {
  // Files of a few megabytes, so that a write takes many system calls.
  const Tree packaged = Files(16, 3 << 20, 'a');
  const Tree served = Files(16, (3 << 20) + 4096, 'k');
  Package(packaged, std::nullopt, true);
  cdn_.Serve(served);
  const auto package = folder_ / "base.apk";
  const auto data = folder_ / "files";
  const struct {
    char kind;      // the announcement the child is held at: 'E' an extracted file, 'D' a progress report
    int count;      // how many of them it makes first
    bool midWrite;  // whether it then takes one step more, killed as soon as that step writes
  } kills[] = {{'E', 2, false}, {'E', 5, true},  {'E', 9, false}, {'E', 12, true}, {'E', 3, true},   {'E', 7, false},
               {'E', 11, true}, {'E', 4, false}, {'E', 1, true},  {'E', 6, true},  {'E', 10, false}, {'E', 8, true},
               {'D', 2, true},  {'D', 9, false}, {'D', 20, true}, {'D', 40, true}};
  int downloadKills = 0;
  for (std::size_t round = 0; round < std::size(kills); ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    UpdateChild child(package, data, certificates_.CaFile(), cdn_.Port());
    if (!child.HoldAt(kills[round].kind, kills[round].count)) {
      ASSERT_EQ(kills[round].kind, 'D') << "the extraction ended before the kill";
      break;  // the downloads left were done before the kill
    }
    if (kills[round].midWrite) child.StepIntoTheNextWrite(data);
    ASSERT_TRUE(child.Kill()) << "the held child ended by itself";
    downloadKills += kills[round].kind == 'D' ? 1 : 0;
    ExpectNoTornFile(packaged, served);
  }
  EXPECT_GE(downloadKills, 2);
  UpdateChild last(package, data, certificates_.CaFile(), cdn_.Port());
  ASSERT_EQ(last.Wait(), 0);
  EXPECT_EQ(testing::ReadTree(DataFolder()), testing::TreeAfterUpdate(served));
}

}  // namespace
}  // namespace Kestrel
