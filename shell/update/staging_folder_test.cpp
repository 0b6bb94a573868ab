#include "shell/update/staging_folder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/testing/test_folder.h"
#include "shell/update/resource_names.h"
#include "shell/update/update_test_support.h"

namespace Kestrel::update {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

TEST(ResourceUrlTest, OnlyBytesAUrlPathCannotHoldAreEscaped) {
  const struct {
    std::string name;
    std::string path;
  } cases[] = {
      {"lua/Main.lua", "lua/Main.lua"},
      {"res/with space.bin", "res/with%20space.bin"},
      {"res/a#b?c%d.bin", "res/a%23b%3Fc%25d.bin"},
      {"res/\"<>\\^`{|}.bin", "res/%22%3C%3E%5C%5E%60%7B%7C%7D.bin"},
      {std::string("res/\x01\x1F\x7F.bin"), "res/%01%1F%7F.bin"},
      {"res/\xC3\xA4\xE2\x82\xAC.bin", "res/\xC3\xA4\xE2\x82\xAC.bin"},
      {"res/a+b[1]@!$&'()*,;=~:.bin", "res/a+b[1]@!$&'()*,;=~:.bin"},
      {"res/%20", "res/%2520"},
  };
  for (const auto& c : cases) EXPECT_EQ(UrlPathOf(c.name), c.path) << c.name;
}

TEST(ResourceUrlTest, NamesACdnMayMishandleAreNamedWithTheReason) {
  const struct {
    const char* name;
    const char* risk;  // nullptr: none
  } cases[] = {
      {"lua/Main.lua", nullptr},
      {"res/a-b_c.~1.bin", nullptr},
      {"res/with space.bin",
       "its URL must escape some of its bytes (as res/with%20space.bin), which some CDNs mishandle"},
      {"res/a#b.bin", "its URL must escape some of its bytes (as res/a%23b.bin), which some CDNs mishandle"},
      {"res/a+b.bin", "it holds '+', which some CDNs read as a space"},
      {"res/\xC3\xA4.bin", "it holds bytes beyond ASCII, which some CDNs and upload tools normalise"},
      {".staging/x", "the update refuses it: a name in .staging/, the folder the update keeps for itself"},
      {"a/../b", "the update refuses it: a \"..\" part in the name"},
  };
  for (const auto& c : cases) {
    const auto risk = CdnRiskOf(c.name);
    if (c.risk == nullptr) {
      EXPECT_EQ(risk, std::nullopt) << c.name;
    } else {
      EXPECT_EQ(risk, c.risk) << c.name;
    }
  }
}

// What a start keeps of the staging folder: only downloads it can continue
// for the files the index now lists.
TEST(StagingFolderTest, OnlyDownloadsThatCanBeContinuedForTheListedFilesAreKept) {
  engine::testing::TestFolder folder;
  const StagingFolder staging(folder.Path());
  ASSERT_EQ(staging.Make(), std::nullopt);
  const std::string listed = testing::Md5Of("listed");
  const std::string grown = testing::Md5Of("grown");
  const std::string bare = testing::Md5Of("bare");
  const std::string gone = testing::Md5Of("no longer listed");
  const std::string lonely = testing::Md5Of("validator alone");
  const std::string whole = testing::Md5Of("whole");
  const auto write = [](const std::filesystem::path& file, const std::string& bytes) {
    engine::testing::WriteWholeFile(file, bytes);
  };
  write(staging.PartOf(listed), "half");
  write(staging.ValidatorOf(listed), "\"v1\"");
  write(staging.PartOf(grown), "longer than its line");
  write(staging.ValidatorOf(grown), "\"v1\"");
  write(staging.PartOf(bare), "no validator");
  write(staging.PartOf(gone), "old");
  write(staging.ValidatorOf(gone), "\"v0\"");
  write(staging.ValidatorOf(lonely), "\"v0\"");
  write(staging.PartOf(whole), "whole, with no validator");
  write(staging.TemporaryFor(folder / "lua/Main.lua"), "a write cut short");
  write(staging.Folder() / "stray.txt", "?");
  const auto removed = staging.KeepOnlyResumable({{listed, 10}, {grown, 5}, {bare, 100}, {lonely, 1}, {whole, 24}});
  EXPECT_EQ(removed.size(), 8u);
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(staging.Folder())) {
    left.push_back(entry.path().filename().string());
  }
  EXPECT_THAT(left, UnorderedElementsAre(listed + ".part", listed + ".validator.part", whole + ".part"));

  staging.Discard(listed);
  staging.Discard(whole);
  EXPECT_THAT(testing::ReadTree(staging.Folder()), IsEmpty());
}

TEST(StagingFolderTest, TemporaryNamesDifferByDestinationAndEveryStagedNameEndsInPart) {
  const StagingFolder staging("/data/kestrel");
  EXPECT_NE(staging.TemporaryFor("/data/kestrel/a"), staging.TemporaryFor("/data/kestrel/b"));
  EXPECT_EQ(staging.TemporaryFor("/data/kestrel/a"), staging.TemporaryFor("/data/kestrel/./a"));
  for (const auto& path : {staging.PartOf(testing::Md5Of("x")), staging.ValidatorOf(testing::Md5Of("x")),
                           staging.TemporaryFor("/data/kestrel/a")}) {
    EXPECT_EQ(path.parent_path(), std::filesystem::path("/data/kestrel/.staging"));
    EXPECT_TRUE(path.filename().string().ends_with(".part")) << path;
    EXPECT_TRUE(ReservedNameRefusal(path.lexically_relative("/data/kestrel").generic_string())) << path;
  }
}

}  // namespace
}  // namespace Kestrel::update
