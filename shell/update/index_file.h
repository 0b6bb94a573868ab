#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

// The index file "files.txt" of a resource tree and the comparison of the
// resource server's index with the local tree. One line per file, fields
// separated by "|": relative name, MD5 digest, size in bytes, then anything.
//
// Every name that reaches the file system passes `RefusalOfName` first: a
// name that could point outside the data folder is refused, never hashed,
// requested, written or deleted.
//
// Threads: plain functions on values; `CompareWithLocalTree` hashes on worker
// threads of its own and joins them before it returns.
namespace Kestrel::update {

struct IndexLine {
  std::string name;  // field 1, exactly as written
  std::string md5;   // field 2, white space around it removed
  std::int64_t size = 0;
};

struct ParsedIndex {
  std::vector<IndexLine> lines;
  // One text per line that was not taken, saying which line and why.
  std::vector<std::string> refused;
};

// Why `name` may not name a file below the data folder, or none when it may:
// empty, absolute, a ".." or "." part, a backslash, a NUL or another control
// character, white space at either end (the local path drops it while the
// download keeps it), a trailing "/" (a folder, not a file), or a part
// longer than 255 bytes or a name longer than 1,024 (no file system takes
// it, so its write could only fail).
std::optional<std::string> RefusalOfName(std::string_view name);

// The lines of an index text. Line ends are "\n" with an optional "\r"
// before it; empty lines are skipped. A line with fewer than three fields, a
// size that is not a non-negative decimal integer, or a refused name is left
// out and reported in `refused`; the rest of the index still counts.
ParsedIndex ParseIndex(std::string_view text);

// Only field 1 of each non-empty line, for the packaged index that the
// extraction copies from; refused names are reported the same way.
ParsedIndex ParseExtractNames(std::string_view text);

// The files to download, in the order their names first appear, each with
// the size of the last line that named it.
class UpdateList {
 public:
  void Put(const std::string& name, std::int64_t size);
  bool Empty() const { return entries_.empty(); }
  std::size_t Size() const { return entries_.size(); }
  const std::vector<std::pair<std::string, std::int64_t>>& Entries() const { return entries_; }
  bool Contains(const std::string& name) const { return positions_.contains(name); }
  // The sum of the sizes; an index claiming more than 64 bits can count
  // stops at the largest value instead of wrapping round.
  std::int64_t TotalSize() const;

 private:
  std::vector<std::pair<std::string, std::int64_t>> entries_;
  std::unordered_map<std::string, std::size_t> positions_;
};

// What the comparison did to the local tree, in the order it did it.
struct Comparison {
  UpdateList updateList;
  // The digest of the last index line for each listed name, to check the
  // downloaded bytes against.
  std::unordered_map<std::string, std::string> expectedMd5;
  // Names whose local copy differed and was deleted.
  std::vector<std::string> deleted;
  // Log texts: index lines refused, local files that could not be read for
  // their digest or could not be deleted.
  std::vector<std::string> problems;
};

// The whole step from the server's index text to the update list: parse,
// refuse every name that leaves `dataRoot` (by its text, or through a link
// inside the tree), then compare with the local tree.
Comparison CompareIndexText(std::string_view indexText, const std::filesystem::path& dataRoot, unsigned threads = 0);

// Compares every line with the file `dataRoot` / name: a missing file is
// listed; a present file whose digest is not exactly field 2 (letter case
// counts) is deleted and listed. A local file that cannot be read counts as
// different. Local files the index does not name are never touched. The
// digests of the present files are computed on up to `threads` threads
// (0: one per core) before the lines are walked in order, so the outcome is
// the same as hashing one line after another.
Comparison CompareWithLocalTree(const std::vector<IndexLine>& lines, const std::filesystem::path& dataRoot,
                                unsigned threads = 0);

// The 32 lower-case hex digits of the MD5 of each file, in the order given;
// none for a file that cannot be read. Up to `threads` threads (0: one per core).
std::vector<std::optional<std::string>> DigestFiles(const std::vector<std::filesystem::path>& files,
                                                    unsigned threads = 0);

// The size question's text: `bytes` in megabytes computed in single
// precision, rounded to two places (ties to even), at least 0.01, written
// as the shortest decimal ("0.01", "1.5", "3").
std::string MegabyteText(std::int64_t bytes);

}  // namespace Kestrel::update
