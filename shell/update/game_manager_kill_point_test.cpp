#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>

#include "shell/update/held_update_child.h"
#include "shell/update/update_test_support.h"

// A kill at any point of an extraction or a download never loses a file that
// was whole before the run: after each kill every file holds one whole
// version, the one from before the run or the new one. The child
// (update_child_main.cpp) stops at each step and waits there for the test's
// go, so each kill lands exactly where it is meant to.
namespace Kestrel {
namespace {

using testing::HeldUpdateChild;
using testing::Tree;

// Files of about a megabyte, each version with other bytes.
Tree Files(const char* edition, std::size_t size) {
  Tree tree;
  for (int i = 0; i < 4; ++i) {
    std::string bytes(size + static_cast<std::size_t>(i) * 1000, '\0');
    for (std::size_t at = 0; at < bytes.size(); ++at) bytes[at] = static_cast<char>(edition[0] + (at * 7 + i) % 50);
    tree["res/d" + std::to_string(i % 2) + "/f" + std::to_string(i) + ".bin"] = std::move(bytes);
  }
  tree["lua/Main.lua"] = std::string("main, edition ") + edition;
  return tree;
}

class KillPointTest : public testing::UpdateTest {
 protected:
  KillPointTest() { std::filesystem::create_directories(DataFolder()); }

  // Every file that either version names holds one whole version: `before`
  // (the copy from before the run) or `after`; one that existed before is
  // never missing. The index is whole too; the version file, which an
  // extraction takes away until it has ended, is whole when it is there.
  void ExpectEveryFileWhole(const Tree& before, const Tree& after, const std::string& where) {
    SCOPED_TRACE(where);
    const Tree now = testing::ReadTree(DataFolder());
    std::set<std::string> names;
    for (const auto& [name, bytes] : before) names.insert(name);
    for (const auto& [name, bytes] : after) names.insert(name);
    for (const auto& name : names) {
      if (name == GameManager::EXTRACT_VERSION_FILE && !now.contains(name)) continue;
      const auto found = now.find(name);
      if (found == now.end()) {
        EXPECT_FALSE(before.contains(name)) << name << " was whole before the run and is gone";
        continue;
      }
      const bool whole = (before.contains(name) && before.at(name) == found->second) ||
                         (after.contains(name) && after.at(name) == found->second);
      EXPECT_TRUE(whole) << name << " is torn: " << found->second.size() << " bytes";
    }
    for (const auto& [name, bytes] : now) {
      EXPECT_TRUE(names.contains(name) || name.starts_with(".staging/")) << name << " is no file of either version";
    }
  }
  // The data folder's files with the index and the version file `tree` would
  // have there.
  Tree WithIndex(Tree tree, std::optional<std::string> version) const {
    tree["files.txt"] = testing::IndexOf(tree);
    if (version) tree[GameManager::EXTRACT_VERSION_FILE] = "\xEF\xBB\xBF" + *version;
    return tree;
  }
  static std::uintmax_t SizeOf(const std::filesystem::path& file) {
    std::error_code error;
    const auto size = std::filesystem::file_size(file, error);
    return error ? 0 : size;
  }
  std::filesystem::path PartOf(const std::string& bytes) const {
    return DataFolder() / ".staging" / (testing::Md5Of(bytes) + ".part");
  }

  testing::HoldingCdn cutting_{certificates_};
};

TEST_F(KillPointTest, AKillAtAnyPointOfAnExtractionOrADownloadLeavesEveryFileWhole) {
  // Before the run: the tree of an older app version, with files of its own
  // downloads; the new package must be extracted over it.
  const Tree old = Files("A", 1 << 20);
  const Tree packaged = Files("P", 1 << 20);
  const Tree served = Files("S", (1 << 20) + 4096);
  for (const auto& [name, bytes] : WithIndex(old, "1.9")) {
    std::filesystem::create_directories((DataFolder() / name).parent_path());
    engine::testing::WriteWholeFile(DataFolder() / name, bytes);
  }
  Package(packaged, std::nullopt, true);
  cutting_.Serve(served);
  const auto package = folder_ / "base.apk";
  const auto data = folder_ / "files";
  // One file after another, so each kill lands at one step of one file.
  const auto run = [&] {
    return std::make_unique<HeldUpdateChild>(package, data, certificates_.CaFile(), cutting_.Port(), 1);
  };

  // The extraction, killed after each file it put in place, and after the
  // whole copy before the version file. Each start extracts again from the
  // first file, over what the last one left.
  const Tree oldTree = WithIndex(old, "1.9");
  const Tree packagedTree = WithIndex(packaged, "1.10");
  for (int extracted = 1; extracted <= static_cast<int>(packaged.size()) + 1; ++extracted) {
    auto child = run();
    ASSERT_TRUE(child->HoldAtThe('E', extracted)) << "the child ended before extracted file " << extracted;
    child->Kill();
    ExpectEveryFileWhole(oldTree, packagedTree, "killed after extracted file " + std::to_string(extracted));
    EXPECT_FALSE(std::filesystem::exists(DataFolder() / GameManager::EXTRACT_VERSION_FILE))
        << "the version file comes only after the whole copy";
  }

  // The downloads, in the order of the update list: each file killed half
  // way through its body (the server holds the rest back), and again once
  // its body is whole but before it is checked and put in place.
  const Tree servedTree = WithIndex(served, "1.10");
  std::vector<std::string> order;
  for (const auto& [name, bytes] : served) order.push_back(name);
  for (std::size_t file = 0; file < order.size(); ++file) {
    const std::string& name = order[file];
    const std::string& bytes = served.at(name);
    {
      // The server holds the second half back; the kill comes once the
      // first half is on the disk.
      cutting_.Hold(name, bytes.size() / 2);
      auto child = run();
      ASSERT_TRUE(child->HoldAt('D', [&] { return SizeOf(PartOf(bytes)) == bytes.size() / 2; }))
          << name << " never reached half its body";
      child->Kill();
      cutting_.Release(name);  // the rest goes to a client that is gone
      ExpectEveryFileWhole(packagedTree, servedTree, name + " killed half way through its body");
    }
    {
      // Its last progress report comes once the body is whole on the disk
      // and before the download's end is handled.
      auto child = run();
      ASSERT_TRUE(child->HoldAt('D', [&] { return SizeOf(PartOf(bytes)) == bytes.size(); }))
          << "the child ended before " << name << " was downloaded";
      EXPECT_EQ(engine::testing::ReadWholeFile(PartOf(bytes)), bytes) << "its body is whole";
      EXPECT_NE(engine::testing::ReadWholeFile(DataFolder() / name), bytes) << "and not yet in place";
      child->Kill();
      ExpectEveryFileWhole(packagedTree, servedTree, name + " killed before it was put in place");
    }
  }
  auto last = run();
  ASSERT_EQ(last->RunToEnd(), 0);
  EXPECT_EQ(testing::ReadTree(DataFolder()), testing::TreeAfterUpdate(served));
}

}  // namespace
}  // namespace Kestrel
