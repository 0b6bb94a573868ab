#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>

#include "engine/http/testing/nginx_server.h"
#include "engine/http/testing/pump.h"
#include "shell/update/update_test_support.h"

namespace Kestrel {
namespace {

using State = GameManager::ResourceState;
using testing::Tree;

using engine::testing::NginxServer;

// nginx serving `root` with the resource domain's certificate.
class Nginx : public NginxServer {
 public:
  Nginx(const std::filesystem::path& prefix, const std::filesystem::path& root,
        const engine::testing::TestCertificates::Leaf& leaf, Options options = {})
      : NginxServer(prefix, root, leaf, testing::ResourceCdn::kDomain, options) {}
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
  if (!NginxServer::Installed())
    GTEST_SKIP() << NginxServer::kProgram << " is not installed (Debian package nginx-light)";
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

// A CDN that offers HTTP/2 gets the downloads as streams of one connection;
// one that does not, over connections of their own, at most as many as run
// at once.
TEST_F(NginxUpdateTest, OverHttp2TheDownloadsShareOneConnection) {
  if (!NginxServer::Installed())
    GTEST_SKIP() << NginxServer::kProgram << " is not installed (Debian package nginx-light)";
  Tree served = {{"lua/Main.lua", "main"}};
  for (int i = 0; i < 8; ++i) served["res/f" + std::to_string(i) + ".bin"] = std::string(200'000, char('a' + i));
  for (const auto& [name, bytes] : served) WriteCdnFile(name, bytes);
  WriteCdnFile("files.txt", testing::IndexOf(served));
  Package({{"lua/Main.lua", "main"}});
  for (const bool http2 : {true, false}) {
    SCOPED_TRACE(http2 ? "HTTP/2" : "HTTP/1.1");
    std::filesystem::remove_all(DataFolder());
    Nginx nginx(folder_ / (http2 ? "nginx2" : "nginx1"), root_, certificates_.LeafFor(testing::ResourceCdn::kDomain),
                {.http2 = http2});
    ASSERT_TRUE(nginx.WaitUntilListening()) << "nginx did not start";
    RouteTo(nginx);
    Start();
    ASSERT_TRUE(RunToEnd());
    EXPECT_EQ(testing::ReadTree(DataFolder()), testing::TreeAfterUpdate(served));
    std::set<std::string> protocols;
    std::set<std::string> connections;
    for (const auto& line : nginx.Connections()) {
      if (!line.starts_with("/res/")) continue;
      const auto bar = line.find('|');
      const auto last = line.rfind('|');
      protocols.insert(line.substr(bar + 1, last - bar - 1));
      connections.insert(line.substr(last + 1));
    }
    EXPECT_EQ(protocols, std::set<std::string>{http2 ? "HTTP/2.0" : "HTTP/1.1"});
    if (http2) {
      EXPECT_EQ(connections.size(), 1u) << "one connection, the files its streams";
    } else {
      // How many are opened depends on how fast each file comes; never more
      // than the downloads that may run at once.
      EXPECT_LE(connections.size(), 4u) << "more connections than downloads at once";
    }
    EndRun();
  }
}

// A download cut half way is continued from where it stopped, under the
// validator nginx gave, and only while nginx still serves the same file.
TEST_F(NginxUpdateTest, ACutDownloadContinuesWithARangeRequestOnlyWhileTheServersCopyIsTheSame) {
  if (!NginxServer::Installed())
    GTEST_SKIP() << NginxServer::kProgram << " is not installed (Debian package nginx-light)";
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
