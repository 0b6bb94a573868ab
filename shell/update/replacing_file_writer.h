#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

// Writing resource files so that no reader, and no later start after a kill
// or a full disk, ever finds a torn file under a real name: the bytes go to a
// temporary name in the same folder ("<name>.part"), which is then renamed
// over the real one in one step. A failed write removes the temporary file.
// Plain functions; any thread, one writer per file at a time.
namespace Kestrel::update {

// The temporary name a write of `file` goes through.
std::filesystem::path PartialNameOf(const std::filesystem::path& file);

// Writes `bytes` as the whole of `file`, creating its missing folders.
// Returns none on success, or what failed with which file and the system's
// reason ("cannot write /data/kestrel/lua/a.lua.part: No space left on device").
std::optional<std::string> WriteReplacing(const std::filesystem::path& file, std::string_view bytes);

// Whether `file`, with every link in its existing folders followed, lies
// below `root`. A name that passed the index's name check can still leave the
// folder through a link inside the tree; such a file is never touched.
bool StaysInside(const std::filesystem::path& root, const std::filesystem::path& file);

// The same question for many files below one root, each folder resolved
// once: the answer for a whole index costs one look per folder, not one
// per file. Holds what it learnt; use it for one pass over a tree.
class InsideCheck {
 public:
  explicit InsideCheck(std::filesystem::path root);
  bool operator()(const std::filesystem::path& file);

 private:
  std::filesystem::path root_;
  std::optional<std::filesystem::path> realRoot_;
  std::unordered_map<std::string, bool> folders_;
};

}  // namespace Kestrel::update
