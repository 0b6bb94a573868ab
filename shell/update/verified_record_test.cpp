#include "shell/update/verified_record.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <thread>

#include "engine/testing/test_folder.h"
#include "shell/core/configuration.h"
#include "shell/update/index_file.h"
#include "shell/update/resource_names.h"
#include "shell/update/update_test_support.h"

// The record of verified files: what it spares a start, and that it never
// stands for a file that changed.
namespace Kestrel::update {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;
using testing::Tree;

// Waits until the file clock has moved past the times of `file` (its
// change time only, with `changeOnly`), so a hash of it from now on may be
// recorded (a stat within the current tick never is). Waits on the clock,
// not on a guess; bounded for a broken test.
void WaitForTheFileClockToPass(const std::filesystem::path& file, bool changeOnly = false) {
  const auto stat = StatOf(file);
  ASSERT_TRUE(stat) << file;
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (FileClockNow() <= (changeOnly ? stat->changedNs : std::max(stat->changedNs, stat->modifiedNs))) {
    ASSERT_LT(std::chrono::steady_clock::now(), giveUp) << "the file clock does not move";
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

class VerifiedRecordTest : public ::testing::Test {
 protected:
  VerifiedRecordTest() {
    Write(tree_);
    index_ = testing::IndexOf(tree_);
  }
  void Write(const Tree& tree) {
    for (const auto& [name, bytes] : tree) {
      std::filesystem::create_directories((Root() / name).parent_path());
      engine::testing::WriteWholeFile(Root() / name, bytes);
    }
  }
  void WaitForTheClock() {
    for (const auto& [name, bytes] : tree_) WaitForTheFileClockToPass(Root() / name);
  }
  Comparison Check(bool readRecord = true) {
    return CompareThroughRecord(ParseIndex(index_), index_, Root(), readRecord, 2);
  }
  std::filesystem::path Root() const { return folder_.Path(); }
  std::filesystem::path RecordFile() const { return Root() / std::string(kVerifiedRecordName); }
  std::vector<std::string> Listed(const Comparison& comparison) const {
    std::vector<std::string> names;
    for (const auto& [name, size] : comparison.updateList.Entries()) names.push_back(name);
    return names;
  }

  engine::testing::TestFolder folder_;
  Tree tree_ = {{"lua/Main.lua", "main"}, {"res/a.bin", std::string(5000, 'a')}, {"res/b.bin", "bbbb"}};
  std::string index_;
};

TEST_F(VerifiedRecordTest, AStartAfterAVerifiedOneHashesNothingThatStayedTheSame) {
  WaitForTheClock();
  const Comparison first = Check();
  EXPECT_EQ(first.hashed, 3u);
  EXPECT_EQ(first.fromRecord, 0u);
  EXPECT_TRUE(first.updateList.Empty());
  ASSERT_TRUE(std::filesystem::exists(RecordFile()));
  const auto written = std::filesystem::last_write_time(RecordFile());

  const Comparison second = Check();
  EXPECT_EQ(second.hashed, 0u);
  EXPECT_EQ(second.fromRecord, 3u);
  EXPECT_TRUE(second.updateList.Empty());
  EXPECT_EQ(std::filesystem::last_write_time(RecordFile()), written) << "an unchanged record is not written again";

  const Comparison full = Check(false);
  EXPECT_EQ(full.hashed, 3u) << "the full check is one setting away";
  EXPECT_EQ(full.fromRecord, 0u);
}

// Every way a file can change under its record: each is hashed again, and
// listed when its bytes differ from the index.
TEST_F(VerifiedRecordTest, TheRecordNeverHidesAChangedFile) {
  const struct {
    const char* why;
    std::function<void(const std::filesystem::path&)> change;
    bool listed;
  } cases[] = {
      {"rewritten with the same size and its old modification time restored",
       [](const std::filesystem::path& file) {
         const auto modified = std::filesystem::last_write_time(file);
         engine::testing::WriteWholeFile(file, "BBBB");
         std::filesystem::last_write_time(file, modified);
       },
       true},
      {"replaced by another file of the same size and time",
       [](const std::filesystem::path& file) {
         const auto modified = std::filesystem::last_write_time(file);
         const auto other = file.parent_path() / "other";
         engine::testing::WriteWholeFile(other, "bbbB");
         std::filesystem::last_write_time(other, modified);
         std::filesystem::rename(other, file);
       },
       true},
      {"truncated and written back as it was",
       [](const std::filesystem::path& file) {
         std::filesystem::resize_file(file, 0);
         engine::testing::WriteWholeFile(file, "bbbb");
       },
       false},
      {"only its mode changed", [](const std::filesystem::path& file) { ::chmod(file.c_str(), 0600); }, false},
      {"removed", [](const std::filesystem::path& file) { std::filesystem::remove(file); }, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    Write(tree_);
    WaitForTheClock();
    Check();
    ASSERT_EQ(Check().fromRecord, 3u) << "the record holds every file";
    c.change(Root() / "res/b.bin");
    const Comparison after = Check();
    EXPECT_EQ(after.fromRecord, 2u);
    EXPECT_EQ(after.hashed, std::filesystem::exists(Root() / "res/b.bin") ? 1u : 0u);
    EXPECT_EQ(Listed(after), c.listed ? std::vector<std::string>{"res/b.bin"} : std::vector<std::string>{});
  }
}

TEST_F(VerifiedRecordTest, AFileStampedInTheFutureIsHashedAtEveryStart) {
  WaitForTheClock();
  std::filesystem::last_write_time(Root() / "res/a.bin",
                                   std::filesystem::file_time_type::clock::now() + std::chrono::hours(1));
  WaitForTheFileClockToPass(Root() / "res/a.bin", true);
  Check();
  const Comparison second = Check();
  EXPECT_EQ(second.fromRecord, 2u);
  EXPECT_EQ(second.hashed, 1u) << "a time past the clock vouches for nothing";
}

// A record that cannot be trusted whole is not used at all: every file is
// hashed, the reason is logged, and a sound record replaces it.
TEST_F(VerifiedRecordTest, ARecordThatIsMissingDamagedOrOfAnotherIndexIsIgnored) {
  WaitForTheClock();
  Check();
  const std::string good = engine::testing::ReadWholeFile(RecordFile());
  const std::string indexLine = "index " + testing::Md5Of(index_) + "\n";
  const auto replaced = [&](const std::string& from, const std::string& to) {
    std::string text = good;
    text.replace(text.find(from), from.size(), to);
    return text;
  };
  const std::string bLine =
      good.substr(good.find("res/b.bin|"), good.find('\n', good.find("res/b.bin|")) - good.find("res/b.bin|") + 1);
  const struct {
    const char* why;
    std::optional<std::string> text;  // none: no record file
    const char* logged;               // part of the problem line; empty: none
  } cases[] = {
      {"missing", std::nullopt, ""},
      {"of another index", replaced(indexLine, "index " + testing::Md5Of("another index") + "\n"),
       "made for another index"},
      {"cut inside a line", good.substr(0, good.find(bLine) + 12), "without its end line"},
      {"cut at a line end", good.substr(0, good.find(bLine)), "without its end line"},
      {"a line dropped", replaced(bLine, ""), "does not close its 2 file lines"},
      {"a damaged digest", replaced(testing::Md5Of("bbbb"), std::string(32, 'z')), "is damaged"},
      {"a damaged size",
       replaced("res/b.bin|" + testing::Md5Of("bbbb") + "|4|", "res/b.bin|" + testing::Md5Of("bbbb") + "|x|"),
       "is damaged"},
      {"another format", replaced("kestrel verified files 1", "kestrel verified files 2"), "first line"},
      {"a name twice", replaced(bLine, bLine + bLine), "names a file a second time"},
      {"empty", std::string(), "first line"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    std::filesystem::remove(RecordFile());
    if (c.text) engine::testing::WriteWholeFile(RecordFile(), *c.text);
    const Comparison comparison = Check();
    EXPECT_EQ(comparison.hashed, 3u);
    EXPECT_EQ(comparison.fromRecord, 0u);
    if (*c.logged != '\0') {
      EXPECT_THAT(comparison.problems, Contains(HasSubstr(c.logged)));
    } else {
      EXPECT_TRUE(comparison.problems.empty());
    }
    EXPECT_EQ(engine::testing::ReadWholeFile(RecordFile()), good) << "a sound record takes its place";
  }
}

TEST(VerifiedRecordTextTest, ARecordReadsBackAsItWasWritten) {
  VerifiedRecord record("0123456789abcdef0123456789abcdef");
  record.Put("lua/Main.lua", {std::string(32, 'a'), {4, 1700000000123456789, 42, 1700000000223456789}});
  record.Put("res/with space.bin", {std::string(32, 'b'), {0, -5, 7, 9}});
  std::string why;
  EXPECT_EQ(VerifiedRecord::Parse(record.Text(), record.IndexMd5(), &why), record);
  EXPECT_EQ(why, "");
  EXPECT_EQ(VerifiedRecord::Parse(record.Text(), std::string(32, 'f'), &why).Size(), 0u);
  EXPECT_THAT(why, HasSubstr("made for another index"));
}

// The record in a whole start: the extraction leaves none, the first
// comparison hashes and writes it, downloads join it, the next start hashes
// nothing, and `hashEveryFile` hashes every file.
class VerifiedRecordUpdateTest : public testing::UpdateTest {
 protected:
  std::vector<std::string> IndexCheckLines() const {
    std::vector<std::string> lines;
    for (const auto& line : InfoLines()) {
      if (line.starts_with("index check: ")) lines.push_back(line);
    }
    return lines;
  }
  void WaitForTheClockOver(const Tree& tree) {
    for (const auto& [name, bytes] : tree) WaitForTheFileClockToPass(DataFolder() / name);
  }
};

TEST_F(VerifiedRecordUpdateTest, ExtractedFilesAreHashedOnceAndDownloadedFilesJoinTheRecord) {
  const Tree packaged = testing::kSmallPackage;
  Tree served = packaged;
  served["res/new.bin"] = "new";
  Package(packaged);
  cdn_.Serve(served);
  // A record from an earlier install that the extraction must not trust.
  std::filesystem::create_directories(DataFolder());
  engine::testing::WriteWholeFile(DataFolder() / std::string(kVerifiedRecordName), "left from before");
  Start();
  ASSERT_TRUE(StepUntilState(GameManager::ResourceState::WaitUpdateQuery));
  EXPECT_THAT(IndexCheckLines(), ::testing::ElementsAre("index check: 3 files hashed, 0 taken from the record of "
                                                        "verified files"));
  Game().OnUpdateQueryResult();
  ASSERT_TRUE(StepUntilState(GameManager::ResourceState::Initialized));
  EndRun();
  WaitForTheClockOver(served);

  // What the last start put in place or hashed, but for what was too new to
  // vouch for: the next start takes from the record what the record holds.
  Start();
  ASSERT_TRUE(StepUntilState(GameManager::ResourceState::Initialized));
  EndRun();
  Start();
  ASSERT_TRUE(StepUntilState(GameManager::ResourceState::Initialized));
  EXPECT_EQ(IndexCheckLines().back(), "index check: 0 files hashed, 4 taken from the record of verified files");
  EndRun();

  Configuration::Active().hashEveryFile = true;
  Start();
  ASSERT_TRUE(StepUntilState(GameManager::ResourceState::Initialized));
  EXPECT_EQ(IndexCheckLines().back(), "index check: 4 files hashed, 0 taken from the record of verified files");
}

}  // namespace
}  // namespace Kestrel::update
