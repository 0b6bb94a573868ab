#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sstream>

#include "engine/http/testing/pump.h"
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
      : prefix_(prefix), port_(FreePort()) {
    std::filesystem::create_directories(prefix / "temp");
    const auto config = prefix / "nginx.conf";
    engine::testing::WriteWholeFile(
        config,
        "worker_processes 1;\n"
        "master_process off;\n"
        "error_log stderr;\n"
        "events { worker_connections 64; }\n"
        "http {\n"
        "  log_format ranges escape=none '$uri|$http_range|$http_if_range|$status|$body_bytes_sent';\n"
        "  access_log " +
            (prefix / "access.log").string() +
            " ranges;\n"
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
  // "uri|Range|If-Range|status|body bytes" for each request answered so far.
  std::vector<std::string> Requests() const {
    std::vector<std::string> lines;
    std::istringstream log(engine::testing::ReadWholeFile(prefix_ / "access.log"));
    for (std::string line; std::getline(log, line);) lines.push_back(line);
    return lines;
  }

 private:
  std::filesystem::path prefix_;
  int port_;
  pid_t pid_ = -1;
};

class NginxUpdateTest : public testing::UpdateTest {
 protected:
  void WriteCdnFile(const std::string& name, const std::string& bytes) {
    std::filesystem::create_directories((root_ / name).parent_path());
    engine::testing::WriteWholeFile(root_ / name, bytes);
  }
  // The resource domain's connections go to nginx from here on.
  void RouteTo(const Nginx& nginx) {
    engine::HttpSettings::ConnectTo = {std::string(testing::ResourceCdn::kAddress) +
                                       ":443:127.0.0.1:" + std::to_string(nginx.Port())};
  }

  std::filesystem::path root_ = folder_ / "cdn";
};

TEST_F(NginxUpdateTest, TheWholeUpdateRunsAgainstAProductionWebServer) {
  if (!std::filesystem::exists(kNginx)) GTEST_SKIP() << kNginx << " is not installed (Debian package nginx-light)";
  const Tree packaged = {{"lua/Main.lua", "main"}, {"lua/Logic/Game.lua", "game"}, {"res/ui.ravelin", "ui"}};
  Tree served = packaged;
  served["lua/Logic/Game.lua"] = "game, second edition";
  served["res/new/big.bin"] = std::string(3 << 20, 'n');
  for (const auto& [name, bytes] : served) WriteCdnFile(name, bytes);
  WriteCdnFile("files.txt", testing::IndexOf(served));
  Nginx nginx(folder_ / "nginx", root_, certificates_.LeafFor(testing::ResourceCdn::kDomain));
  ASSERT_TRUE(nginx.WaitUntilListening()) << "nginx did not start";
  RouteTo(nginx);

  Package(packaged);
  Start();
  ASSERT_TRUE(StepUntilState(State::WaitUpdateQuery));
  EXPECT_EQ(Messages().back(), "UpdateQuery:3");
  Game().OnUpdateQueryResult();
  ASSERT_TRUE(StepUntilState(State::Initialized));
  EXPECT_EQ(testing::ReadTree(DataFolder()), testing::TreeAfterUpdate(served));
  EXPECT_EQ(Messages().back(), "ResourceInited");
}

// A download cut half way is continued from where it stopped, under the
// validator nginx gave, and only while nginx still serves the same file.
TEST_F(NginxUpdateTest, ACutDownloadContinuesWithARangeRequestOnlyWhileTheServersCopyIsTheSame) {
  if (!std::filesystem::exists(kNginx)) GTEST_SKIP() << kNginx << " is not installed (Debian package nginx-light)";
  const Tree packaged = {{"lua/Main.lua", "main"}, {"lua/Logic/Game.lua", "game"}};
  Package(packaged);
  Nginx nginx(folder_ / "nginx", root_, certificates_.LeafFor(testing::ResourceCdn::kDomain));
  ASSERT_TRUE(nginx.WaitUntilListening()) << "nginx did not start";
  RouteTo(nginx);
  // The package extracted once; the staging folder survives from here on.
  for (const auto& [file, content] : packaged) WriteCdnFile(file, content);
  WriteCdnFile("files.txt", testing::IndexOf(packaged));
  Start();
  ASSERT_TRUE(RunToEnd());
  EndRun();
  const std::string name = "res/big.bin";
  enum class Change { None, UploadedAgain, NewBytes };
  const struct {
    const char* why;
    Change change;
    std::string logged;  // what nginx logs for the file's request; ETAG: the kept validator
  } cases[] = {
      {"the same copy: the second half only", Change::None, "/res/big.bin|bytes=1572864-|ETAG|206|1572864"},
      {"the same bytes uploaded again, a new ETag: sent whole", Change::UploadedAgain,
       "/res/big.bin|bytes=1572864-|ETAG|200|3145728"},
      {"new bytes and a new index line: the kept half goes, nothing continued", Change::NewBytes,
       "/res/big.bin|||200|3145728"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    std::filesystem::remove(DataFolder() / name);
    std::string bytes(3 << 20, '\0');
    for (std::size_t at = 0; at < bytes.size(); ++at) bytes[at] = static_cast<char>(at * 31 % 251);
    Tree served = packaged;
    served[name] = bytes;
    for (const auto& [file, content] : served) WriteCdnFile(file, content);
    WriteCdnFile("files.txt", testing::IndexOf(served));
    // What a download cut half way leaves: the first half in the staging
    // folder, with the validator nginx answered it with.
    const auto staging = DataFolder() / ".staging";
    const auto part = staging / (testing::Md5Of(bytes) + ".part");
    const auto validator = staging / (testing::Md5Of(bytes) + ".validator.part");
    std::filesystem::create_directories(staging);
    {
      auto request = engine::HttpRequest::Create("https://" + std::string(testing::ResourceCdn::kAddress) + "/" + name);
      request->AddHeader("Host", testing::ResourceCdn::kDomain);
      request->SaveBodyTo({folder_ / "probe.bin", validator, false});
      ASSERT_TRUE(client_->Send(request));
      ASSERT_TRUE(engine::testing::PumpUntil(*client_, [&] { return request->IsDone(); }));
      ASSERT_TRUE(request->Succeeded()) << request->ErrorText();
    }
    const std::string etag = engine::testing::ReadWholeFile(validator);
    ASSERT_TRUE(etag.starts_with("\"")) << "nginx gives a strong ETag: " << etag;
    engine::testing::WriteWholeFile(part, bytes.substr(0, bytes.size() / 2));
    if (c.change != Change::None) {
      if (c.change == Change::NewBytes) {
        for (char& byte : bytes) byte = static_cast<char>(byte ^ 0x5A);
        served[name] = bytes;
        WriteCdnFile("files.txt", testing::IndexOf(served));
      }
      WriteCdnFile(name, bytes);
      std::filesystem::last_write_time(root_ / name,
                                       std::filesystem::last_write_time(root_ / name) + std::chrono::hours(1));
    }
    const std::size_t before = nginx.Requests().size();
    Start();
    ASSERT_TRUE(RunToEnd());
    EXPECT_EQ(testing::ReadTree(DataFolder()), testing::TreeAfterUpdate(served));
    std::vector<std::string> fileRequests;
    const auto log = nginx.Requests();
    for (auto line = log.begin() + static_cast<std::ptrdiff_t>(before); line != log.end(); ++line) {
      if (line->starts_with("/" + name + "|")) fileRequests.push_back(*line);
    }
    std::string expected = c.logged;
    if (const auto at = expected.find("ETAG"); at != std::string::npos) expected.replace(at, 4, etag);
    EXPECT_THAT(fileRequests, ::testing::ElementsAre(expected));
    EndRun();
  }
}

}  // namespace
}  // namespace Kestrel
