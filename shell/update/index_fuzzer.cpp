// libFuzzer entry point for the server's index text against a fixed local
// tree: parsing, the name checks and the comparison that hashes. Beside the
// data folder lie files that no input may touch, and inside it a link that
// leads out to one of them. A crash, a sanitizer report, a name outside the
// data folder or one the update keeps for itself in the result, a damaged
// index with lines in its result, or any change to a file inside or outside
// the folder stops the run: the comparison only reads.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <utility>

#include "engine/testing/test_folder.h"
#include "shell/update/index_file.h"
#include "shell/update/replacing_file_writer.h"

namespace {

namespace fs = std::filesystem;
using Kestrel::update::Comparison;

void Write(const fs::path& file, std::string_view bytes) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << bytes;
}

[[noreturn]] void Fail(const std::string& why) {
  std::fprintf(stderr, "index fuzzer: %s\n", why.c_str());
  std::abort();
}

// The local tree every input is compared with, made once per process.
struct Tree {
  Tree() {
    data = root / "data";
    Write(root / "sentinel.txt", "outside the data folder");
    Write(root / "outside/planted.txt", "behind a link");
    Restore();
    fs::create_symlink(root / "outside", data / "link");
  }
  void Restore() {
    for (const auto& [name, bytes] : kInside) Write(data / name, bytes);
  }
  void CheckInsideUntouched() const {
    for (const auto& [name, bytes] : kInside) {
      if (engine::testing::ReadWholeFile(data / name) != bytes) Fail("the comparison changed " + name);
    }
  }
  static inline const std::pair<std::string, std::string> kInside[] = {
      {"files.txt", "files.txt|0|0\n"},      {"lua/Main.lua", "main"},
      {"lua/Logic/Game.lua", "game"},        {"res/a.bin", "a"},
      {"res/b.bin", std::string(4096, 'b')},
  };
  void CheckOutsideUntouched() const {
    if (engine::testing::ReadWholeFile(root / "sentinel.txt") != "outside the data folder")
      Fail("the file beside the data folder changed");
    if (engine::testing::ReadWholeFile(root / "outside/planted.txt") != "behind a link")
      Fail("the file behind the link changed");
    std::size_t outsideFiles = 0;
    for (const auto& entry : fs::directory_iterator(root / "outside")) outsideFiles += entry.is_regular_file() ? 1 : 0;
    if (outsideFiles != 1) Fail("a file appeared behind the link");
  }
  void CheckInside(const std::string& name) const {
    if (Kestrel::update::RefusalOfName(name)) Fail("a refused name reached the result: " + name);
    if (!Kestrel::update::StaysInside(data, data / name)) Fail("a name leading outside reached the result: " + name);
  }

  engine::testing::TestFolder folder;
  const fs::path root = folder.Path();
  fs::path data;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  static Tree tree;
  const std::string_view text(reinterpret_cast<const char*>(bytes), size);
  const Comparison comparison = Kestrel::update::CompareIndexText(text, tree.data, 2);
  for (const auto& [name, listed] : comparison.updateList.Entries()) {
    tree.CheckInside(name);
    if (listed < 0) Fail("a negative size was listed for " + name);
    if (!comparison.expectedMd5.contains(name)) Fail("no digest kept for " + name);
  }
  for (const auto& name : comparison.differing) tree.CheckInside(name);
  if (comparison.damage && !comparison.updateList.Empty()) Fail("a damaged index listed files");
  if (comparison.updateList.TotalSize() < 0) Fail("the total size wrapped round");
  if (Kestrel::update::MegabyteText(comparison.updateList.TotalSize()).empty()) Fail("no size text");
  tree.CheckOutsideUntouched();
  tree.CheckInsideUntouched();
  return 0;
}
