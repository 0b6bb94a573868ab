#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/http/testing/request_state.h"
#include "shell/core/configuration.h"
#include "shell/update/download_test_fixture.h"

namespace Kestrel {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Not;
using State = GameManager::ResourceState;
using testing::DownloadTest;
using testing::IndexRecoveryTest;
using testing::Request;
using testing::Tree;

const Tree& kPackaged = testing::kSmallPackage;

TEST_F(DownloadTest, AnIndexEqualToTheLocalTreeEndsTheUpdateInsideTheIndexCallback) {
  Start();
  ASSERT_TRUE(StepUntil([&] { return Game().CurrentState() != State::DownloadFile; }));
  EXPECT_EQ(Game().CurrentState(), State::Initialized) << "no frame between the index and the end";
  EXPECT_THAT(Messages(), ElementsAre("ResourceLoading", "ResourceInited"));
  EXPECT_THAT(RunRequests(), ElementsAre(Request("files.txt")));
  EXPECT_THAT(InfoLines(), Contains("launch file url: https://127.0.0.21/files.txt?v=321"));
}

TEST_F(DownloadTest, AMissingAndAChangedFileAreListedInIndexOrderAndTheChangedOneStaysUntilReplaced) {
  Configuration::Active().downloadConnections = 1;  // one file after another
  Tree server = kPackaged;
  server["lua/Logic/Game.lua"] = "game, second edition";
  server["lua/Logic/New.lua"] = "new";
  cdn_.Serve(server);
  Start();
  ASSERT_TRUE(StepUntilState(State::WaitUpdateQuery));
  EXPECT_THAT(Game().FileUpdateList(), ElementsAre("lua/Logic/Game.lua", "lua/Logic/New.lua"));
  EXPECT_EQ(Local("lua/Logic/Game.lua"), "game") << "the differing copy stays until its replacement is verified";
  EXPECT_EQ(Game().FileUpdateSize(), 23);
  EXPECT_EQ(Local("files.txt"), testing::IndexOf(server)) << "the server's index replaces the local one at once";
  EXPECT_EQ(Messages().back(), "UpdateQuery:0.01");

  Game().OnUpdateQueryResult();
  ASSERT_TRUE(StepUntilState(State::Initialized));
  EXPECT_THAT(RunRequests(),
              ElementsAre(Request("files.txt"), Request("lua/Logic/Game.lua"), Request("lua/Logic/New.lua")));
  EXPECT_EQ(testing::ReadTree(DataFolder()), testing::TreeAfterUpdate(server));
  EXPECT_EQ(Messages().back(), "ResourceInited");
  EXPECT_GT(Recorder().Count("FileUpdated"), 0);
}

// The size question's text for the sizes an index can claim.
TEST_F(DownloadTest, TheQueryCarriesTheClaimedSizeInMegabytesRoundedToTwoPlaces) {
  const struct {
    std::int64_t claimed;
    const char* text;
  } cases[] = {
      {1, "0.01"},         {0, "0.01"},    {1572864, "1.5"}, {3145728, "3"},
      {12939428, "12.34"}, {5242, "0.01"}, {131072, "0.12"}, {393216, "0.38"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.claimed);
    std::filesystem::remove(DataFolder() / "res/ui.ravelin");
    std::string index = testing::IndexOf(kPackaged);
    const std::string line = "res/ui.ravelin|" + testing::Md5Of(kPackaged.at("res/ui.ravelin")) + "|3000";
    index.replace(index.find(line), line.size(),
                  "res/ui.ravelin|" + testing::Md5Of(kPackaged.at("res/ui.ravelin")) + "|" + std::to_string(c.claimed));
    cdn_.ServeIndex(index);
    Start();
    ASSERT_TRUE(StepUntilState(State::WaitUpdateQuery));
    EXPECT_EQ(Messages().back(), std::string("UpdateQuery:") + c.text);
    EXPECT_EQ(update::MegabyteText(c.claimed), c.text);
    EndRun();
  }
}

// Index texts that must read like the plain LF form, and one that does not.
TEST_F(DownloadTest, IndexLineFormsAreReadAsTheServerWritesThem) {
  const std::string game = testing::Md5Of("game");
  const struct {
    const char* why;
    std::string index;
    std::vector<std::string> listed;
  } cases[] = {
      {"CR LF with a trailing line feed",
       "lua/Logic/Game.lua|" + game + "|4\r\nlua/Main.lua|" + testing::Md5Of("main") + "|4\r\n",
       {}},
      {"blank around digest and size", "lua/Logic/Game.lua| " + game + " | 4 |extra\n", {}},
      {"no final line feed, blank lines", "\n\nlua/Logic/Game.lua|" + game + "|4", {}},
      {"upper-case digest is never equal",
       "lua/Logic/Game.lua|" +
           [&] {
             std::string upper = game;
             for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
             return upper;
           }() +
           "|4\n",
       {"lua/Logic/Game.lua"}},
      {"a name whose folder is missing", "nowhere/at/all.txt|" + game + "|4\n", {"nowhere/at/all.txt"}},
      {"a name listed twice keeps its first place and last size",
       "b.txt|" + game + "|1\na.txt|" + game + "|2\nb.txt|" + game + "|3\n",
       {"b.txt", "a.txt"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    cdn_.ServeIndex(c.index);
    Start();
    ASSERT_TRUE(StepUntil([&] {
      const auto state = Game().CurrentState();
      return state == State::WaitUpdateQuery || state == State::Initialized;
    }));
    EXPECT_EQ(Game().FileUpdateList(), c.listed);
    EndRun();
  }
}

TEST_F(DownloadTest, AnUpperCaseDigestIsListedAtEveryStartAndItsFileStillInstalls) {
  Tree server = kPackaged;
  server["lua/Logic/Game.lua"] = "game, second edition";
  std::string index;
  for (const auto& [name, bytes] : server) {
    std::string digest = testing::Md5Of(bytes);
    for (char& c : digest) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    index += name + "|" + digest + "|" + std::to_string(bytes.size()) + "\n";
  }
  cdn_.Serve(server);
  cdn_.ServeIndex(index);
  for (int start = 0; start < 2; ++start) {
    SCOPED_TRACE(start);
    Start();
    ASSERT_TRUE(StepUntilState(State::WaitUpdateQuery));
    EXPECT_EQ(Game().FileUpdateList().size(), 3u);
    Game().OnUpdateQueryResult();
    ASSERT_TRUE(StepUntilState(State::Initialized));
    EXPECT_EQ(Local("lua/Logic/Game.lua"), "game, second edition");
    EndRun();
  }
}

TEST_F(DownloadTest, ATimedOutSecondFileFailsTheUpdateOnlyAfterTheThirdCame) {
  Configuration::Active().downloadConnections = 1;  // one file after another
  HttpManager::DownloadTimeout = 1;
  const Tree server = {{"a.bin", std::string(1000, 'a')}, {"b.bin", std::string(700, 'b')}, {"c.bin", "c"}};
  Tree all = kPackaged;
  all.insert(server.begin(), server.end());
  cdn_.Serve(all);
  cdn_.Hang("b.bin");
  Start();
  ASSERT_TRUE(StepUntilState(State::WaitUpdateQuery));
  Game().OnUpdateQueryResult();
  ASSERT_TRUE(StepUntil([&] { return RunRequests().size() == 3; }));
  EXPECT_EQ(Game().FileUpdateIndex(), 1) << "the second file is in flight";

  // The progress body while the second of three is on its way.
  auto tagged = [](const char* name) {
    auto request = engine::testing::RequestInState(RequestOutcome::Processing);
    request->SetTag(std::string(name));
    return request;
  };
  Game().ResourceDownloadProgress(tagged("a.bin"), 1000, 1000);
  Game().ResourceDownloadProgress(tagged("b.bin"), 500, 700);
  EXPECT_EQ(Messages().back(), "FileUpdated:2|3|1500|1701");
  auto untagged = engine::testing::RequestInState(RequestOutcome::Processing);
  Game().ResourceDownloadProgress(untagged, 7, 7);
  EXPECT_EQ(Messages().back(), "FileUpdated:2|3|1500|1701") << "a request without a name reports nothing";

  ASSERT_TRUE(StepUntil([&] { return Recorder().Count("ErrorMessage") > 0; }));
  EXPECT_THAT(RunRequests(), ElementsAre(Request("files.txt"), Request("a.bin"), Request("b.bin"), Request("c.bin")));
  EXPECT_THAT(InfoLines(), Contains("download update file: b.bin; request state: TimedOut"));
  EXPECT_FALSE(LocalExists("b.bin"));
  EXPECT_EQ(Local("c.bin"), "c");
  EXPECT_EQ(Recorder().messages.back().body, "资源服务器:下载游戏文件,1");
  EXPECT_EQ(Recorder().Count("ResourceInited"), 0) << "not every file is in place";
  EXPECT_EQ(Game().CurrentState(), State::DownloadFile) << "the retry fetches the index again";
  EXPECT_THAT(Game().FailedFiles(), ElementsAre("b.bin"));
}

TEST_F(DownloadTest, AFullDiskWhileWritingTheSecondFileSendsOneIoErrorAndRequestsNoMore) {
  Configuration::Active().downloadConnections = 1;  // one file after another
  const Tree server = {{"a.bin", "a"}, {"b.bin", std::string(64 * 1024, 'b')}, {"c.bin", "c"}};
  Tree all = kPackaged;
  all.insert(server.begin(), server.end());
  cdn_.Serve(all);
  Start();
  ASSERT_TRUE(StepUntilState(State::WaitUpdateQuery));
  {
    testing::FileSizeLimit limit(16 * 1024);
    Game().OnUpdateQueryResult();
    ASSERT_TRUE(StepUntil([&] { return Recorder().Count("IOErrorMessage") > 0; }));
    driver_.StepFrames(60);
  }
  EXPECT_EQ(Recorder().Count("IOErrorMessage"), 1);
  EXPECT_EQ(Game().CurrentState(), State::UpdateFile);
  EXPECT_THAT(RunRequests(), ElementsAre(Request("files.txt"), Request("a.bin"), Request("b.bin")));
  EXPECT_FALSE(LocalExists("b.bin"));
  EXPECT_FALSE(LocalExists("b.bin.part"));
  EXPECT_EQ(Local("a.bin"), "a");
}

TEST_F(DownloadTest, HostileIndexLinesAreNeverRequestedWrittenOrDeleted) {
  engine::testing::WriteWholeFile(folder_ / "files/victim.txt", "keep me");
  std::filesystem::create_directories(folder_ / "outside");
  std::filesystem::create_symlink(folder_ / "outside", DataFolder() / "link");
  const std::string any = testing::Md5Of("x");
  std::string index = testing::IndexOf(kPackaged);
  index += "../victim.txt|" + any + "|1\n";
  index += (folder_ / "files/victim.txt").string() + "|" + any + "|1\n";
  index += "lua\\Main.lua|" + any + "|1\n";
  index += std::string("a\0b.txt|", 8) + any + "|1\n";
  index += "link/planted.txt|" + any + "|1\n";
  index += "lua/../../victim.txt|" + any + "|1\n";
  cdn_.ServeIndex(index);
  Start();
  ASSERT_TRUE(StepUntil([&] { return Game().CurrentState() != State::DownloadFile; }));
  EXPECT_EQ(Game().CurrentState(), State::Initialized) << "nothing acceptable was listed";
  EXPECT_THAT(RunRequests(), ElementsAre(Request("files.txt")));
  EXPECT_EQ(engine::testing::ReadWholeFile(folder_ / "files/victim.txt"), "keep me");
  EXPECT_THAT(testing::ReadTree(folder_ / "outside"), IsEmpty());
  int refused = 0;
  for (const auto& line : WarningLines()) refused += line.find(" refused: ") != std::string::npos ? 1 : 0;
  EXPECT_EQ(refused, 6);
}

TEST_F(DownloadTest, AFileServedWithWrongBytesKeepsItsOldCopyAndIsListedAgainNextStart) {
  Tree server = kPackaged;
  server["lua/Logic/Game.lua"] = "game, second edition";
  cdn_.Serve(server);
  // A CDN whose index moved ahead of its files.
  cdn_.AnswerWith("lua/Logic/Game.lua", "game");
  Start();
  ASSERT_TRUE(StepUntilState(State::WaitUpdateQuery));
  Game().OnUpdateQueryResult();
  ASSERT_TRUE(StepUntil([&] { return Recorder().Count("ErrorMessage") > 0; }));
  EXPECT_EQ(Local("lua/Logic/Game.lua"), "game") << "the good copy is never lost";
  EXPECT_THAT(WarningLines(), Contains(::testing::HasSubstr("lua/Logic/Game.lua failed: refused: its MD5 is")));
  EXPECT_EQ(Recorder().Count("ResourceInited"), 0);
  EndRun();

  cdn_.StopAnsweringWith("lua/Logic/Game.lua");
  Start();
  ASSERT_TRUE(StepUntilState(State::WaitUpdateQuery));
  EXPECT_THAT(Game().FileUpdateList(), ElementsAre("lua/Logic/Game.lua"));
  Game().OnUpdateQueryResult();
  ASSERT_TRUE(StepUntilState(State::Initialized));
  EXPECT_EQ(Local("lua/Logic/Game.lua"), "game, second edition");
  EXPECT_EQ(testing::ReadTree(DataFolder()), testing::TreeAfterUpdate(server)) << "nothing left in the staging folder";
}

TEST_F(DownloadTest, AnAnswerToTheQueryOutsideItsStateIsIgnored) {
  Tree server = kPackaged;
  server["x.bin"] = "x";
  cdn_.Serve(server);
  Start();
  Game().OnUpdateQueryResult();
  ASSERT_TRUE(StepUntilState(State::WaitUpdateQuery));
  Game().OnUpdateQueryResult();
  Game().OnUpdateQueryResult();
  ASSERT_TRUE(StepUntilState(State::Initialized));
  driver_.StepFrames(10);
  EXPECT_THAT(RunRequests(), ElementsAre(Request("files.txt"), Request("x.bin")));
  EXPECT_THAT(InfoLines(), Contains("update query answered in state DownloadFile; ignored"));
}

TEST_F(IndexRecoveryTest, AFailureWithTheCachedAddressMovesToTheNextSourceSilently) {
  Global::ResourceAddress = "127.0.0.1";  // no server of ours at its port 443
  Global::ResourceAddressSource = NetworkAddressSource::Cache;
  resolver_->Answer({testing::ResourceCdn::kAddress});
  Start();
  ASSERT_TRUE(StepUntilState(State::Initialized));
  EXPECT_EQ(Recorder().Count("ErrorMessage"), 0);
  EXPECT_EQ(Global::ResourceAddressSource, NetworkAddressSource::Dns);
  EXPECT_THAT(InfoLines(), Contains("=================== resource address: 127.0.0.21"));
}

TEST_F(IndexRecoveryTest, AfterTheProxySourceTheUserSeesTheErrorAndItsButtonStartsOver) {
  cdn_.FailWith("files.txt", 404);
  Start();
  ASSERT_TRUE(StepUntil([&] { return Recorder().Count("ErrorMessage") > 0; }));
  const auto error = Recorder().messages.back();
  EXPECT_EQ(error.body,
            "资源服务器:下载启动文件," +
                Global::GetHttpHintMessage(engine::testing::RequestInState(RequestOutcome::Finished, 404).get()));
  EXPECT_THAT(InfoLines(), Contains("current state: DownloadFile; request state: Finished; status code: 404"));
  EXPECT_EQ(Game().CurrentState(), State::DownloadFile);
  ASSERT_TRUE(error.callback);

  cdn_.FailWith("files.txt", 0);
  resolver_->Answer({testing::ResourceCdn::kAddress});
  error.callback();
  ASSERT_TRUE(StepUntilState(State::Initialized));
  EXPECT_EQ(Recorder().Count("ErrorMessage"), 1);
  EXPECT_EQ(Global::ResourceAddressSource, NetworkAddressSource::Dns);
}

TEST_F(IndexRecoveryTest, NoAddressAtAllJoinsTheTwoHintsWithAColonAndABlank) {
  cdn_.FailWith("files.txt", 503);
  Start();
  ASSERT_TRUE(StepUntil([&] { return Recorder().Count("ErrorMessage") > 0; }));
  engine::Application::SetReachability(engine::NetworkReachability::None);
  Recorder().messages.back().callback();
  ASSERT_EQ(Recorder().Count("ErrorMessage"), 2);
  EXPECT_EQ(Recorder().messages.back().body, "资源服务器: 无法连接到网络");
}

}  // namespace
}  // namespace Kestrel
