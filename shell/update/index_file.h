#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "shell/update/verified_record.h"

// The index file "files.txt" of a resource tree and the comparison of the
// resource server's index with the local tree. One line per file, fields
// separated by "|": relative name, MD5 digest, size in bytes, then anything.
//
// Every name that reaches the file system passes `RefusalOfName` first: a
// name that could point outside the data folder, or one the update keeps for
// itself, is refused, never hashed, requested, written or deleted.
//
// An index that cannot be read whole is damaged and nothing of it is used:
// a line with too few fields, a digest that is not 32 hexadecimal digits or
// a size that is not a byte count, or more lines or bytes than any real tree
// needs. A refused name is not damage: that line alone is left out.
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
  // Why the index is damaged (which line or which limit), or none. A damaged
  // index has no lines.
  std::optional<std::string> damage;
};

// The bounds of a server's index, far above the largest real resource trees
// (some tens of thousands of files, lines of about a hundred bytes): an
// index past either is refused before it is parsed or, for the bytes, while
// it is still arriving.
inline constexpr std::size_t kMostIndexLines = 250'000;
inline constexpr std::int64_t kMostIndexBytes = 32 << 20;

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
  // The size listed for `name`; 0 when it is not listed.
  std::int64_t SizeOf(const std::string& name) const {
    const auto found = positions_.find(name);
    return found == positions_.end() ? 0 : entries_[found->second].second;
  }
  // The sum of the sizes; an index claiming more than 64 bits can count
  // stops at the largest value instead of wrapping round.
  std::int64_t TotalSize() const;

 private:
  std::vector<std::pair<std::string, std::int64_t>> entries_;
  std::unordered_map<std::string, std::size_t> positions_;
};

// What the comparison found; it changes nothing on disk.
struct Comparison {
  UpdateList updateList;
  // The digest of the last index line for each listed name, to check the
  // downloaded bytes against.
  std::unordered_map<std::string, std::string> expectedMd5;
  // Listed names whose local copy is present but differs; it stays until a
  // verified replacement is renamed over it.
  std::vector<std::string> differing;
  // Log texts: index lines refused, local files that could not be read for
  // their digest.
  std::vector<std::string> problems;
  // What the comparison verified, for the next start: the entries of the
  // record that still held and the files hashed whose stat vouches for
  // their digest; made for the record's index.
  VerifiedRecord verified;
  // Present files whose digest came from the record, and files hashed.
  std::size_t fromRecord = 0;
  std::size_t hashed = 0;
  // Why the index is damaged; then nothing else is filled.
  std::optional<std::string> damage;
};

// The whole step from the server's index text to the update list: parse,
// refuse every name that leaves `dataRoot` (by its text, or through a link
// inside the tree), then compare with the local tree. A damaged index is
// not compared. With a `record`, a file whose stat its entry still matches
// is taken to hold the entry's digest and is not read.
Comparison CompareIndexText(std::string_view indexText, const std::filesystem::path& dataRoot, unsigned threads = 0,
                            const VerifiedRecord* record = nullptr);
// The same from an index already parsed.
Comparison CompareParsedIndex(ParsedIndex index, const std::filesystem::path& dataRoot, unsigned threads = 0,
                              const VerifiedRecord* record = nullptr);

// The comparison as a start runs it: the record of verified files beside
// the index (`dataRoot` / "files.txt.verified") read for the index whose
// text is `indexText` (unless `readRecord` is false: every file is hashed),
// the local tree compared through it, and the record written again when
// what the comparison verified differs from it. Why a record was not used
// or not written joins `problems`; `verified` is the record as it now stands.
Comparison CompareThroughRecord(ParsedIndex index, std::string_view indexText, const std::filesystem::path& dataRoot,
                                bool readRecord, unsigned threads = 0);

// Compares every line with the file `dataRoot` / name: a missing file is
// listed; a present file whose digest is not exactly field 2 (letter case
// counts) is listed as differing. A local file that cannot be read counts as
// different; a link in a file's place is refused, its line left out (it may
// lead anywhere). No file is deleted or written. The
// digests of the present files are computed on up to `threads` threads
// (0: one per core) before the lines are walked in order, so the outcome is
// the same as hashing one line after another. With a `record`, a file whose
// stat still matches its entry takes the entry's digest unread.
Comparison CompareWithLocalTree(const std::vector<IndexLine>& lines, const std::filesystem::path& dataRoot,
                                unsigned threads = 0, const VerifiedRecord* record = nullptr);

// The size question's text: `bytes` in megabytes computed in single
// precision, rounded to two places (ties to even), at least 0.01, written
// as the shortest decimal ("0.01", "1.5", "3").
std::string MegabyteText(std::int64_t bytes);

}  // namespace Kestrel::update
