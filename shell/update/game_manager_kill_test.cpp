#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "shell/update/held_update_child.h"
#include "shell/update/update_test_support.h"

namespace Kestrel {
namespace {

using testing::HeldUpdateChild;
using testing::Tree;

Tree Files(int count, std::size_t size, char seed) {
  Tree tree;
  for (int i = 0; i < count; ++i) {
    tree["res/d" + std::to_string(i % 5) + "/f" + std::to_string(i) + ".bin"] =
        std::string(size + static_cast<std::size_t>(i), static_cast<char>(seed + i % 20));
  }
  tree["lua/Main.lua"] = std::string("main ") + seed;
  return tree;
}

class KilledUpdateTest : public testing::UpdateTest {
 protected:
  // Every file under a real name holds one whole version: the package's or
  // the server's.
  void ExpectNoTornFile(const Tree& packaged, const Tree& served) {
    for (const auto& [name, bytes] : testing::ReadTree(DataFolder())) {
      if (name.ends_with(".part") || name == "files.txt" || name == GameManager::EXTRACT_VERSION_FILE) continue;
      const bool whole = (packaged.contains(name) && packaged.at(name) == bytes) ||
                         (served.contains(name) && served.at(name) == bytes);
      EXPECT_TRUE(whole) << name << " is torn: " << bytes.size() << " bytes";
    }
  }
};

TEST_F(KilledUpdateTest, AKillDuringExtractionOrDownloadIsRecoveredByTheNextStart) {
  // Files of a few megabytes, so that a write takes many system calls.
  const Tree packaged = Files(16, 3 << 20, 'a');
  const Tree served = Files(16, (3 << 20) + 4096, 'k');
  Package(packaged, std::nullopt, true);
  cdn_.Serve(served);
  const auto package = folder_ / "base.apk";
  const auto data = folder_ / "files";
  const struct {
    char kind;      // the announcement the child is held at: 'E' an extracted file, 'D' a progress report
    int count;      // how many of them it makes first
    bool midWrite;  // whether it then takes one step more, killed as soon as that step writes
  } kills[] = {{'E', 2, false}, {'E', 5, true},  {'E', 9, false}, {'E', 12, true}, {'E', 3, true},   {'E', 7, false},
               {'E', 11, true}, {'E', 4, false}, {'E', 1, true},  {'E', 6, true},  {'E', 10, false}, {'E', 8, true},
               {'D', 2, true},  {'D', 9, false}, {'D', 20, true}, {'D', 40, true}};
  int downloadKills = 0;
  for (std::size_t round = 0; round < std::size(kills); ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    HeldUpdateChild child(package, data, certificates_.CaFile(), cdn_.Port());
    if (!child.HoldAtThe(kills[round].kind, kills[round].count)) {
      ASSERT_EQ(kills[round].kind, 'D') << "the extraction ended before the kill";
      break;  // the downloads left were done before the kill
    }
    if (kills[round].midWrite) child.StepIntoTheNextWrite(data);
    ASSERT_TRUE(child.Kill()) << "the held child ended by itself";
    downloadKills += kills[round].kind == 'D' ? 1 : 0;
    ExpectNoTornFile(packaged, served);
  }
  EXPECT_GE(downloadKills, 2);
  HeldUpdateChild last(package, data, certificates_.CaFile(), cdn_.Port());
  ASSERT_EQ(last.RunToEnd(), 0);
  EXPECT_EQ(testing::ReadTree(DataFolder()), testing::TreeAfterUpdate(served));
}

}  // namespace
}  // namespace Kestrel
