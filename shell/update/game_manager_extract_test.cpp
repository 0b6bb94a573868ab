#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>

#include "shell/update/update_test_support.h"

namespace Kestrel {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using State = GameManager::ResourceState;
using testing::Tree;

const Tree& kPackaged = testing::kSmallPackage;

class ExtractionTest : public testing::UpdateTest {
 protected:
  ExtractionTest() {
    Package(kPackaged);
    cdn_.Serve(kPackaged);
  }
  std::string VersionFileBytes() const {
    return engine::testing::ReadWholeFile(DataFolder() / GameManager::EXTRACT_VERSION_FILE);
  }
  // A finished extraction of `kPackaged` as a first start leaves it.
  void LeaveExtractedTree(const std::string& version = "1.10") {
    std::filesystem::create_directories(DataFolder() / "lua/Logic");
    std::filesystem::create_directories(DataFolder() / "res");
    for (const auto& [name, bytes] : kPackaged) engine::testing::WriteWholeFile(DataFolder() / name, bytes);
    engine::testing::WriteWholeFile(DataFolder() / "files.txt", testing::IndexOf(kPackaged));
    engine::testing::WriteWholeFile(DataFolder() / GameManager::EXTRACT_VERSION_FILE, "\xEF\xBB\xBF" + version);
  }
};

TEST_F(ExtractionTest, FirstStartCopiesThePackageOneFileAFrameAndWritesTheVersionWithItsMark) {
  Start();
  EXPECT_EQ(Game().CurrentState(), State::ExtractFile);
  ASSERT_TRUE(StepUntilState(State::Initialized));
  EXPECT_THAT(Messages(), ElementsAre("ResourceLoading", "StartExtracting", "UpdateExtract:1/3", "UpdateExtract:2/3",
                                      "UpdateExtract:3/3", "UpdateExtract:3/3", "ResourceInited"));
  EXPECT_EQ(VersionFileBytes(),
            "\xEF\xBB\xBF"
            "1.10");
  EXPECT_EQ(testing::ReadTree(DataFolder()), testing::TreeAfterUpdate(kPackaged))
      << "the server's index equals the package's: nothing fetched";
  EXPECT_THAT(cdn_.Requests(), ElementsAre("files.txt?v=321 Host=res.kestrel.test"));
  EXPECT_THAT(InfoLines(), Contains("start extract file: jar:file://" + (folder_ / "base.apk").string() +
                                    "!/assets/lua/Logic/Game.lua"));
  EXPECT_EQ(engine::Screen::SleepTimeout(), engine::Screen::NEVER_SLEEP);
  EXPECT_EQ(engine::Screen::TargetFrameRate(), 60);
  EXPECT_EQ(runtime_->Clock().TargetFrameRate(), 60);
  EXPECT_TRUE(managerObject_->IsKeptAliveAcrossLoads());
}

TEST_F(ExtractionTest, AtMostOneFileIsCopiedPerFrame) {
  Start();
  int lastCount = 0;
  int frame = 0;
  ASSERT_TRUE(StepUntil([&] {
    // Files copied so far: the closing "3/3" repeats the last file's text.
    std::set<std::string> texts;
    for (const auto& seen : Recorder().messages) {
      if (seen.name == "UpdateExtract") texts.insert(seen.body);
    }
    const int count = static_cast<int>(texts.size());
    EXPECT_LE(count - lastCount, 1) << "frame " << frame;
    lastCount = count, ++frame;
    return Game().CurrentState() != State::ExtractFile;
  }));
  EXPECT_EQ(lastCount, 3);
}

// Which starts extract again, and what an extraction takes with it.
TEST_F(ExtractionTest, TheThreeSignsAndTheExactVersionTextDecideWhetherToExtract) {
  const struct {
    const char* why;
    std::function<void()> prepare;
    bool extracts;
  } cases[] = {
      {"second start, same build", [this] { LeaveExtractedTree(); }, false},
      {"lua/ deleted by hand",
       [this] {
         LeaveExtractedTree();
         std::filesystem::remove_all(DataFolder() / "lua");
       },
       true},
      {"files.txt deleted",
       [this] {
         LeaveExtractedTree();
         std::filesystem::remove(DataFolder() / "files.txt");
       },
       true},
      {"stored 1.9, build 1.10", [this] { LeaveExtractedTree("1.9"); }, true},
      {"stored 1.10 with a trailing blank", [this] { LeaveExtractedTree("1.10 "); }, true},
      {"no version file",
       [this] {
         LeaveExtractedTree();
         std::filesystem::remove(DataFolder() / GameManager::EXTRACT_VERSION_FILE);
       },
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    std::filesystem::remove_all(DataFolder());
    c.prepare();
    engine::testing::WriteWholeFile(DataFolder() / "downloaded.bin", "from an earlier run");
    Start();
    if (!c.extracts) EXPECT_EQ(Game().CurrentState(), State::DownloadFile) << "decided within the creation step";
    ASSERT_TRUE(StepUntilState(State::Initialized));
    EXPECT_EQ(Recorder().Count("StartExtracting"), c.extracts ? 1 : 0);
    EXPECT_EQ(std::filesystem::exists(DataFolder() / "downloaded.bin"), !c.extracts)
        << "an extraction starts from an emptied folder";
    EXPECT_EQ(VersionFileBytes(),
              "\xEF\xBB\xBF"
              "1.10");
    EndRun();
  }
}

TEST_F(ExtractionTest, AnEmptyPackagedIndexSendsZeroOfZeroOnceAndStillWritesTheVersion) {
  Package({}, "");
  cdn_.Serve({});
  Start();
  ASSERT_TRUE(StepUntilState(State::Initialized));
  EXPECT_THAT(Messages(), ElementsAre("ResourceLoading", "StartExtracting", "UpdateExtract:0/0", "ResourceInited"));
  EXPECT_EQ(VersionFileBytes(),
            "\xEF\xBB\xBF"
            "1.10");
}

TEST_F(ExtractionTest, DebugModeSkipsExtractionAndGoesToTheIndexAtOnce) {
  AppConst::DebugMode = true;
  Start();
  EXPECT_EQ(Game().CurrentState(), State::DownloadFile);
  ASSERT_TRUE(RunToEnd());
  EXPECT_EQ(Recorder().Count("StartExtracting"), 0);
  EXPECT_FALSE(std::filesystem::exists(DataFolder() / GameManager::EXTRACT_VERSION_FILE));
  EXPECT_THAT(cdn_.Requests(), Contains("files.txt?v=321 Host=res.kestrel.test"));
}

TEST_F(ExtractionTest, WithUpdatingOffTheScriptsStartWithoutAskingTheServer) {
  AppConst::UpdateMode = false;
  Start();
  ASSERT_TRUE(StepUntilState(State::Initialized));
  EXPECT_EQ(Recorder().Count("UpdateQuery"), 0);
  EXPECT_TRUE(cdn_.Requests().empty());
}

TEST_F(ExtractionTest, AFullDiskEndsTheExtractionWithOneIoErrorAndNoVersionFile) {
  Package({{"lua/Main.lua", "main"}, {"res/big.bin", std::string(64 * 1024, 'b')}, {"res/z.bin", "z"}});
  {
    testing::FileSizeLimit limit(16 * 1024);
    Start();
    StepUntil([&] { return Recorder().Count("IOErrorMessage") > 0; });
    driver_.StepFrames(30);
  }
  EXPECT_THAT(Messages(), ElementsAre("ResourceLoading", "StartExtracting", "UpdateExtract:1/3", "IOErrorMessage"));
  EXPECT_EQ(Game().CurrentState(), State::ExtractFile);
  EXPECT_FALSE(std::filesystem::exists(DataFolder() / GameManager::EXTRACT_VERSION_FILE));
  EXPECT_FALSE(std::filesystem::exists(DataFolder() / "res/big.bin")) << "no torn file under the real name";
  EXPECT_FALSE(std::filesystem::exists(DataFolder() / "res/big.bin.part"));
  EXPECT_TRUE(cdn_.Requests().empty());
  EXPECT_THAT(InfoLines(), Contains(::testing::StartsWith("IOException ====> cannot write ")));

  // The next start extracts again from an emptied folder.
  EndRun();
  Start();
  ASSERT_TRUE(RunToEnd());
  EXPECT_EQ(engine::testing::ReadWholeFile(DataFolder() / "res/big.bin"), std::string(64 * 1024, 'b'));
}

TEST_F(ExtractionTest, APackageWithoutItsIndexShowsTheErrorAndItsRetryExtractsAgain) {
  {
    int code = 0;
    zip_t* archive = zip_open((folder_ / "base.apk").c_str(), 0, &code);
    ASSERT_NE(archive, nullptr);
    ASSERT_EQ(zip_delete(archive, static_cast<zip_uint64_t>(zip_name_locate(archive, "assets/files.txt", 0))), 0);
    ASSERT_EQ(zip_close(archive), 0);
  }
  Start();
  ASSERT_TRUE(StepUntil([&] { return Recorder().Count("ErrorMessage") > 0; }));
  const auto error = Recorder().messages.back();
  EXPECT_EQ(error.body, "更新启动文件");
  ASSERT_TRUE(error.callback);
  EXPECT_EQ(Game().CurrentState(), State::ExtractFile);
  EXPECT_FALSE(std::filesystem::exists(DataFolder() / GameManager::EXTRACT_VERSION_FILE));
  EXPECT_TRUE(cdn_.Requests().empty());

  Package(kPackaged);
  error.callback();
  ASSERT_TRUE(StepUntilState(State::Initialized));
  EXPECT_EQ(testing::ReadTree(DataFolder()), testing::TreeAfterUpdate(kPackaged));
}

TEST_F(ExtractionTest, APackagedFileThatCannotBeReadIsLeftForTheIndexComparison) {
  Package({{"lua/Main.lua", "main"}}, testing::IndexOf(kPackaged));
  Start();
  ASSERT_TRUE(StepUntilState(State::WaitUpdateQuery));
  EXPECT_THAT(Game().FileUpdateList(), ElementsAre("lua/Logic/Game.lua", "res/ui.ravelin"));
  EXPECT_EQ(VersionFileBytes(),
            "\xEF\xBB\xBF"
            "1.10");
  Game().OnUpdateQueryResult();
  ASSERT_TRUE(StepUntilState(State::Initialized));
  for (const auto& [name, bytes] : kPackaged) EXPECT_EQ(engine::testing::ReadWholeFile(DataFolder() / name), bytes);
}

TEST_F(ExtractionTest, PackagedNamesLeadingOutsideTheDataFolderAreNeverWritten) {
  Package(kPackaged, "../outside.txt\n/etc/kestrel.txt\nlua\\Main.lua\n" + testing::IndexOf(kPackaged));
  Start();
  ASSERT_TRUE(StepUntilState(State::Initialized));
  EXPECT_FALSE(std::filesystem::exists(folder_ / "files/outside.txt"));
  EXPECT_EQ(Recorder().Count("UpdateExtract"), 4) << "refused lines are not counted as files";
  int refused = 0;
  for (const auto& line : WarningLines()) refused += line.find(" refused: ") != std::string::npos ? 1 : 0;
  EXPECT_EQ(refused, 3);
}

TEST_F(ExtractionTest, WhenTheDataFolderIsThePackagesOwnTreeNothingIsCopiedOrDeleted) {
  const engine::ApplicationEnvironmentScope desktop(engine::ApplicationEnvironment::Desktop(
      engine::RuntimePlatform::LinuxDesktop, (folder_ / "desktop").string(), (folder_ / "persistent").string()));
  const auto tree = folder_ / "desktop/StreamingAssets";
  std::filesystem::create_directories(tree / "lua");
  for (const auto& [name, bytes] : kPackaged) {
    std::filesystem::create_directories((tree / name).parent_path());
    engine::testing::WriteWholeFile(tree / name, bytes);
  }
  engine::testing::WriteWholeFile(tree / "files.txt", testing::IndexOf(kPackaged));
  const Tree before = testing::ReadTree(tree);
  Start();
  ASSERT_TRUE(RunToEnd());
  EXPECT_EQ(Recorder().Count("StartExtracting"), 0);
  EXPECT_EQ(testing::ReadTree(tree), before);
}

}  // namespace
}  // namespace Kestrel
