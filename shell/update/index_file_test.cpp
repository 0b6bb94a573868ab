#include "shell/update/index_file.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <limits>

#include "engine/testing/test_folder.h"
#include "shell/update/replacing_file_writer.h"
#include "shell/update/update_test_support.h"

namespace Kestrel::update {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

TEST(IndexNameTest, NamesThatCouldLeaveTheDataFolderAreRefused) {
  const struct {
    std::string name;
    bool refused;
  } cases[] = {
      {"lua/Main.lua", false},
      {"a", false},
      {"lua/./x.lua", true},
      {".", true},
      {"..a/b..", false},
      {"dir/...", false},
      {"", true},
      {"../x", true},
      {"lua/../../x", true},
      {"..", true},
      {"a/..", true},
      {"/etc/x", true},
      {"a\\b", true},
      {std::string("a\0b", 3), true},
      {"a\nb", true},
      {" a", true},
      {"a ", true},
      {"lua/", true},
      {std::string(255, 'n'), false},
      {std::string(256, 'n'), true},
      {"a/" + std::string(256, 'n') + "/b", true},
      {[] {
         std::string deep;
         for (int part = 0; part < 160; ++part) deep += "folder/";
         return deep + "x";
       }(),
       true},
  };
  for (const auto& c : cases) EXPECT_EQ(RefusalOfName(c.name).has_value(), c.refused) << "'" << c.name << "'";
}

TEST(IndexParseTest, EachLineIsTakenOrRefusedWithItsNumberAndReason) {
  const ParsedIndex parsed = ParseIndex(
      "a.txt|d41d|3\r\n"
      "\n"
      "b.txt| D41D |  7 |x|y\n"
      "c.txt|d41d\n"
      "d.txt|d41d|seven\n"
      "e.txt|d41d|-1\n"
      "f.txt|d41d|9223372036854775808\n"
      "../g.txt|d41d|1\n"
      "h.txt||0");
  ASSERT_EQ(parsed.lines.size(), 3u);
  EXPECT_EQ(parsed.lines[0].name, "a.txt");
  EXPECT_EQ(parsed.lines[0].size, 3);
  EXPECT_EQ(parsed.lines[1].md5, "D41D") << "trimmed, case kept";
  EXPECT_EQ(parsed.lines[1].size, 7);
  EXPECT_EQ(parsed.lines[2].name, "h.txt");
  EXPECT_THAT(
      parsed.refused,
      ElementsAre("index line 4 \"c.txt|d41d\" refused: fewer than three fields",
                  "index line 5 \"d.txt|d41d|seven\" refused: the size \"seven\" is not a byte count",
                  "index line 6 \"e.txt|d41d|-1\" refused: the size \"-1\" is not a byte count",
                  HasSubstr("index line 7 "), "index line 8 \"../g.txt|d41d|1\" refused: a \"..\" part in the name"));
}

TEST(IndexParseTest, ANulInANameIsShownEscapedInTheRefusal) {
  const ParsedIndex parsed = ParseIndex(std::string("a\0b|d41d|1\n", 11));
  EXPECT_THAT(parsed.lines, IsEmpty());
  EXPECT_THAT(parsed.refused, ElementsAre("index line 1 \"a\\x00b|d41d|1\" refused: a NUL in the name"));
}

TEST(UpdateListTest, ANameListedTwiceKeepsItsFirstPlaceAndTakesTheLastSize) {
  UpdateList list;
  list.Put("b", 1);
  list.Put("a", 2);
  list.Put("b", 3);
  EXPECT_THAT(list.Entries(),
              ElementsAre(std::pair<std::string, std::int64_t>("b", 3), std::pair<std::string, std::int64_t>("a", 2)));
}

TEST(UpdateListTest, ATotalBeyondSixtyFourBitsStopsAtTheLargestValue) {
  UpdateList list;
  list.Put("a", std::numeric_limits<std::int64_t>::max());
  list.Put("b", 5);
  EXPECT_EQ(list.TotalSize(), std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(MegabyteText(list.TotalSize()), "8796093022208");
}

// A tree of many files, some equal to the index, some not, some missing,
// some named twice; hashed on one thread and on many, the result and the
// tree left behind must be the same.
TEST(CompareTest, HashingOnManyThreadsGivesWhatOneThreadGives) {
  engine::testing::TestFolder folder;
  std::vector<IndexLine> lines;
  for (int i = 0; i < 300; ++i) {
    const std::string name = "d" + std::to_string(i % 7) + "/f" + std::to_string(i) + ".bin";
    const std::string bytes(static_cast<std::size_t>(i * 37 % 5000), static_cast<char>('a' + i % 26));
    const bool equal = i % 3 != 0;
    const bool present = i % 5 != 0;
    for (const char* root : {"one", "many"}) {
      if (!present) continue;
      std::filesystem::create_directories((folder / root / name).parent_path());
      engine::testing::WriteWholeFile(folder / root / name, equal ? bytes : bytes + "x");
    }
    lines.push_back({name, testing::Md5Of(bytes), static_cast<std::int64_t>(bytes.size())});
    if (i % 11 == 0) lines.push_back({name, testing::Md5Of("other"), 1});
  }
  const Comparison one = CompareWithLocalTree(lines, folder / "one", 1);
  const Comparison many = CompareWithLocalTree(lines, folder / "many", 16);
  EXPECT_EQ(one.updateList.Entries(), many.updateList.Entries());
  EXPECT_EQ(one.deleted, many.deleted);
  EXPECT_EQ(one.expectedMd5, many.expectedMd5);
  EXPECT_EQ(testing::ReadTree(folder / "one"), testing::ReadTree(folder / "many"));
  EXPECT_GT(one.updateList.Size(), 100u);
  EXPECT_GT(one.deleted.size(), 50u);
}

TEST(CompareTest, ALocalFileThatCannotBeReadIsListedAgainWithAProblemLine) {
  if (::geteuid() == 0) GTEST_SKIP() << "root reads any file";
  engine::testing::TestFolder folder;
  engine::testing::WriteWholeFile(folder / "locked.bin", "locked");
  std::filesystem::permissions(folder / "locked.bin", std::filesystem::perms::none);
  const Comparison comparison = CompareWithLocalTree({{"locked.bin", testing::Md5Of("locked"), 6}}, folder.Path(), 4);
  EXPECT_THAT(comparison.updateList.Entries(), ElementsAre(std::pair<std::string, std::int64_t>("locked.bin", 6)));
  EXPECT_THAT(comparison.problems, ElementsAre(HasSubstr("cannot read ")));
}

TEST(ReplacingWriterTest, LinksInsideTheTreeThatLeadOutAreSeen) {
  engine::testing::TestFolder folder;
  std::filesystem::create_directories(folder / "data/lua");
  std::filesystem::create_directories(folder / "outside");
  std::filesystem::create_symlink(folder / "outside", folder / "data/link");
  EXPECT_TRUE(StaysInside(folder / "data", folder / "data/lua/a.lua"));
  EXPECT_TRUE(StaysInside(folder / "data/", folder / "data/new/folder/a.lua"));
  EXPECT_FALSE(StaysInside(folder / "data", folder / "data/link/a.lua"));
  EXPECT_FALSE(StaysInside(folder / "data", folder / "data"));
  EXPECT_FALSE(StaysInside(folder / "data", folder / "database/a.lua"));

  std::filesystem::create_symlink(folder / "outside/secret", folder / "data/lua/secret.lua");
  InsideCheck check(folder / "data");
  const struct {
    const char* name;
    bool inside;
  } cases[] = {{"lua/a.lua", true},   {"lua/b.lua", true},   {"files.txt", true},       {"new/x.bin", true},
               {"link/a.lua", false}, {"link/b.lua", false}, {"lua/secret.lua", false}, {"lua/../../x", false}};
  for (const auto& c : cases) {
    EXPECT_EQ(check(folder / "data" / c.name), c.inside) << c.name;
    EXPECT_EQ(StaysInside(folder / "data", folder / "data" / c.name), c.inside) << c.name;
  }
}

}  // namespace
}  // namespace Kestrel::update
