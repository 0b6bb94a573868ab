#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>

#include "shell/update/update_test_support.h"

extern char** environ;

namespace Kestrel {
namespace {

using testing::Tree;

// A start of the update in a child process that announces its progress on a
// pipe; the test kills it with SIGKILL part way.
class UpdateChild {
 public:
  UpdateChild(const std::filesystem::path& package, const std::filesystem::path& dataFolder,
              const std::filesystem::path& caFile, int port) {
    if (::pipe2(ends_, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends_[1], 10);
    const std::string program = std::string(KESTREL_BINARY_DIR) + "/shell/update/kestrel_update_child";
    const std::string portText = std::to_string(port);
    std::vector<std::string> arguments = {program,         package.string(), dataFolder.string(),
                                          caFile.string(), portText,         "10"};
    std::vector<char*> argv;
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    const int spawned = ::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(ends_[1]);
    if (spawned != 0) throw std::runtime_error("cannot start " + program);
  }
  ~UpdateChild() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    ::close(ends_[0]);
  }

  // Reads announcements until `count` of kind `what` have come; false when
  // the child ended first.
  bool WaitFor(char what, int count) {
    for (int seen = 0; seen < count;) {
      char got = 0;
      const ssize_t read = ::read(ends_[0], &got, 1);
      if (read < 0 && errno == EINTR) continue;
      if (read != 1) return false;
      seen += got == what ? 1 : 0;
    }
    return true;
  }
  // Kills the child; true when it was still running then.
  bool Kill() {
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFSIGNALED(status);
  }
  // The exit status, or -1 when it did not exit by itself.
  int Wait() {
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t pid_ = -1;
  int ends_[2] = {-1, -1};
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
  // Files of a few megabytes, so that a kill lands inside a write often.
  const Tree packaged = Files(16, 3 << 20, 'a');
  const Tree served = Files(16, (3 << 20) + 4096, 'k');
  Package(packaged, std::nullopt, true);
  cdn_.Serve(served);
  const auto package = folder_ / "base.apk";
  const auto data = folder_ / "files";
  const struct {
    char kind;  // announcement to wait for: 'E' an extracted file, 'D' a progress report
    int count;
  } kills[] = {{'E', 2}, {'E', 5}, {'E', 9},  {'E', 12}, {'E', 3}, {'E', 7}, {'E', 11}, {'E', 4},
               {'E', 1}, {'E', 6}, {'E', 10}, {'E', 8},  {'D', 2}, {'D', 9}, {'D', 20}, {'D', 40}};
  // The kill follows the announcement after a varying pause, so it falls at
  // different points of the copy or download and its write.
  std::mt19937 random(20261223);
  std::uniform_int_distribution<int> pause(0, 15000);
  int downloadKills = 0;
  for (std::size_t round = 0; round < std::size(kills); ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    UpdateChild child(package, data, certificates_.CaFile(), cdn_.Port());
    if (!child.WaitFor(kills[round].kind, kills[round].count)) {
      ASSERT_EQ(kills[round].kind, 'D') << "the extraction ended before the kill";
      break;  // the downloads left were done before the kill
    }
    std::this_thread::sleep_for(std::chrono::microseconds(pause(random)));
    if (!child.Kill()) break;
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
