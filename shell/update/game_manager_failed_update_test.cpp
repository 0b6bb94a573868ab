/*
 * Drives the game manager through updates that go wrong, or look as if they should, against a test
 * CDN whose answers are spoiled file by file. A test serves a tree, calls Start, steps frames
 * until WaitUpdateQuery, accepts with OnUpdateQueryResult, and then waits for an error message or
 * for Initialized. A damaged index is the exception: it fails before the query, so nothing is
 * accepted there. The outcome is read from the recorded messages, the CDN's request log and the
 * data folder, and a loop calls EndRun before it starts the next run.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "shell/update/download_test_fixture.h"

// How an update that cannot put every file in place ends: never with
// "ResourceInited", always with the error and its retry, and never by losing
// a file that was whole before.
namespace Kestrel {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using State = GameManager::ResourceState;
using testing::DownloadTest;
using testing::IndexRecoveryTest;
using testing::Request;
using testing::Tree;

const Tree& kPackaged = testing::kSmallPackage;

// Lays `more` over a copy of the package: a name the package already has gets the new bytes,
// another name is added. What a test passes here is therefore what its update has to fetch.
Tree ServedWith(const Tree& more) {
  Tree served = kPackaged;
  for (const auto& [name, bytes] : more) served[name] = bytes;
  return served;
}

// Every way a pass can leave a listed file out.
TEST_F(DownloadTest, APassThatLeavesAFileOutShowsTheErrorAndNeverStartsTheScripts) {
  const Tree served = ServedWith({{"res/x.bin", "x, first"}, {"res/y.bin", "y, first"}});
  // `failed` is the number of listed files the pass must leave out. It is checked twice, as the
  // number at the end of the error text and as the size of FailedFiles().
  const struct {
    const char* why;
    std::function<void(testing::ResourceCdn&)> serve;
    int failed;
  } cases[] = {
      {"one file answers 404", [](testing::ResourceCdn& cdn) { cdn.FailWith("res/x.bin", 404); }, 1},
      {"every file answers 503",
       [](testing::ResourceCdn& cdn) {
         cdn.FailWith("res/x.bin", 503);
         cdn.FailWith("res/y.bin", 503);
       },
       2},
      {"a file with other bytes than its digest", [](testing::ResourceCdn& cdn) { cdn.AnswerWith("res/y.bin", "yy"); },
       1},
      {"a file longer than its line says",
       [&](testing::ResourceCdn& cdn) {
         // "x, first" is 8 bytes long, so its index line ends in the digest and 8. The digest
         // stays right and just the length becomes 3, which leaves the length as the one thing
         // that can fail the file. If the index format changes, find returns npos and replace
         // throws instead of quietly testing nothing.
         std::string index = testing::IndexOf(served);
         const std::string line = "|" + testing::Md5Of("x, first") + "|8\n";
         index.replace(index.find(line), line.size(), "|" + testing::Md5Of("x, first") + "|3\n");
         cdn.ServeIndex(index);
       },
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    // An earlier case may have put one of the two in place, as the 404 case does with res/y.bin. A
    // file that is already whole would not be fetched again, and the expected count would be off.
    // Removing a file that is not there is no error.
    for (const char* name : {"res/x.bin", "res/y.bin"}) std::filesystem::remove(DataFolder() / name);
    // The intact tree goes up first and the case then spoils part of it; the other way round,
    // serving the tree could undo an index the case has replaced.
    cdn_.Serve(served);
    c.serve(cdn_);
    Start();
    ASSERT_TRUE(StepUntilState(State::WaitUpdateQuery));
    Game().OnUpdateQueryResult();
    ASSERT_TRUE(StepUntil([&] { return Recorder().Count("ErrorMessage") > 0; }));
    // A few frames more, so that a late "ResourceInited" or a change of state after the error
    // would still be caught below.
    driver_.StepFrames(5);
    EXPECT_EQ(Recorder().messages.back().body, "资源服务器:下载游戏文件," + std::to_string(c.failed));
    EXPECT_TRUE(Recorder().messages.back().callback);
    EXPECT_EQ(Recorder().Count("ResourceInited"), 0);
    EXPECT_EQ(Game().CurrentState(), State::DownloadFile);
    EXPECT_EQ(static_cast<int>(Game().FailedFiles().size()), c.failed);
    EndRun();
    for (const char* name : {"res/x.bin", "res/y.bin"}) {
      // Status 0 lifts the forced failure. Faults are set per file name, so they are cleared here
      // rather than left for the next case.
      cdn_.FailWith(name, 0);
      cdn_.StopAnsweringWith(name);
    }
  }
}

// An index that cannot be read whole takes the index's failure path;
// nothing of it is used, so the local index and files stay as they were.
TEST_F(DownloadTest, ADamagedIndexIsNotUsedAndLeavesTheLocalTreeAsItWas) {
  const Tree served = ServedWith({{"lua/Logic/Game.lua", "game, second edition"}, {"res/new.bin", "new"}});
  const std::string whole = testing::IndexOf(served);
  const std::string gameDigest = testing::Md5Of("game, second edition");
  // Each index is the good one damaged in one way, except the error page. The first stops ten
  // characters into the digest of lua/Logic/Game.lua, so it ends in the middle of a line; the last
  // adds a line that has a name and a digest but no length.
  const struct {
    const char* why;
    std::string index;
  } cases[] = {
      {"cut inside a digest", whole.substr(0, whole.find(gameDigest) + 10)},
      {"an error page", "<html><body>502 Bad Gateway</body></html>\n"},
      {"a blank digest",
       [&] {
         // replace returns a reference to the local string, but the lambda's deduced return type
         // is a plain std::string, so the caller gets a copy that outlives it.
         std::string index = whole;
         return index.replace(index.find(gameDigest), gameDigest.size(), "");
       }()},
      {"a line with too few fields", whole + "res/late.bin|" + testing::Md5Of("late") + "\n"},
  };
  // Taken once, before the first case, so a change made by one case also shows in those after it.
  const Tree before = testing::ReadTree(DataFolder());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    cdn_.Serve(served);
    cdn_.ServeIndex(c.index);
    // The request log runs on across the cases, so a run is measured by how much it adds.
    const std::size_t requestsBefore = cdn_.Requests().size();
    Start();
    ASSERT_TRUE(StepUntil([&] { return Recorder().Count("ErrorMessage") > 0; }));
    EXPECT_EQ(Recorder().messages.back().body, "资源服务器:下载启动文件,请求出错");
    // The failure comes before the player is asked anything, which is why this test waits for the
    // error and not for WaitUpdateQuery.
    EXPECT_EQ(Recorder().Count("UpdateQuery"), 0);
    EXPECT_EQ(Game().CurrentState(), State::DownloadFile);
    EXPECT_EQ(testing::ReadTree(DataFolder()), before) << "the local index and files are as they were";
    EXPECT_EQ(cdn_.Requests().size(), requestsBefore + 1) << "only the index was asked for";
    EXPECT_THAT(WarningLines(), Contains(HasSubstr("is not used: index line")));
    EndRun();
  }
}

TEST_F(IndexRecoveryTest, TheRetryAfterFailedFilesSearchesTheAddressAgainAndFetchesJustWhatIsStillMissing) {
  const Tree served = ServedWith({{"res/a.bin", "a"}, {"res/b.bin", "b"}, {"lua/Logic/Game.lua", "game 2"}});
  cdn_.Serve(served);
  // Of the three files to fetch this one fails and two arrive, so the retry's list must shrink to
  // a single name.
  cdn_.FailWith("res/b.bin", 503);
  Start();
  ASSERT_TRUE(StepUntilState(State::WaitUpdateQuery));
  Game().OnUpdateQueryResult();
  ASSERT_TRUE(StepUntil([&] { return Recorder().Count("ErrorMessage") > 0; }));
  // A copy, because the retry started through its callback may record further messages while it is
  // still in use.
  const auto error = Recorder().messages.back();
  EXPECT_EQ(error.body, "资源服务器:下载游戏文件,1");
  // The new index is on disk although res/b.bin is not. The retry therefore cannot take a matching
  // index as proof of a finished update; it has to look at the files.
  EXPECT_EQ(engine::testing::ReadWholeFile(DataFolder() / "files.txt"), testing::IndexOf(served))
      << "the index was written before the comparison";

  cdn_.FailWith("res/b.bin", 0);
  // Gives the renewed search an address from DNS, which the check of ResourceAddressSource below
  // relies on.
  resolver_->Answer({testing::ResourceCdn::kAddress});
  const std::size_t requestsBefore = cdn_.Requests().size();
  error.callback();
  ASSERT_TRUE(StepUntilState(State::WaitUpdateQuery));
  EXPECT_EQ(Global::ResourceAddressSource, NetworkAddressSource::Dns) << "the address was searched for again";
  EXPECT_THAT(Game().FileUpdateList(), ElementsAre("res/b.bin"));
  Game().OnUpdateQueryResult();
  ASSERT_TRUE(StepUntilState(State::Initialized));
  std::vector<std::string> files;  // the address probe asks for the index too
  const auto all = cdn_.Requests();
  for (auto it = all.begin() + static_cast<std::ptrdiff_t>(requestsBefore); it != all.end(); ++it) {
    if (*it != Request("files.txt")) files.push_back(*it);
  }
  EXPECT_THAT(files, ElementsAre(Request("res/b.bin")));
  EXPECT_EQ(Recorder().Count("ResourceInited"), 1);
  EXPECT_EQ(testing::ReadTree(DataFolder()), testing::TreeAfterUpdate(served));
}

// Names a URL path cannot hold as written: escaped in the URL only.
TEST_F(DownloadTest, NamesWithBytesAUrlPathCannotHoldAreRequestedEscapedAndKeptAsWritten) {
  // A hex escape runs on as long as hex digits follow. Here the dot ends it; a name going on with
  // a digit or a letter from a to f would need the literal split.
  const Tree more = {{"res/with space.bin", "space"}, {"res/a#b.bin", "hash"},  {"res/100%.bin", "percent"},
                     {"res/q?.bin", "question"},      {"res/{x}^`.bin", "odd"}, {"res/\xC3\xA4.bin", "umlaut"}};
  const Tree served = ServedWith(more);
  cdn_.Serve(served);
  Start();
  ASSERT_TRUE(StepUntilState(State::WaitUpdateQuery));
  Game().OnUpdateQueryResult();
  ASSERT_TRUE(StepUntilState(State::Initialized));
  EXPECT_EQ(testing::ReadTree(DataFolder()), testing::TreeAfterUpdate(served));
  for (const auto& [name, bytes] : more) EXPECT_THAT(RunRequests(), Contains(Request(name)));

  // Checks the URL alone, also for a name that is not served. An unescaped # would start the
  // fragment and a bare % would read as a broken escape, so they become %23 and %25. UTF-8 bytes
  // and the punctuation of the last row stay as they are, and ?v=321 follows the escaped name.
  const struct {
    const char* name;
    const char* url;
  } urls[] = {
      {"lua/Main.lua", "https://127.0.0.21/lua/Main.lua?v=321"},
      {"res/with space.bin", "https://127.0.0.21/res/with%20space.bin?v=321"},
      {"res/a#b.bin", "https://127.0.0.21/res/a%23b.bin?v=321"},
      {"res/100%.bin", "https://127.0.0.21/res/100%25.bin?v=321"},
      {"res/\xC3\xA4.bin", "https://127.0.0.21/res/\xC3\xA4.bin?v=321"},
      {"res/a+b[1]@!$&'()*,;=~.bin", "https://127.0.0.21/res/a+b[1]@!$&'()*,;=~.bin?v=321"},
  };
  for (const auto& u : urls) EXPECT_EQ(Game().GetFileDownloadUrl(u.name), u.url) << u.name;
}

// A listed name that happens to end like a temporary file is a resource
// like any other: writing its neighbour does not touch it.
TEST_F(DownloadTest, AListedNameEndingInPartIsNeverTakenForATemporaryFile) {
  // The second name is the first with ".part" added, just what a temporary file written beside
  // res/x.bin could be called. Both are put in place by a first run, and the second run then
  // rewrites res/x.bin alone.
  const Tree first = ServedWith({{"res/x.bin", "x, first"}, {"res/x.bin.part", "a resource of its own"}});
  cdn_.Serve(first);
  Start();
  ASSERT_TRUE(RunToEnd());
  EndRun();
  const Tree second = ServedWith({{"res/x.bin", "x, second"}, {"res/x.bin.part", "a resource of its own"}});
  cdn_.Serve(second);
  Start();
  ASSERT_TRUE(StepUntilState(State::WaitUpdateQuery));
  EXPECT_THAT(Game().FileUpdateList(), ElementsAre("res/x.bin"));
  Game().OnUpdateQueryResult();
  ASSERT_TRUE(StepUntilState(State::Initialized));
  EXPECT_EQ(testing::ReadTree(DataFolder()), testing::TreeAfterUpdate(second));
}

// A line whose place the tree holds otherwise: a folder where the file goes,
// or a file where one of its folders goes. The line fails; it is no I/O error.
TEST_F(DownloadTest, AnIndexLineTheTreeStandsInTheWayOfIsAFailedFileNotAnIoError) {
  // The first name wants a file where the folder lua stands, the second a folder where the file
  // lua/Main.lua stands. A Tree is a map of names, so it can hold both although no disk could.
  const Tree served = ServedWith({{"lua", "a file named like the folder"}, {"lua/Main.lua/inner.txt", "inner"}});
  cdn_.Serve(served);
  const Tree before = testing::ReadTree(DataFolder());
  Start();
  ASSERT_TRUE(StepUntilState(State::WaitUpdateQuery));
  Game().OnUpdateQueryResult();
  ASSERT_TRUE(StepUntil([&] { return Recorder().Count("ErrorMessage") > 0; }));
  EXPECT_EQ(Recorder().messages.back().body, "资源服务器:下载游戏文件,2");
  EXPECT_EQ(Recorder().Count("IOErrorMessage"), 0);
  EXPECT_THAT(WarningLines(), Contains("download update file: lua failed: the folder lua stands where the file goes"));
  EXPECT_THAT(WarningLines(), Contains("download update file: lua/Main.lua/inner.txt failed: the file lua/Main.lua "
                                       "stands where a folder of the name goes"));
  EXPECT_THAT(RunRequests(), ElementsAre(Request("files.txt"))) << "nothing fetched that cannot be put in place";
  Tree after = testing::ReadTree(DataFolder());
  // The index is left out of the comparison on both sides, since the pass may replace it even
  // though the files fail.
  after.erase("files.txt");
  Tree expected = before;
  expected.erase("files.txt");
  EXPECT_EQ(after, expected);
}

}  // namespace
}  // namespace Kestrel
