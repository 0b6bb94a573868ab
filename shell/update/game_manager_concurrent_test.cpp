#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "shell/core/configuration.h"
#include "shell/update/update_test_support.h"

// Downloads over several connections: which files are in flight at once is
// made certain by a server that holds each answer until the test lets it go.
namespace Kestrel {
namespace {

using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;
using State = GameManager::ResourceState;
using testing::Tree;

class ConcurrentDownloadTest : public testing::UpdateTest {
 protected:
  ConcurrentDownloadTest() {
    testing::UseLoopbackResourceServer(holding_.Port(), certificates_.CaFile().string());
    Package(testing::kSmallPackage);
  }

  // Serves the package's files and `more` (then runs `serving`), and starts
  // up to the accepted size question (the package is extracted first).
  void StartWith(const Tree& more, const std::function<void()>& serving = {}) {
    served_ = testing::kSmallPackage;
    served_.insert(more.begin(), more.end());
    holding_.Serve(served_);
    if (serving) serving();
    Start();
    ASSERT_TRUE(StepUntilState(State::WaitUpdateQuery));
    Game().OnUpdateQueryResult();
  }
  // The files the server was asked for, in order, the index left out.
  std::vector<std::string> FileArrivals() const {
    std::vector<std::string> files;
    for (const auto& name : holding_.Arrivals()) {
      if (name != "files.txt") files.push_back(name);
    }
    return files;
  }
  bool StepUntilArrived(std::size_t files) {
    return StepUntil([&] { return FileArrivals().size() >= files; });
  }
  std::uintmax_t PartSize(const std::string& name) const {
    std::error_code error;
    const auto size =
        std::filesystem::file_size(DataFolder() / ".staging" / (testing::Md5Of(served_.at(name)) + ".part"), error);
    return error ? 0 : size;
  }
  bool LocalExists(const std::string& name) const { return std::filesystem::exists(DataFolder() / name); }
  // The bodies of "FileUpdated" from message `from` on.
  std::vector<std::string> ProgressFrom(std::size_t from) const {
    std::vector<std::string> bodies;
    const auto& messages = recorderMessages();
    for (std::size_t i = from; i < messages.size(); ++i) {
      if (messages[i].name == "FileUpdated") bodies.push_back(messages[i].body);
    }
    return bodies;
  }
  const std::vector<testing::SeenMessage>& recorderMessages() const { return recorder_->messages; }

  testing::HoldingCdn holding_{certificates_};
  Tree served_;
};

Tree Files(int count, std::size_t size) {
  Tree files;
  for (int i = 1; i <= count; ++i)
    files["res/f" + std::to_string(i) + ".bin"] = std::string(size, static_cast<char>('a' + i));
  return files;
}

TEST_F(ConcurrentDownloadTest, DownloadsStartInListOrderAndNoMoreThanTheConnectionsRunAtOnce) {
  Configuration::Active().downloadConnections = 2;
  const Tree files = Files(6, 2000);
  for (const auto& [name, bytes] : files) holding_.Hold(name);
  StartWith(files);
  ASSERT_TRUE(StepUntilArrived(2));
  EXPECT_THAT(FileArrivals(), UnorderedElementsAre("res/f1.bin", "res/f2.bin"));
  EXPECT_EQ(Game().DownloadsInFlight(), 6u) << "the others wait in the HTTP client";
  driver_.StepFrames(30);
  EXPECT_EQ(FileArrivals().size(), 2u) << "no third connection while two are held";

  // Released out of order: the next request is still the next in the list.
  holding_.Release("res/f2.bin");
  ASSERT_TRUE(StepUntilArrived(3));
  EXPECT_EQ(FileArrivals()[2], "res/f3.bin");
  holding_.Release("res/f1.bin");
  ASSERT_TRUE(StepUntilArrived(4));
  EXPECT_EQ(FileArrivals()[3], "res/f4.bin");

  // The first place of the progress counts the downloads that ended.
  ASSERT_TRUE(StepUntil([&] { return Game().FileUpdateIndex() == 2; }));
  const std::size_t before = recorderMessages().size();
  holding_.Release("res/f4.bin");
  ASSERT_TRUE(StepUntil([&] { return !ProgressFrom(before).empty(); }));
  EXPECT_TRUE(ProgressFrom(before).front().starts_with("3|6|")) << ProgressFrom(before).front();

  for (const auto& [name, bytes] : files) holding_.Release(name);
  ASSERT_TRUE(StepUntilState(State::Initialized));
  EXPECT_EQ(FileArrivals().size(), 6u);
  EXPECT_EQ(testing::ReadTree(DataFolder()), testing::TreeAfterUpdate(served_));
  EXPECT_EQ(Recorder().Count("ResourceInited"), 1);
}

TEST_F(ConcurrentDownloadTest, AFileRefusedWhileOthersDownloadFailsAloneAndTheOthersArePutInPlace) {
  Configuration::Active().downloadConnections = 3;
  const Tree files = Files(4, 3000);
  for (const auto& [name, bytes] : files) holding_.Hold(name);
  StartWith(files, [&] { holding_.AnswerWith("res/f2.bin", std::string(3000, 'x')); });
  ASSERT_TRUE(StepUntilArrived(3));
  holding_.Release("res/f2.bin");
  ASSERT_TRUE(StepUntil([&] { return !Game().FailedFiles().empty(); }));
  EXPECT_THAT(Game().FailedFiles(), ElementsAre("res/f2.bin"));
  ASSERT_TRUE(StepUntilArrived(4));
  EXPECT_EQ(Recorder().Count("ErrorMessage"), 0) << "the pass goes on while files are in flight";
  EXPECT_EQ(Game().DownloadsInFlight(), 3u);

  for (const auto& [name, bytes] : files) holding_.Release(name);
  ASSERT_TRUE(StepUntil([&] { return Recorder().Count("ErrorMessage") > 0; }));
  EXPECT_EQ(Recorder().messages.back().body, "资源服务器:下载游戏文件,1");
  EXPECT_TRUE(Recorder().messages.back().callback);
  EXPECT_EQ(Recorder().Count("ResourceInited"), 0);
  EXPECT_EQ(Game().CurrentState(), State::DownloadFile);
  Tree expected = testing::TreeAfterUpdate(served_);
  expected.erase("res/f2.bin");
  EXPECT_EQ(testing::ReadTree(DataFolder()), expected) << "the others are in place, the refused one never";
}

TEST_F(ConcurrentDownloadTest, AFullDiskAmongConcurrentDownloadsSendsOneIoErrorAbortsTheOthersAndRequestsNoMore) {
  Configuration::Active().downloadConnections = 3;
  const Tree files = {{"res/a.bin", std::string(4000, 'a')},
                      {"res/b.bin", std::string(64 * 1024, 'b')},
                      {"res/c.bin", std::string(4000, 'c')},
                      {"res/d.bin", "d"},
                      {"res/e.bin", "e"}};
  holding_.Hold("res/a.bin", 1000);
  holding_.Hold("res/b.bin");
  holding_.Hold("res/c.bin", 1000);
  StartWith(files);
  ASSERT_TRUE(StepUntil([&] { return PartSize("res/a.bin") == 1000 && PartSize("res/c.bin") == 1000; }));
  ASSERT_TRUE(StepUntilArrived(3));
  std::size_t ioErrorAt = 0;
  {
    testing::FileSizeLimit limit(16 * 1024);
    holding_.Release("res/b.bin");
    ASSERT_TRUE(StepUntil([&] { return Recorder().Count("IOErrorMessage") > 0; }));
    ioErrorAt = recorderMessages().size();
    ASSERT_TRUE(StepUntil([&] { return client_->InFlight() == 0; })) << "the held downloads are aborted";
    holding_.Release("res/a.bin");
    holding_.Release("res/c.bin");
    driver_.StepFrames(30);
  }
  EXPECT_EQ(Recorder().Count("IOErrorMessage"), 1);
  EXPECT_THAT(FileArrivals(), UnorderedElementsAre("res/a.bin", "res/b.bin", "res/c.bin"))
      << "no later file is requested";
  EXPECT_EQ(PartSize("res/a.bin"), 1000u) << "nothing more is written";
  EXPECT_EQ(PartSize("res/c.bin"), 1000u);
  for (const char* name : {"res/a.bin", "res/b.bin", "res/c.bin"}) EXPECT_FALSE(LocalExists(name)) << name;
  EXPECT_EQ(Game().CurrentState(), State::UpdateFile);
  EXPECT_EQ(Game().DownloadsInFlight(), 0u);
  EXPECT_EQ(Game().FilesBeingInstalled(), 0u);
  EXPECT_EQ(recorderMessages().size(), ioErrorAt) << "no message after the I/O error";
}

}  // namespace
}  // namespace Kestrel
