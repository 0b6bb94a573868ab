#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "shell/update/update_test_support.h"

extern char** environ;

namespace Kestrel {
namespace {

using State = GameManager::ResourceState;
using testing::Tree;

constexpr const char* kNginx = "/usr/sbin/nginx";

// A loopback port nobody listens on right now.
int FreePort() {
  const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(probe);
  return ntohs(address.sin_port);
}

bool Accepts(int port) {
  const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  const bool connected = ::connect(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(probe);
  return connected;
}

// The production web server serving `root` over HTTPS on a loopback port,
// with the test CA's certificate for the resource domain; one process, no
// service set up, started and stopped by the test.
class Nginx {
 public:
  Nginx(const std::filesystem::path& prefix, const std::filesystem::path& root,
        const engine::testing::TestCertificates::Leaf& leaf)
      : port_(FreePort()) {
    std::filesystem::create_directories(prefix / "temp");
    const auto config = prefix / "nginx.conf";
    engine::testing::WriteWholeFile(config,
                                    "worker_processes 1;\n"
                                    "master_process off;\n"
                                    "error_log stderr;\n"
                                    "events { worker_connections 64; }\n"
                                    "http {\n"
                                    "  access_log off;\n"
                                    "  client_body_temp_path " +
                                        (prefix / "temp").string() +
                                        ";\n"
                                        "  server {\n"
                                        "    listen 127.0.0.1:" +
                                        std::to_string(port_) +
                                        " ssl;\n"
                                        "    server_name " +
                                        testing::ResourceCdn::kDomain +
                                        ";\n"
                                        "    ssl_certificate " +
                                        leaf.certificate.string() +
                                        ";\n"
                                        "    ssl_certificate_key " +
                                        leaf.key.string() +
                                        ";\n"
                                        "    root " +
                                        root.string() +
                                        ";\n"
                                        "  }\n"
                                        "}\n");
    std::vector<std::string> arguments = {kNginx,
                                          "-p",
                                          prefix.string(),
                                          "-c",
                                          config.string(),
                                          "-g",
                                          "daemon off; pid " + (prefix / "nginx.pid").string() + ";"};
    std::vector<char*> argv;
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    if (::posix_spawn(&pid_, kNginx, nullptr, nullptr, argv.data(), environ) != 0) pid_ = -1;
  }
  ~Nginx() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  // Waits until it accepts connections; false when it exited or never does.
  bool WaitUntilListening() {
    for (int attempt = 0; attempt < 2000; ++attempt) {
      if (pid_ <= 0 || ::waitpid(pid_, nullptr, WNOHANG) == pid_) {
        pid_ = -1;
        return false;
      }
      if (Accepts(port_)) return true;
      ::usleep(5000);
    }
    return false;
  }
  int Port() const { return port_; }

 private:
  int port_;
  pid_t pid_ = -1;
};

class NginxUpdateTest : public testing::UpdateTest {};

TEST_F(NginxUpdateTest, TheWholeUpdateRunsAgainstAProductionWebServer) {
  if (!std::filesystem::exists(kNginx)) GTEST_SKIP() << kNginx << " is not installed (Debian package nginx-light)";
  const Tree packaged = {{"lua/Main.lua", "main"}, {"lua/Logic/Game.lua", "game"}, {"res/ui.ravelin", "ui"}};
  Tree served = packaged;
  served["lua/Logic/Game.lua"] = "game, second edition";
  served["res/new/big.bin"] = std::string(3 << 20, 'n');
  const auto root = folder_ / "cdn";
  for (const auto& [name, bytes] : served) {
    std::filesystem::create_directories((root / name).parent_path());
    engine::testing::WriteWholeFile(root / name, bytes);
  }
  engine::testing::WriteWholeFile(root / "files.txt", testing::IndexOf(served));
  Nginx nginx(folder_ / "nginx", root, certificates_.LeafFor(testing::ResourceCdn::kDomain));
  ASSERT_TRUE(nginx.WaitUntilListening()) << "nginx did not start";
  engine::HttpSettings::ConnectTo = {std::string(testing::ResourceCdn::kAddress) +
                                     ":443:127.0.0.1:" + std::to_string(nginx.Port())};

  Package(packaged);
  Start();
  ASSERT_TRUE(StepUntilState(State::WaitUpdateQuery));
  EXPECT_EQ(Messages().back(), "UpdateQuery:3");
  Game().OnUpdateQueryResult();
  ASSERT_TRUE(StepUntilState(State::Initialized));
  EXPECT_EQ(testing::ReadTree(DataFolder()), testing::TreeAfterUpdate(served));
  EXPECT_EQ(Messages().back(), "ResourceInited");
}

}  // namespace
}  // namespace Kestrel
