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
      // The names the update keeps for itself, in any letter case.
      {"files.txt", true},
      {"FILES.TXT", true},
      {"extract_version.txt", true},
      {"files.txt.sig", true},
      {"files.txt.verified", true},
      {".staging/0123.part", true},
      {".Staging", true},
      {"lua/files.txt", false},
      {".staging2/x", false},
      {"x.part", false},
      {[] {
         std::string deep;
         for (int part = 0; part < 160; ++part) deep += "folder/";
         return deep + "x";
       }(),
       true},
  };
  for (const auto& c : cases) EXPECT_EQ(RefusalOfName(c.name).has_value(), c.refused) << "'" << c.name << "'";
}

constexpr const char* kDigest = "d41d8cd98f00b204e9800998ecf8427e";

TEST(IndexParseTest, ALineWithARefusedNameIsLeftOutAndTheRestCounts) {
  const std::string d = kDigest;
  const ParsedIndex parsed =
      ParseIndex("a.txt|" + d + "|3\r\n\nb.txt| D41D8CD98F00B204E9800998ECF8427E |  7 |x|y\n" + "../g.txt|" + d +
                 "|1\n.staging/" + d + ".part|" + d + "|1\nFiles.txt|" + d + "|1\nh.txt|" + d + "|0");
  EXPECT_EQ(parsed.damage, std::nullopt);
  ASSERT_EQ(parsed.lines.size(), 3u);
  EXPECT_EQ(parsed.lines[0].name, "a.txt");
  EXPECT_EQ(parsed.lines[0].size, 3);
  EXPECT_EQ(parsed.lines[1].md5, "D41D8CD98F00B204E9800998ECF8427E") << "trimmed, case kept";
  EXPECT_EQ(parsed.lines[1].size, 7);
  EXPECT_EQ(parsed.lines[2].name, "h.txt");
  EXPECT_THAT(parsed.refused, ElementsAre(HasSubstr("index line 4 \"../g.txt|"), HasSubstr("index line 5 \".staging/"),
                                          HasSubstr("index line 6 \"Files.txt|")));
  EXPECT_THAT(parsed.refused[0], HasSubstr(" refused: a \"..\" part in the name"));
  EXPECT_THAT(parsed.refused[1], HasSubstr(" refused: a name in .staging/, the folder the update keeps for itself"));
  EXPECT_THAT(parsed.refused[2], HasSubstr(" refused: the name files.txt, which the update keeps for itself"));
}

// One line that cannot be read among good ones: nothing of the index counts.
TEST(IndexParseTest, ALineThatCannotBeReadDamagesTheWholeIndex) {
  const std::string d = kDigest;
  const struct {
    std::string line;
    std::string says;
  } cases[] = {
      {"c.txt|" + d, "fewer than three fields"},
      {"c.txt", "fewer than three fields"},
      {"d.txt|" + d + "|seven", "the size \"seven\" is not a byte count"},
      {"e.txt|" + d + "|-1", "the size \"-1\" is not a byte count"},
      {"f.txt|" + d + "|9223372036854775808", "the size \"9223372036854775808\" is not a byte count"},
      {"f.txt|" + d + "|", "the size \"\" is not a byte count"},
      {"g.txt||0", "the digest \"\" is not 32 hex digits"},
      {"g.txt|  |0", "the digest \"\" is not 32 hex digits"},
      {"g.txt|d41d|0", "the digest \"d41d\" is not 32 hex digits"},
      {"g.txt|" + d + "0|0", "the digest \"" + d + "0\" is not 32 hex digits"},
      {"g.txt|" + std::string(32, 'g') + "|0", "the digest \"" + std::string(32, 'g') + "\" is not 32 hex digits"},
      {"../h.txt|d41d|1", "the digest \"d41d\" is not 32 hex digits"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const ParsedIndex parsed = ParseIndex("a.txt|" + d + "|3\n" + c.line + "\nb.txt|" + d + "|4\n");
    EXPECT_THAT(parsed.lines, IsEmpty());
    EXPECT_THAT(parsed.refused, IsEmpty());
    EXPECT_EQ(parsed.damage, "index line 2 \"" + c.line + "\" is damaged: " + c.says);
  }
}

// An index cut at any byte is either seen as damaged, or reads as a prefix
// of the whole one whose names and digests are all intact.
TEST(IndexParseTest, AnIndexCutAtAnyByteNeverGivesANameOrDigestOfItsOwn) {
  const std::string whole = testing::IndexOf({{"lua/Main.lua", "main"}, {"res/big.bin", std::string(123456, 'b')}});
  const ParsedIndex full = ParseIndex(whole);
  ASSERT_EQ(full.lines.size(), 2u);
  int damaged = 0;
  for (std::size_t cut = 1; cut < whole.size(); ++cut) {
    SCOPED_TRACE(cut);
    const ParsedIndex parsed = ParseIndex(whole.substr(0, cut));
    if (parsed.damage) {
      ++damaged;
      EXPECT_THAT(*parsed.damage, HasSubstr("(the last line, without a line feed: the index may be cut)"));
      continue;
    }
    ASSERT_LE(parsed.lines.size(), full.lines.size());
    for (std::size_t i = 0; i < parsed.lines.size(); ++i) {
      EXPECT_EQ(parsed.lines[i].name, full.lines[i].name);
      EXPECT_EQ(parsed.lines[i].md5, full.lines[i].md5);
      EXPECT_LE(parsed.lines[i].size, full.lines[i].size) << "a cut size is only ever shorter";
    }
  }
  // Only cuts inside a size or right after a line end are not seen.
  EXPECT_GE(damaged, static_cast<int>(whole.size()) - 12);
}

TEST(IndexParseTest, AnIndexPastItsLineOrByteBoundIsDamagedSayingWhichBound) {
  std::string lines;
  for (std::size_t i = 0; i < kMostIndexLines; ++i) lines += "a|" + std::string(kDigest) + "|1\n";
  EXPECT_EQ(ParseIndex(lines).damage, std::nullopt) << "the bound itself is allowed";
  EXPECT_EQ(ParseIndex(lines + "\n").damage, "the index has more than 250000 lines, the most an index may have");
  EXPECT_EQ(ParseIndex(std::string(static_cast<std::size_t>(kMostIndexBytes) + 1, 'x')).damage,
            "the index has 33554433 bytes, more than the 33554432 an index may have");
}

TEST(IndexParseTest, ANulInANameIsShownEscapedInTheRefusal) {
  const ParsedIndex parsed = ParseIndex(std::string("a\0b|", 4) + kDigest + "|1\n");
  EXPECT_THAT(parsed.lines, IsEmpty());
  EXPECT_THAT(parsed.refused,
              ElementsAre("index line 1 \"a\\x00b|" + std::string(kDigest) + "|1\" refused: a NUL in the name"));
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
// some named twice; hashed on one thread and on many, the result must be
// the same, and neither changes a file: a differing copy stays until its
// verified replacement is renamed over it.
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
  const testing::Tree before = testing::ReadTree(folder / "one");
  const Comparison one = CompareWithLocalTree(lines, folder / "one", 1);
  const Comparison many = CompareWithLocalTree(lines, folder / "many", 16);
  EXPECT_EQ(one.updateList.Entries(), many.updateList.Entries());
  EXPECT_EQ(one.differing, many.differing);
  EXPECT_EQ(one.expectedMd5, many.expectedMd5);
  EXPECT_EQ(testing::ReadTree(folder / "one"), before);
  EXPECT_EQ(testing::ReadTree(folder / "many"), before);
  EXPECT_GT(one.updateList.Size(), 100u);
  EXPECT_GT(one.differing.size(), 50u);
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

// A link in a file's own place may lead anywhere: its line is refused, the
// file it leads to never read, with or without a record for the name.
TEST(CompareTest, ALinkInAFilesPlaceIsRefusedAndWhatItLeadsToNeverRead) {
  engine::testing::TestFolder folder;
  std::filesystem::create_directories(folder / "data/res");
  engine::testing::WriteWholeFile(folder / "secret.txt", "secret");
  std::filesystem::create_symlink(folder / "secret.txt", folder / "data/res/a.bin");
  const std::string index = "res/a.bin|" + testing::Md5Of("secret") + "|6\n";
  VerifiedRecord record(testing::Md5Of(index));
  record.Put("res/a.bin", {testing::Md5Of("secret"), *StatOf(folder / "secret.txt")});
  const VerifiedRecord* const records[] = {nullptr, &record};
  for (const VerifiedRecord* given : records) {
    SCOPED_TRACE(given != nullptr ? "with a record" : "without a record");
    const Comparison comparison = CompareIndexText(index, folder / "data", 2, given);
    EXPECT_TRUE(comparison.updateList.Empty()) << "never downloaded over the link";
    EXPECT_EQ(comparison.hashed + comparison.fromRecord, 0u);
    EXPECT_THAT(comparison.problems, ElementsAre(HasSubstr("refused: a link stands in its place")));
  }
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
