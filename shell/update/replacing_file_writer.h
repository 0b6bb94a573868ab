#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "shell/update/staging_folder.h"

// Writing resource files so that no reader, and no later start after a kill,
// a power cut or a full disk, ever finds a torn file under a real name: the
// bytes go to a temporary file in the staging folder, which is flushed and
// then renamed over the real one in one step. A failed write removes the
// temporary file. Plain functions; any thread, one writer per file at a time.
namespace Kestrel::update {

// How soon a replacing write must survive a power cut.
enum class Durability {
  // The file is flushed before its rename and its folder after: a power cut
  // leaves the old file or the new one.
  Now,
  // Not flushed here; the caller flushes the whole file system once
  // (`FlushFileSystemOf`) before it records that the writes are done.
  Later,
};

// Writes `bytes` as the whole of `file`, through a temporary file in
// `staging`, creating the file's missing folders. Returns none on success,
// or what failed with which file and the system's reason ("cannot write
// /data/kestrel/.staging/1f2e….write.part: No space left on device").
std::optional<std::string> WriteReplacing(const StagingFolder& staging, const std::filesystem::path& file,
                                          std::string_view bytes, Durability durability = Durability::Now);

// Renames `staged` over `file` (creating its missing folders) and, with
// `Durability::Now`, flushes the folder. The staged file must have been
// flushed by its writer. What failed otherwise, and whether the way was
// blocked by the tree itself (a folder where the file goes, a file where a
// folder goes) rather than by the disk.
struct PlaceFailure {
  std::string what;
  bool blocked = false;
};
std::optional<PlaceFailure> PutInPlace(const std::filesystem::path& staged, const std::filesystem::path& file,
                                       Durability durability = Durability::Now);

// What stands in the way of a file at `dataRoot` / `name`, or none: a folder
// at its place, or a file (or anything else) where one of its folders goes.
struct Obstacle {
  std::filesystem::path path;
  std::string what;  // "the folder lua stands where the file goes"
};
std::optional<Obstacle> ObstacleFor(const std::filesystem::path& dataRoot, std::string_view name);

// Removes every file below `dataRoot` that `listed` does not name and the
// update does not keep for itself, then the folders left empty: the tree
// becomes what an index lists. Returns a log line per failure.
std::vector<std::string> RemoveUnlisted(const std::filesystem::path& dataRoot,
                                        const std::unordered_set<std::string>& listed);

// Flushes `path`'s file (or folder) to the disk; the system's reason otherwise.
std::optional<std::string> FlushToDisk(const std::filesystem::path& path);
// Flushes every write of the file system that holds `path`.
std::optional<std::string> FlushFileSystemOf(const std::filesystem::path& path);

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
  // The same but for the file itself: only its folders are looked at, for
  // a caller that refuses a link in the file's place on its own.
  bool FoldersStayInside(const std::filesystem::path& file);

 private:
  std::filesystem::path root_;
  std::optional<std::filesystem::path> realRoot_;
  struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
  };
  std::unordered_map<std::string, bool, TextHash, std::equal_to<>> folders_;
};

}  // namespace Kestrel::update
